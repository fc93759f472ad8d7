// Master round trip: modbus_request FC 3 for 10 registers through
// dispatch_command, and libmodbus's own master, against the same libmodbus
// peer in the same run: a TCP server on loopback, and an RTU slave on a pty
// pair. Prints both medians and the ratio ours / libmodbus for each.
#include <modbus.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "lib/dispatcher.h"
#include "wire/modbus/codec.h"
#include "session/transaction.h"
#include "bench_support.h"
#include "session/session_manager.h"

using namespace ostrada;
using Clock = std::chrono::steady_clock;

namespace {

using bench::QuietApp;

// Many short passes, alternating ours and libmodbus, so that a busy spell of
// the (shared, noisy) machine falls on both sides alike.
constexpr int kPasses = 10;
constexpr int kWarmUp = 100;
constexpr int kRounds = 1500;

class WaitReply : public ReplyChannel {
  public:
    void resolve(ojson) override { done(true); }
    void reject(std::string text) override {
        std::fprintf(stderr, "request refused: %s\n", text.c_str());
        done(false);
    }
    // Blocks in the kernel until the answer is there, as libmodbus's client
    // does in its select: both sides of the comparison pay the same wake-up.
    bool wait() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return finished_; });
        return ok_;
    }

  private:
    void done(bool ok) {
        {
            std::lock_guard lock(mu_);
            ok_ = ok;
            finished_ = true;
        }
        cv_.notify_one();
    }
    std::mutex mu_;
    std::condition_variable cv_;
    bool finished_ = false, ok_ = false;
};

double median_us(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<double> time_ours(const nlohmann::json& config, const std::string& id,
                              int rounds = kRounds) {
    auto app = std::make_shared<QuietApp>();
    SessionManager manager;
    CommandContext ctx{app, manager};
    nlohmann::json connect = {{"sessionId", id}, {"config", config}};
    auto c = std::make_shared<WaitReply>();
    dispatch_command(ctx, "connect_session", connect, c);
    if (!c->wait()) return {};

    const nlohmann::json args = {
        {"sessionId", id},
        {"request", {{"unitId", 1}, {"function", 3}, {"address", 0}, {"quantity", 10}}}};
    std::vector<double> samples;
    for (int i = 0; i < kWarmUp + rounds; ++i) {
        auto reply = std::make_shared<WaitReply>();
        auto t0 = Clock::now();
        dispatch_command(ctx, "modbus_request", args, reply);
        if (!reply->wait()) return {};
        auto us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (i >= kWarmUp) samples.push_back(us);
    }
    auto closed = std::make_shared<WaitReply>();
    dispatch_command(ctx, "disconnect_session", {{"sessionId", id}}, closed);
    closed->wait();
    return samples;
}

nlohmann::json tcp_client(int port) {
    return {{"kind", "modbusTcpClient"}, {"host", "127.0.0.1"}, {"port", port}, {"timeoutMs", 1000}};
}

nlohmann::json rtu_master(const std::string& device) {
    return {{"kind", "modbusRtuMaster"},
            {"serial",
             {{"port", device},
              {"baudRate", bench::kBaud},
              {"dataBits", 8},
              {"parity", "none"},
              {"stopBits", 1}}},
            {"timeoutMs", 1000},
            {"retries", 0}};
}

// A serial pass is shorter: every round also crosses socat twice.
constexpr int kSerialRounds = 400;

// One side's samples: all of them, and each pass's median. On a virtual
// machine a round trip on loopback or a pty runs at one of two speeds,
// depending on whether the scheduler keeps the threads that hand the bytes
// to each other on one processor, and a pass tends to stay in one of the
// two; a pooled median can land in either for either side. The fastest pass
// of each side shows its cost without that penalty.
// The process's context switches so far, all threads (the peer's included).
long context_switches() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

// Timed samples of one side, with the context switches the pass took: a
// figure the machine's noise does not move, where each hand-over between
// threads that finds the other asleep costs one.
struct Timed {
    std::vector<double> samples;
    long switches = 0;
};

template <class F>
Timed timed(F&& run) {
    const long before = context_switches();
    Timed t{run(), 0};
    t.switches = context_switches() - before;
    return t;
}

struct Side {
    std::vector<double> all, passes;
    long switches = 0;
    std::size_t rounds = 0;  // warm-up included, as the switches are
    bool add(const Timed& t) {
        const auto& v = t.samples;
        if (v.empty()) return false;
        all.insert(all.end(), v.begin(), v.end());
        passes.push_back(median_us(v));
        switches += t.switches;
        rounds += v.size() + kWarmUp;
        return true;
    }
    double switches_per_round() const { return static_cast<double>(switches) / rounds; }
    double median() const { return median_us(all); }
    double fastest_pass() const { return *std::min_element(passes.begin(), passes.end()); }
};

void print_comparison(const char* line, const Side& ours, const Side& theirs) {
    double lo = 1e9, hi = 0;
    for (std::size_t i = 0; i < ours.passes.size(); ++i) {
        const double r = ours.passes[i] / theirs.passes[i];
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    std::printf("ratio ours / libmodbus (%s): %.2f; fastest passes %.1f / %.1f us = %.2f (target <= 1.20); "
                "pass ratios %.2f to %.2f\n",
                line, ours.median() / theirs.median(), ours.fastest_pass(), theirs.fastest_pass(),
                ours.fastest_pass() / theirs.fastest_pass(), lo, hi);
    std::printf("context switches per round (%s): ours %.2f, libmodbus %.2f\n", line,
                ours.switches_per_round(), theirs.switches_per_round());
}

bool tcp_pass(int port, Side& ours, Side& theirs) {
    const bool a = ours.add(timed([&] { return time_ours(tcp_client(port), "modbus_tcp"); }));
    return theirs.add(timed([&] { return bench::libmodbus_tcp_rounds(port, kWarmUp, kRounds); })) && a;
}

// The serial exchange alone, called on this thread: the round trip without
// the hand-overs between the command, the task pool and the blocking pool.
std::vector<double> time_exchange(const std::string& device) {
    auto port = open_serial_port(SerialSettings{device, bench::kBaud, 8, SerialParity::None, 1});
    if (!port) return {};
    ExchangeRequest req;
    req.app = std::make_shared<QuietApp>();
    req.sessionId = "modbus_rtu";
    req.frame = rtu_frame(1, read_request_pdu(kFcReadHoldingRegisters, 0, 10));
    req.timeout = Millis(1000);
    req.transport = std::make_shared<Transport>(std::move(port).value());
    req.framing = &kRtuFraming;
    std::vector<double> samples;
    for (int i = 0; i < kWarmUp + kSerialRounds; ++i) {
        auto t0 = Clock::now();
        if (!exchange(req)) return {};
        auto us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (i >= kWarmUp) samples.push_back(us);
    }
    return samples;
}

bool rtu_pass(Side& ours, Side& theirs, Side& exchange_only) {
    bench::PtyPair pty;
    if (!pty.ok()) return false;
    bench::LibmodbusSlave slave(pty.b());
    if (!slave.ok()) return false;
    const bool a = ours.add(
        timed([&] { return time_ours(rtu_master(pty.a()), "modbus_rtu", kSerialRounds); }));
    const bool b = theirs.add(
        timed([&] { return bench::libmodbus_master_rounds(pty.a(), kWarmUp, kSerialRounds); }));
    return exchange_only.add(timed([&] { return time_exchange(pty.a()); })) && a && b;
}

}  // namespace

int main() {
    bench::LibmodbusTcpServer server;
    // Alternate the two so that neither gets a quieter machine than the other.
    Side ours, theirs, rtu_ours, rtu_theirs, rtu_exchange;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (!tcp_pass(server.port(), ours, theirs) || !rtu_pass(rtu_ours, rtu_theirs, rtu_exchange)) {
            std::fprintf(stderr, "master_roundtrip: a run failed\n");
            return 1;
        }
    }
    std::printf("modbus_request FC3 x10 via dispatch_command (TCP): median %.1f us (%zu rounds)\n",
                ours.median(), ours.all.size());
    std::printf("libmodbus modbus_read_registers (TCP):            median %.1f us (%zu rounds)\n",
                theirs.median(), theirs.all.size());
    print_comparison("TCP", ours, theirs);
    std::printf("modbus_request FC3 x10 via dispatch_command (RTU, pty): median %.1f us (%zu rounds)\n",
                rtu_ours.median(), rtu_ours.all.size());
    std::printf("libmodbus RTU master, same libmodbus slave (pty):     median %.1f us (%zu rounds)\n",
                rtu_theirs.median(), rtu_theirs.all.size());
    print_comparison("RTU", rtu_ours, rtu_theirs);
    std::printf("exchange() alone on this thread (RTU, pty):           median %.1f us (%zu rounds)\n",
                rtu_exchange.median(), rtu_exchange.all.size());
    std::printf("ratio exchange alone / libmodbus (RTU): %.2f; context switches per round %.2f\n",
                rtu_exchange.median() / rtu_theirs.median(), rtu_exchange.switches_per_round());
    return 0;
}
