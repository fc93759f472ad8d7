// Load and lifecycle runs of the simulators. Short inside `make test`; the
// soak script runs the full sizes (OSTRADA_SOAK=1).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "commands/commands.h"
#include "master_fixture.h"
#include "process.h"
#include "session/session_manager.h"
#include "sim_test_support.h"

using namespace ostrada;
using namespace ostrada::test;

namespace {

// Any value of OSTRADA_SOAK, even an empty one, turns on the full sizes.
bool soak() {
    return std::getenv("OSTRADA_SOAK") != nullptr;
}

// Counts events and keeps the client count of the latest "listening" event;
// a load run produces far too many events to keep them all.
class CountingApp : public AppHandle {
  public:
    // Counts every event with a relaxed atomic, parses only connection-state payloads, and wakes
    // waiters after each one so wait_count rechecks.
    void emit(std::string_view event, std::string payload) override {
        events.fetch_add(1, std::memory_order_relaxed);
        if (event != "connection-state") return;
        auto j = nlohmann::json::parse(payload);
        std::lock_guard lock(mu);
        // An event whose clientCount is null leaves the last count unchanged.
        if (j["clientCount"].is_number()) last_count = j["clientCount"];
        cv.notify_all();
    }
    Result<std::filesystem::path, std::string> app_data_dir() const override {
        return fail(std::string("none"));
    }
    bool wait_count(std::uint32_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, limit, [&] { return last_count == n; });
    }
    std::atomic<std::uint64_t> events{0};
    std::mutex mu;
    std::condition_variable cv;
    // -1 means no count seen yet, so a wait for 0 cannot succeed before the server has reported
    // one.
    std::int64_t last_count = -1;
};

// Builds a Modbus TCP frame: the transaction id big-endian, a zero protocol id, a length covering
// the unit id and the PDU, then unit id 1. The length's high byte is fixed at 0, so the PDU must
// stay under 255 bytes.
Bytes mbap(std::uint16_t tid, Bytes pdu) {
    Bytes f{static_cast<std::uint8_t>(tid >> 8),
            static_cast<std::uint8_t>(tid),
            0,
            0,
            0,
            static_cast<std::uint8_t>(pdu.size() + 1),
            1};
    for (auto b : pdu) f.push_back(b);
    return f;
}

}  // namespace

// Each client writes and reads back its own holding register over its own connection. A reply
// still short after 5 s counts as lost, and a full reply that differs counts as mismatched.
TEST(SimReliability, ConcurrentClientsLoseNoReply) {
    const int clients = soak() ? 64 : 16;
    const int requests = soak() ? 2000 : 250;
    auto app = std::make_shared<CountingApp>();
    SessionManager manager;
    const int port = free_tcp_port();
    ASSERT_TRUE(open_session(manager, app, "modbus_tcp",
                             ModbusTcpServer{"127.0.0.1", static_cast<std::uint16_t>(port), 1}));

    // Failures are tallied in atomics from the worker threads and checked only after every thread
    // has joined.
    std::atomic<int> lost{0}, mismatched{0}, done{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            RawClient client(port);
            // A client that cannot connect counts all its requests as lost, so the total shows it.
            if (!client.ok()) {
                lost += requests;
                return;
            }
            // Register 1000 + c belongs to client c alone, so no other client's write changes what
            // it reads back.
            const auto reg = static_cast<std::uint16_t>(1000 + c);
            std::uint16_t last = 0;
            for (int k = 0; k < requests; ++k) {
                // Each client's own transaction ids and values.
                const auto tid = static_cast<std::uint16_t>(c * 4099 + k);
                Bytes request, expect;
                // Every fourth request (k = 3, 7, ...) reads the register back. The expected reply
                // has length 5 (unit, function, byte count and two data bytes) and holds this
                // client's latest written value.
                if (k % 4 == 3) {
                    request = mbap(tid, {0x03, static_cast<std::uint8_t>(reg >> 8),
                                         static_cast<std::uint8_t>(reg), 0x00, 0x01});
                    expect = {static_cast<std::uint8_t>(tid >> 8),
                              static_cast<std::uint8_t>(tid),
                              0,
                              0,
                              0,
                              5,
                              1,
                              0x03,
                              0x02,
                              static_cast<std::uint8_t>(last >> 8),
                              static_cast<std::uint8_t>(last)};
                } else {
                    last = static_cast<std::uint16_t>(c * 7919 + k * 31);
                    request = mbap(
                        tid,
                        {0x06, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg),
                         static_cast<std::uint8_t>(last >> 8), static_cast<std::uint8_t>(last)});
                    // A write-single-register reply echoes the request frame.
                    expect = request;
                }
                if (!client.send(request)) {
                    ++lost;
                    continue;
                }
                auto reply = client.recv(expect.size(), 5000);
                // Only as many bytes as expected are awaited, so fewer within the time limit means
                // lost.
                if (reply.size() < expect.size()) {
                    ++lost;
                } else if (reply != expect) {
                    ++mismatched;
                }
            }
            ++done;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(done.load(), clients);
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(mismatched.load(), 0);
    // Once every client has closed, the latest listening event must report 0 clients.
    EXPECT_TRUE(app->wait_count(0, std::chrono::milliseconds(5000)))
        << "client count " << app->last_count;
    // Per request an rx and a tx entry, and one sim-activity per write.
    const std::uint64_t writes = static_cast<std::uint64_t>(clients) * (requests - requests / 4);
    EXPECT_GE(app->events.load(), 2ull * clients * requests + writes);
    close_session(manager, "modbus_tcp");
}

// Opening the server, serving one client and closing it must leave no descriptors or threads
// behind. The counts after 60 (or 500) further cycles must equal those after the first.
TEST(SimReliability, TcpServerCyclesLeakNothing) {
    const int cycles = soak() ? 500 : 60;
    auto app = std::make_shared<CountingApp>();
    SessionManager manager;
    const int port = free_tcp_port();
    auto cycle = [&] {
        // Reset so the wait below can only match this cycle's client leaving, not the 0 left over
        // from the previous cycle.
        app->last_count = -1;
        ASSERT_TRUE(
            open_session(manager, app, "modbus_tcp",
                         ModbusTcpServer{"127.0.0.1", static_cast<std::uint16_t>(port), 1}));
        {
            RawClient c(port);
            ASSERT_TRUE(c.ok());
            ASSERT_TRUE(c.send(mbap(1, {0x03, 0, 0, 0, 1})));
            ASSERT_EQ(c.recv(11).size(), 11u);
        }
        // Waits for the server to report the client gone before the session is closed.
        ASSERT_TRUE(app->wait_count(0, std::chrono::milliseconds(2000)));
        close_session(manager, "modbus_tcp");
    };
    cycle();  // first use settles lazily created state
    const auto fds = open_fd_count();
    const auto tasks = thread_count();
    for (int i = 0; i < cycles; ++i) cycle();
    // A client thread announces its end just before it returns.
    for (int i = 0; i < 100 && thread_count() != tasks; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(open_fd_count(), fds);
    EXPECT_EQ(thread_count(), tasks);
}

namespace {

// Open, serve one request from the raw end of the line, close; the fd and
// thread counts after many cycles are those after the first.
void serial_cycles(const SessionConfig& config, const Bytes& request, std::size_t reply_size) {
    // Serial slaves get 20 cycles normally and 500 under soak.
    const int cycles = soak() ? 500 : 20;
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // The session opens end a of the pseudo-terminal; the test plays the other side on end b.
    RawLine line(pty.b());
    ASSERT_TRUE(line.ok());
    auto app = std::make_shared<CountingApp>();
    SessionManager manager;
    // Copies the config and, for whichever alternative has a serial field, points that field at
    // end a. Alternatives without a serial field pass through unchanged.
    auto with_port = [&](SessionConfig c) {
        std::visit(
            [&](auto& k) {
                if constexpr (requires { k.serial; }) k.serial = test_serial(pty.a());
            },
            c);
        return c;
    };
    auto cycle = [&] {
        // Every cycle reuses the id "sim", so each close must free it for the next open.
        ASSERT_TRUE(open_session(manager, app, "sim", with_port(config)));
        line.write(request);
        // Only the reply's length is checked, not its bytes.
        ASSERT_EQ(line.read_reply(1000, 40).size(), reply_size);
        close_session(manager, "sim");
    };
    cycle();
    const auto fds = open_fd_count();
    const auto tasks = thread_count();
    for (int i = 0; i < cycles; ++i) cycle();
    EXPECT_EQ(open_fd_count(), fds);
    EXPECT_EQ(thread_count(), tasks);
}

}  // namespace

TEST(SimReliability, RtuSlaveCyclesLeakNothing) {
    // The empty braces leave the serial settings to with_port.
    serial_cycles(ModbusRtuSlave{{}, 1}, {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}, 7);
}

TEST(SimReliability, CnetSlaveCyclesLeakNothing) {
    serial_cycles(CnetSlave{{}, 1, false},
                  to_bytes("\x05"
                           "01RSS0104%MW0\x04"),
                  15);
}
