// Sessions kept apart and requests that always end, through the driver as a
// user drives it: a session whose device never answers holds up no other,
// a disconnect ends every request of its session at once and frees the port,
// the driver ends soon after its input, and a channel found gone closes its
// session with the reason.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver_client.h"
#include "master_fixture.h"
#include "process.h"

using namespace ostrada::test;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kCancelled = "세션 연결이 끊겨 요청이 취소되었습니다";

// A loopback listener that never accepts: a client's connect completes in its
// backlog, and what the client sends is never read or answered.
class SilentListener {
  public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd_, 16) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

json tcp_client(int port, std::uint64_t timeout_ms) {
    return {{"kind", "modbusTcpClient"},
            {"host", "127.0.0.1"},
            {"port", port},
            {"timeoutMs", timeout_ms}};
}

json rtu_master(const std::string& port, std::uint64_t timeout_ms, std::uint32_t retries) {
    return {{"kind", "modbusRtuMaster"},
            {"serial",
             {{"port", port}, {"baudRate", 19200}, {"dataBits", 8}, {"parity", "none"}, {"stopBits", 1}}},
            {"timeoutMs", timeout_ms},
            {"retries", retries}};
}

const json kRead = {{"unitId", 1}, {"function", 3}, {"address", 2}, {"quantity", 2}};

json request_args(const std::string& id) {
    return {{"sessionId", id}, {"request", kRead}};
}

bool connect(DriverClient& d, const std::string& id, const json& config) {
    auto a = d.call("connect_session", {{"sessionId", id}, {"config", config}});
    EXPECT_TRUE(a && a->ok) << (a ? a->line : "no answer");
    return a && a->ok;
}

// Waits until the session has sent its first frame: its request is under way.
bool wait_for_tx(DriverClient& d, const std::string& id) {
    return d.wait_events([&](const std::vector<DriverEvent>& ev) {
        return std::any_of(ev.begin(), ev.end(), [&](const DriverEvent& e) {
            return e.name == "comm-log" && e.payload["sessionId"] == id &&
                   e.payload["direction"] == "tx";
        });
    });
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The reply times of `rounds` requests on `id`, one after another.
std::vector<double> timed_requests(DriverClient& d, const std::string& id, int rounds) {
    std::vector<double> out;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        auto a = d.call("modbus_request", request_args(id));
        EXPECT_TRUE(a && a->ok) << (a ? a->line : "no answer");
        out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return out;
}

std::vector<std::string> states_of(const DriverClient& d, const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : d.events("connection-state"))
        if (e.payload["sessionId"] == id) out.push_back(e.payload["state"].get<std::string>());
    return out;
}

}  // namespace

// 10,000 requests wait on a session whose server never answers; a healthy
// session's requests take about what they take alone, and the disconnect of
// the stuck one answers all 10,000 at once.
TEST(SessionLifecycle, AStuckSessionHoldsNoOther) {
    const int port = free_tcp_port();
    Child server = Child::spawn({build_path("peers/peer_modbus_tcp_server"), std::to_string(port)});
    ASSERT_EQ(server.read_line(std::chrono::seconds(10)).value_or("<none>"), "ready");
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);

    DriverClient d;
    ASSERT_TRUE(connect(d, "b", tcp_client(port, 1000)));
    // A time-out longer than the test: every request of "a" is still
    // waiting or under way when it is disconnected.
    ASSERT_TRUE(connect(d, "a", tcp_client(silent.port(), 600'000)));
    (void)timed_requests(d, "b", 10);  // warm
    std::vector<double> alone = timed_requests(d, "b", 40);

    constexpr int kStuck = 10'000;
    std::string lines;
    std::vector<int> stuck_ids;
    for (int i = 0; i < kStuck; ++i) {
        const int id = 100'000 + i;
        stuck_ids.push_back(id);
        lines += json{{"id", id}, {"cmd", "modbus_request"}, {"args", request_args("a")}}.dump();
        if (i + 1 < kStuck) lines += "\n";
    }
    d.send_line(lines);
    // An inline command behind them is answered once every line before it
    // was handed on; the requests are then queued on "a" in a moment.
    ASSERT_TRUE(d.call("list_serial_ports", json::object(), std::chrono::seconds(30)));
    ASSERT_TRUE(wait_for_tx(d, "a"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::vector<double> beside = timed_requests(d, "b", 40);
    const double ratio = median(beside) / median(alone);
    std::printf("healthy session: alone median %.3f ms, beside %d stuck requests %.3f ms (x%.2f)\n",
                median(alone), kStuck, median(beside), ratio);
    // The benchmark prints the figure; here only what a shared pool did: the
    // healthy session's requests waited seconds behind the stuck one's.
    EXPECT_LT(median(beside), 250.0);

    const auto t0 = Clock::now();
    auto off = d.call("disconnect_session", {{"sessionId", "a"}});
    ASSERT_TRUE(off && off->ok);
    for (int id : stuck_ids) {
        auto a = d.wait_answer(id, std::chrono::seconds(5));
        ASSERT_TRUE(a) << id;
        ASSERT_EQ(a->err(), kCancelled) << a->line;
    }
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    // Only the request under way had gone out; it alone is logged as ended.
    std::size_t errors = 0;
    for (const auto& e : d.events("comm-log"))
        if (e.payload["sessionId"] == "a" && e.payload["direction"] == "error") {
            ++errors;
            EXPECT_EQ(e.payload["message"], kCancelled);
        }
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(states_of(d, "a").back(), "disconnected");
    EXPECT_TRUE(d.call("modbus_request", request_args("b")).value().ok);
    EXPECT_EQ(d.finish(), 0);
}

// A request that would run for days (an hour's time-out, a hundred retries)
// on a line or a socket that never answers: the disconnect ends it at once
// with its error, the port is closed when the disconnect returns, so that it
// can be connected again at once, and the end of input lets the driver go
// within a second.
TEST(SessionLifecycle, DisconnectAndEndOfInputEndARequestUnderWay) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    struct Case {
        std::string name;
        json config;
    } cases[] = {
        {"rtu", rtu_master(pty.a(), 3'600'000, 100)},
        {"tcp", tcp_client(silent.port(), 3'600'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriverClient d;
        ASSERT_TRUE(connect(d, c.name, c.config));
        const int under_way = d.send("modbus_request", request_args(c.name));
        const int waiting = d.send("modbus_request", request_args(c.name));
        ASSERT_TRUE(wait_for_tx(d, c.name));

        const auto t0 = Clock::now();
        auto off = d.call("disconnect_session", {{"sessionId", c.name}});
        ASSERT_TRUE(off && off->ok);
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
        auto ended = d.wait_answer(under_way, std::chrono::seconds(1));
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->err(), kCancelled);
        // The second either waited in the queue or, on a slow machine, came
        // to the session only after the close.
        auto second = d.wait_answer(waiting, std::chrono::seconds(1));
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->err() == kCancelled ||
                    second->err() == "세션이 연결되어 있지 않습니다: " + c.name)
            << second->line;
        // The request's end is logged before the page hears of the close.
        std::vector<std::string> tail;
        for (const auto& e : d.events())
            if (e.payload["sessionId"] == c.name)
                tail.push_back(e.name == "comm-log"
                                   ? e.payload["direction"].get<std::string>() + " " +
                                         e.payload["message"].dump()
                                   : e.payload["state"].get<std::string>());
        ASSERT_GE(tail.size(), 2u);
        EXPECT_EQ(tail[tail.size() - 2], "error \"" + kCancelled + "\"");
        EXPECT_EQ(tail.back(), "disconnected");

        // Free again at once (a serial port is opened exclusively).
        ASSERT_TRUE(connect(d, c.name, c.config));
        const int last = d.send("modbus_request", request_args(c.name));
        ASSERT_TRUE(d.wait_events([&](const std::vector<DriverEvent>& ev) {
            return std::count_if(ev.begin(), ev.end(), [&](const DriverEvent& e) {
                       return e.name == "comm-log" && e.payload["direction"] == "tx";
                   }) >= 2;
        }));
        const auto end = Clock::now();
        EXPECT_EQ(d.finish(std::chrono::seconds(5)), 0);
        EXPECT_LT(Clock::now() - end, std::chrono::milliseconds(1000));
        auto a = d.wait_answer(last, std::chrono::milliseconds(0));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->err(), kCancelled);
    }
}

// A master whose channel is gone: the peer closed the connection, reset it,
// or the serial port vanished. The request fails once with the reason (no
// retry on a channel that cannot carry one), a frame whose write failed is
// not logged as sent, the session closes with the reason as its detail, and
// the next request finds no session.
TEST(SessionLifecycle, AChannelFoundGoneClosesItsSession) {
    // A peer that reads one request and closes: the reply's read sees the end.
    {
        SCOPED_TRACE("peer closes");
        ScriptedTcpPeer peer([](const Bytes&, int) { return PeerAnswer{{}, true}; });
        DriverClient d;
        ASSERT_TRUE(connect(d, "modbus_tcp", tcp_client(peer.port(), 1000)));
        auto r = d.call("modbus_request", request_args("modbus_tcp"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->err(), "입출력 오류: 연결이 닫혔습니다");
        auto states = d.events("connection-state");
        ASSERT_EQ(states.size(), 3u);
        EXPECT_EQ(states[2].payload.dump(),
                  R"({"sessionId":"modbus_tcp","state":"disconnected","detail":"연결이 닫혔습니다","clientCount":null})");
        auto next = d.call("modbus_request", request_args("modbus_tcp"));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->err(), "세션이 연결되어 있지 않습니다: modbus_tcp");
        EXPECT_EQ(d.finish(), 0);
    }
    // A peer gone with a reset while the session was idle: the send fails
    // with the system's error, and nothing is logged as sent.
    {
        SCOPED_TRACE("peer reset");
        const int listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(listen_fd, reinterpret_cast<sockaddr*>(&a), len), 0);
        ASSERT_EQ(listen(listen_fd, 4), 0);
        ASSERT_EQ(getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
        DriverClient d;
        ASSERT_TRUE(connect(d, "modbus_tcp", tcp_client(ntohs(a.sin_port), 1000)));
        const int peer = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(peer, 0);
        linger hard{1, 0};
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(peer);
        close(listen_fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto r = d.call("modbus_request", request_args("modbus_tcp"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->err().rfind("입출력 오류: ", 0), 0u) << r->err();
        EXPECT_NE(r->err().find("(os error "), std::string::npos) << r->err();
        std::vector<std::string> log;
        for (const auto& e : d.events("comm-log")) log.push_back(e.payload["direction"]);
        EXPECT_EQ(log, std::vector<std::string>{"error"});
        auto states = d.events("connection-state");
        ASSERT_EQ(states.size(), 3u);
        EXPECT_EQ(states[2].payload["state"], "disconnected");
        EXPECT_EQ("입출력 오류: " + states[2].payload["detail"].get<std::string>(), r->err());
        EXPECT_EQ(d.call("modbus_request", request_args("modbus_tcp"))->err(),
                  "세션이 연결되어 있지 않습니다: modbus_tcp");
        EXPECT_EQ(d.finish(), 0);
    }
    // A serial port that vanishes (the relay behind the pseudo-terminal ends,
    // as an adapter pulled out ends its tty): one failure, not one per retry.
    {
        SCOPED_TRACE("port vanishes");
        auto pty = std::make_unique<PtyPair>();
        ASSERT_TRUE(pty->ok());
        DriverClient d;
        ASSERT_TRUE(connect(d, "modbus_rtu", rtu_master(pty->a(), 200, 3)));
        pty.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto r = d.call("modbus_request", request_args("modbus_rtu"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->err(), "입출력 오류: Input/output error (os error 5)");
        std::vector<std::string> log;
        for (const auto& e : d.events("comm-log")) log.push_back(e.payload["direction"]);
        EXPECT_EQ(log, std::vector<std::string>{"error"});
        auto states = d.events("connection-state");
        ASSERT_EQ(states.size(), 3u);
        EXPECT_EQ(states[2].payload.dump(),
                  R"x({"sessionId":"modbus_rtu","state":"disconnected","detail":"Input/output error (os error 5)","clientCount":null})x");
        EXPECT_EQ(d.call("modbus_request", request_args("modbus_rtu"))->err(),
                  "세션이 연결되어 있지 않습니다: modbus_rtu");
        EXPECT_EQ(d.finish(), 0);
    }
}
