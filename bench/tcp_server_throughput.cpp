// Modbus TCP server figures, each against a single-threaded libmodbus
// select-loop server measured in the same run:
// - throughput: 8 libmodbus clients in a closed loop reading 10 holding
//   registers, our server session with its events going to a counting sink;
// - the same through the test driver, its stdout read by `cat`, so that the
//   cost of writing every event line is part of the figure;
// - a new client's connect plus its first reply, median of many.
#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "free_port.h"
#include "commands/commands.h"
#include "session/session_manager.h"

using namespace ostrada;
using Clock = std::chrono::steady_clock;

namespace {

// Used both as the number of client threads and as the listen backlog of the reference server.
constexpr int kClients = 8;
// Each client reads until its own deadline, set this long after it sees `go`; the rate is worked
// out over the wall time from `go` until every thread has joined.
constexpr auto kRunTime = std::chrono::seconds(2);

// Takes the events of our server session and only counts them. The relaxed increment keeps a tally
// with no ordering; main reads it after the session is closed.
class CountingApp : public AppHandle {
  public:
    void emit(std::string_view, std::string) override {
        events.fetch_add(1, std::memory_order_relaxed);
    }
    // Always fails with "none", so the session gets no data directory.
    Result<std::filesystem::path, std::string> app_data_dir() const override {
        return fail(std::string("none"));
    }
    std::atomic<std::uint64_t> events{0};
};

// The rate sums all clients. The percentiles are client 0's alone. Failures cover connects and
// reads of every client.
struct RunResult {
    double requests_per_second = 0;
    double p50_us = 0, p99_us = 0;
    std::uint64_t failures = 0;
};

// Starts kClients threads. Each one connects before the shared `go` flag is raised, so connecting
// falls outside the measured window.
RunResult run_clients(int port) {
    std::atomic<std::uint64_t> total{0}, failures{0};
    std::atomic<bool> go{false};
    // Only thread 0 pushes here, so the vector needs no lock.
    std::vector<double> latencies;  // client 0's, in microseconds
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        // Everything is captured by reference except `i`, which each thread takes by value as its
        // own index.
        threads.emplace_back([&, i] {
            modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
            modbus_set_slave(ctx, 1);
            // A 2 s response time-out turns a stalled server into a counted failure instead of a
            // hung thread.
            modbus_set_response_timeout(ctx, 2, 0);
            // A client that cannot connect counts one failure and adds nothing to `total`.
            if (modbus_connect(ctx) != 0) {
                failures++;
                modbus_free(ctx);
                return;
            }
            while (!go.load()) std::this_thread::yield();
            const auto end = Clock::now() + kRunTime;
            std::uint16_t regs[10];
            std::uint64_t n = 0;
            while (Clock::now() < end) {
                const auto t0 = Clock::now();
                // A failed read counts and the loop goes on at once. Its time is not sampled and
                // `n` counts only the reads that succeeded.
                if (modbus_read_registers(ctx, 0, 10, regs) != 10) {
                    failures++;
                    continue;
                }
                if (i == 0)
                    latencies.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                ++n;
            }
            total += n;
            modbus_close(ctx);
            modbus_free(ctx);
        });
    }
    // This is a fixed grace period, not a check. A thread that connects later still runs its full
    // kRunTime from when it sees `go`, which only stretches `secs`.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // every client connected
    const auto t0 = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    // Includes thread stagger and join time. For example, 8 clients with 20,000 reads each over
    // 2.01 s give about 79,600 requests/s.
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    RunResult r;
    r.requests_per_second = static_cast<double>(total.load()) / secs;
    r.failures = failures.load();
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // The median is at index size/2 and p99 at size*99/100. With 1,000 samples these are
        // indices 500 and 990; with a single sample both are index 0.
        r.p50_us = latencies[latencies.size() / 2];
        r.p99_us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    return r;
}

// The reference: libmodbus's own server, one thread, select over every
// connection, as its documentation's multi-client example does it.
class ReferenceServer {
  public:
    // The mapping has 100 holding registers and none of any other kind, so reads of registers 0 to
    // 9 fit. The serving thread starts only after listen has been tried, and ok() reports whether
    // it worked.
    explicit ReferenceServer(int port) : port_(port) {
        ctx_ = modbus_new_tcp("127.0.0.1", port);
        mapping_ = modbus_mapping_new(0, 0, 100, 0);
        listen_fd_ = modbus_tcp_listen(ctx_, kClients);
        thread_ = std::thread([this] { loop(); });
    }
    // The loop sees stop_ within one select time-out (100 ms). It must have returned before the
    // context and mapping it uses are freed, hence the join first.
    ~ReferenceServer() {
        stop_ = true;
        thread_.join();
        close(listen_fd_);
        modbus_mapping_free(mapping_);
        modbus_free(ctx_);
    }
    bool ok() const { return listen_fd_ >= 0; }

  private:
    // One thread serves every connection. `all` holds the listening socket and every accepted
    // client.
    void loop() {
        fd_set all;
        FD_ZERO(&all);
        FD_SET(listen_fd_, &all);
        int max_fd = listen_fd_;
        std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!stop_) {
            // select overwrites the set it is given, so each turn works on a copy.
            fd_set ready = all;
            // The 100 ms time-out makes the loop check stop_ even when nothing arrives. A time-out
            // or error simply starts the next turn.
            timeval tv{0, 100000};
            if (select(max_fd + 1, &ready, nullptr, nullptr, &tv) <= 0) continue;
            for (int fd = 0; fd <= max_fd; ++fd) {
                if (!FD_ISSET(fd, &ready)) continue;
                if (fd == listen_fd_) {
                    int c = accept(listen_fd_, nullptr, nullptr);
                    if (c >= 0) {
                        FD_SET(c, &all);
                        max_fd = std::max(max_fd, c);
                    }
                    continue;
                }
                // A single modbus context serves all connections: its socket is switched to the
                // ready one before each receive.
                modbus_set_socket(ctx_, fd);
                int rc = modbus_receive(ctx_, query);
                if (rc > 0) {
                    modbus_reply(ctx_, query, rc, mapping_);
                } else if (rc == -1) {
                    close(fd);
                    FD_CLR(fd, &all);
                }
            }
        }
        // Closes the client sockets still open. The listening socket is closed by the destructor.
        for (int fd = 0; fd <= max_fd; ++fd)
            if (fd != listen_fd_ && FD_ISSET(fd, &all)) close(fd);
    }

    int port_;
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    int listen_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

constexpr int kConnectRounds = 200;

// Connect, read one register, close: the median time to the first reply.
double first_reply_median_us(int port) {
    std::vector<double> times;
    for (int i = 0; i < kConnectRounds; ++i) {
        // t0 is taken before the context is created, so creation, connect and the single read are
        // all counted. close and free come after t1 and are not.
        const auto t0 = Clock::now();
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
        modbus_set_response_timeout(ctx, 2, 0);
        std::uint16_t reg = 0;
        const bool ok = modbus_connect(ctx) == 0 && modbus_read_registers(ctx, 0, 1, &reg) == 1;
        const auto t1 = Clock::now();
        modbus_close(ctx);
        modbus_free(ctx);
        // Failed rounds leave no sample.
        if (ok) times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    // Returns 0 when no round succeeded.
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    // With an even count this takes the upper middle: 200 samples give index 100.
    return times[times.size() / 2];
}

// Probes with plain loopback connects, closing each at once, up to 500 times 10 ms apart: about 5
// s plus the connect time.
bool wait_listening(int port) {
    for (int i = 0; i < 500; ++i) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

#ifdef OSTRADA_DRIVER
// The driver serving a server session, every line it writes read by `cat`.
RunResult run_through_driver(bool& ok) {
    // The port is picked here and bound later by the driver.
    const int port = bench::free_port();
    // The driver's stdout goes through a pipe to cat, so the driver pays for writing every event
    // line; cat throws them away.
    const std::string command = std::string("exec ") + OSTRADA_DRIVER + " | cat > /dev/null";
    // "w" gives us the driver's stdin to write commands into.
    FILE* in = popen(command.c_str(), "w");
    if (!in) {
        ok = false;
        return {};
    }
    // A single JSON command line opens a Modbus TCP server session on the picked port with unit id
    // 1.
    std::fprintf(in,
                 "{\"id\":1,\"cmd\":\"connect_session\",\"args\":{\"sessionId\":\"modbus_tcp\","
                 "\"config\":{\"kind\":\"modbusTcpServer\",\"bindHost\":\"127.0.0.1\","
                 "\"port\":%d,\"unitId\":1}}}\n",
                 port);
    // Without the flush the line could sit in the stdio buffer, the driver would never bind, and
    // wait_listening would give up.
    std::fflush(in);
    RunResult r;
    // If the port never listens, no client runs and `r` stays all zeros.
    ok = wait_listening(port);
    if (ok) r = run_clients(port);
    // The end of input closes the session and ends the driver.
    ok = pclose(in) == 0 && ok;
    return r;
}
#endif

// The latency columns are those of client 0 only.
void print(const char* name, const RunResult& r) {
    std::printf("%-28s %10.0f req/s   client 0: p50 %7.1f us  p99 %7.1f us   failures %llu\n", name,
                r.requests_per_second, r.p50_us, r.p99_us,
                static_cast<unsigned long long>(r.failures));
}

}  // namespace

// The three servers run one after another, each on its own free port, so they never share the
// machine at the same moment.
int main() {
    RunResult ours, reference, driver;
    double ours_first_us = 0, reference_first_us = 0;
    // Declared outside the blocks so the event count can still be read after the session's manager
    // is gone.
    auto app = std::make_shared<CountingApp>();
    {
        SessionManager manager;
        const int port = bench::free_port();
        auto opened =
            open_session(manager, app, "modbus_tcp",
                         ModbusTcpServer{"127.0.0.1", static_cast<std::uint16_t>(port), 1});
        if (!opened) {
            std::fprintf(stderr, "server: %s\n", opened.error().display().c_str());
            return 1;
        }
        ours = run_clients(port);
        // Measured on the same session, after the throughput run.
        ours_first_us = first_reply_median_us(port);
        close_session(manager, "modbus_tcp");
    }
    {
        const int port = bench::free_port();
        // The destructor at the end of this block stops the select thread before the driver run
        // starts.
        ReferenceServer server(port);
        if (!server.ok()) {
            std::fprintf(stderr, "reference server did not listen\n");
            return 1;
        }
        reference = run_clients(port);
        reference_first_us = first_reply_median_us(port);
    }
    // Starts true, so builds without the driver pass on the other two runs alone. The zeroed
    // `driver` then has no failures.
    bool driver_ok = true;
#ifdef OSTRADA_DRIVER
    driver = run_through_driver(driver_ok);
#endif
    std::printf("%d clients, FC 3 x 10 registers, %lld s each\n", kClients,
                static_cast<long long>(kRunTime.count()));
    print("ours (server session)", ours);
    print("libmodbus select loop", reference);
#ifdef OSTRADA_DRIVER
    print("driver, stdout to cat", driver);
#endif
    std::printf("events emitted by ours: %llu\n",
                static_cast<unsigned long long>(app->events.load()));
    std::printf("ratio ours/reference: %.2fx\n",
                ours.requests_per_second / reference.requests_per_second);
#ifdef OSTRADA_DRIVER
    std::printf("ratio driver with cat/reference: %.2fx%s\n",
                driver.requests_per_second / reference.requests_per_second,
                driver_ok ? "" : " (the driver run failed)");
#endif
    std::printf("connect + first reply, median of %d: ours %.1f us, reference %.1f us\n",
                kConnectRounds, ours_first_us, reference_first_us);
    std::printf("ratio first reply ours/reference: %.2fx (lower is better)\n",
                ours_first_us / reference_first_us);
    // Only failed requests or a failed driver run give exit status 1. The rates and ratios never
    // change it.
    return ours.failures == 0 && reference.failures == 0 && driver.failures == 0 && driver_ok ? 0
                                                                                              : 1;
}
