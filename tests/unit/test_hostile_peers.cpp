// Peers written to hurt, on real loopback sockets and pty pairs: one that
// answers a request with a flood (random bytes, replies to other requests,
// a line that never falls quiet), one that sends an over-long or refused
// reply and then the rest of it, one that trickles a request that never
// ends, and connections that hold a request open (slowloris). Every request
// ends by its deadline, the next request gets its own answer, the log stays
// small, and a poller is never evicted for the trickling peers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "driver_client.h"
#include "master_fixture.h"
#include "process.h"
#include "session/session_manager.h"
#include "wire/cnet/codec.h"
#include "wire/modbus/codec.h"

using namespace ostrada;
using namespace ostrada::test;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const std::string kId = "hostile";

// Fills a chunk with the next bytes of a flood.
using FloodBytes = std::function<void(Bytes&)>;

FloodBytes random_bytes(std::uint32_t seed) {
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng](Bytes& chunk) {
        for (auto& b : chunk) b = static_cast<std::uint8_t>((*rng)());
    };
}

// Back-to-back sound replies of unit 2 to a write of one register: frames
// that another device on the line could have sent, 8 bytes each, so that
// every receive of the master begins with one.
FloodBytes other_unit_replies() {
    const Bytes one = rtu_frame(2, Bytes{0x06, 0x00, 0x01, 0x00, 0x03});
    return [one](Bytes& chunk) {
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = one[i % one.size()];
    };
}

bool send_all(int fd, const std::uint8_t* data, std::size_t size, const std::atomic<bool>& stop) {
    std::size_t off = 0;
    while (off < size && !stop) {
        const ssize_t n = ::send(fd, data + off, size - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 20);
            continue;
        }
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return off == size;
}

// A loopback server that takes one connection and, once a request came,
// sends `total` bytes of its flood in chunks of `chunk` bytes, as fast as
// they are taken or one every `pause`.
class FloodServer {
  public:
    FloodServer(FloodBytes bytes, std::size_t total, std::size_t chunk = 64 * 1024,
                std::chrono::microseconds pause = 0us)
        : bytes_(std::move(bytes)), total_(total), chunk_(chunk), pause_(pause) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~FloodServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

  private:
    void run() {
        pollfd p{fd_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 50) <= 0) {
        }
        if (stop_) return;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        pollfd q{c, POLLIN, 0};
        while (!stop_ && ::poll(&q, 1, 50) <= 0) {
        }
        Bytes chunk(chunk_);
        for (std::size_t sent = 0; sent < total_ && !stop_; sent += chunk.size()) {
            bytes_(chunk);
            if (!send_all(c, chunk.data(), chunk.size(), stop_)) break;
            if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
        }
        ::close(c);
    }

    FloodBytes bytes_;
    std::size_t total_;
    std::size_t chunk_;
    std::chrono::microseconds pause_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The far end of a pty pair that, once anything came, writes `byte` every
// 5 ms (never the 30 ms of quiet that ends a frame) until stopped.
class Trickle {
  public:
    Trickle(const std::string& device, std::uint8_t byte, bool waitForRequest = true)
        : byte_(byte), wait_(waitForRequest) {
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Trickle() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    void run() {
        if (fd_ < 0) return;
        pollfd p{fd_, POLLIN, 0};
        while (wait_ && !stop_ && ::poll(&p, 1, 50) <= 0) {
        }
        while (!stop_) {
            (void)::write(fd_, &byte_, 1);
            std::this_thread::sleep_for(5ms);
        }
    }
    std::uint8_t byte_;
    bool wait_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::size_t comm_log_bytes(const RecordingApp& app) {
    std::size_t n = 0;
    for (const auto& e : comm_log(app)) n += e.dump().size();
    return n;
}

const json kReadOne = {{"unitId", 1}, {"function", 3}, {"address", 0}, {"quantity", 1}};
const json kCnetRead = {{"stationNo", 1}, {"command", "rss"}, {"devices", {"%MW100"}}};

// --- every request ends at its deadline -------------------------------------

enum class Wire { Mbap, RtuOverTcp, SerialRtu, Cnet };

std::string wire_name(Wire w) {
    switch (w) {
        case Wire::Mbap: return "Mbap";
        case Wire::RtuOverTcp: return "RtuOverTcp";
        case Wire::SerialRtu: return "SerialRtu";
        case Wire::Cnet: return "Cnet";
    }
    return "?";
}

class FloodedMaster : public ::testing::TestWithParam<Wire> {
  protected:
    void TearDown() override { close_session(manager_, kId); }
    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    SessionManager manager_;
};

// MBAP: random bytes, read as replies with other transaction ids. RTU over
// TCP: sound replies of another unit. On a line: bytes that never leave the
// 30 ms of quiet that would end a reply. Before, each of these kept the
// request going for as long as the peer went on.
TEST_P(FloodedMaster, TheRequestEndsAtItsDeadline) {
    constexpr std::uint64_t kTimeoutMs = 500;
    std::unique_ptr<FloodServer> server;
    std::unique_ptr<Trickle> trickle;
    PtyPair pty;
    Status<SessionError> opened = fail(SessionError::other("unset"));
    switch (GetParam()) {
        case Wire::Mbap:
        case Wire::RtuOverTcp: {
            const bool mbap = GetParam() == Wire::Mbap;
            // The replies of the other unit come 16 at a time, so that every
            // receive of the master begins with one (10 s of them in all).
            server = mbap ? std::make_unique<FloodServer>(random_bytes(7), std::size_t{256} << 20)
                          : std::make_unique<FloodServer>(other_unit_replies(), 10000 * 128,
                                                          128, 1000us);
            opened = open_session(manager_, app_, kId,
                                  ModbusTcpClient{"127.0.0.1", server->port(), kTimeoutMs,
                                                  mbap ? TcpFraming::Mbap : TcpFraming::Rtu});
            break;
        }
        case Wire::SerialRtu:
        case Wire::Cnet:
            ASSERT_TRUE(pty.ok());
            trickle = std::make_unique<Trickle>(pty.b(), 'A');
            if (GetParam() == Wire::SerialRtu)
                opened = open_session(manager_, app_, kId,
                                      ModbusRtuMaster{test_serial(pty.a()), kTimeoutMs, 0});
            else
                opened = open_session(manager_, app_, kId,
                                      CnetMaster{test_serial(pty.a()), kTimeoutMs, false});
            break;
    }
    ASSERT_TRUE(opened) << opened.error().display();
    app_->clear();

    const auto start = Clock::now();
    const CommandResult r = GetParam() == Wire::Cnet
                                ? call_cnet(app_, manager_, kId, kCnetRead, 20s)
                                : call_modbus(app_, manager_, kId, kReadOne, 20s);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error(), "test: no answer in time");
    EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs) + 1000ms)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // Whatever came is logged by its first bytes and counted, not in full.
    EXPECT_LT(comm_log_bytes(*app_), std::size_t{32} << 10);
    if (trickle) trickle->stop();
}

INSTANTIATE_TEST_SUITE_P(Wires, FloodedMaster,
                         ::testing::Values(Wire::Mbap, Wire::RtuOverTcp, Wire::SerialRtu,
                                           Wire::Cnet),
                         [](const auto& info) { return wire_name(info.param); });

// A serial slave fed a request that never ends (a byte every 5 ms) ends the
// frame after its frame time, so its loop sees the stop flag: before, the
// frame grew until its 68 KiB bound, some twenty minutes, and closing the
// session waited as long.
class TrickledSlave : public ::testing::TestWithParam<bool> {};

TEST_P(TrickledSlave, ClosingTheSessionDoesNotWaitForTheLineToFallQuiet) {
    const bool cnet = GetParam();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto app = std::make_shared<RecordingApp>();
    SessionManager manager;
    Status<SessionError> opened =
        cnet ? open_session(manager, app, kId, CnetSlave{test_serial(pty.a()), 1, false})
             : open_session(manager, app, kId, ModbusRtuSlave{test_serial(pty.a()), 1});
    ASSERT_TRUE(opened) << opened.error().display();
    Trickle trickle(pty.b(), 0x05, false);
    std::this_thread::sleep_for(300ms);
    auto closed = std::async(std::launch::async, [&] { close_session(manager, kId); });
    const bool in_time = closed.wait_for(4s) == std::future_status::ready;
    trickle.stop();  // lets a loop still in its frame end, so that the test can
    closed.wait();
    EXPECT_TRUE(in_time);
}

INSTANTIATE_TEST_SUITE_P(Slaves, TrickledSlave, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cnet" : "ModbusRtu"; });

// 16 MiB of random bytes on a serial slave's line: frames of up to 68 KiB
// that fail their checks. Before, each was logged with its whole hex (twice
// the garbage); now a few a second by their first bytes, the rest summed.
TEST_P(TrickledSlave, AFloodOfGarbageIsLoggedByItsFirstBytes) {
    const bool cnet = GetParam();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto app = std::make_shared<RecordingApp>();
    SessionManager manager;
    Status<SessionError> opened =
        cnet ? open_session(manager, app, kId, CnetSlave{test_serial(pty.a()), 1, false})
             : open_session(manager, app, kId, ModbusRtuSlave{test_serial(pty.a()), 1});
    ASSERT_TRUE(opened) << opened.error().display();
    const int fd = ::open(pty.b().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    auto bytes = random_bytes(17);
    Bytes chunk(64 * 1024);
    std::size_t sent = 0;
    const auto until = Clock::now() + 20s;
    while (sent < (std::size_t{16} << 20) && Clock::now() < until) {
        bytes(chunk);
        const ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    std::this_thread::sleep_for(500ms);  // the last frame ends by silence
    close_session(manager, kId);
    ::close(fd);
    EXPECT_GT(sent, std::size_t{1} << 20);
    EXPECT_LT(comm_log_bytes(*app), std::size_t{256} << 10) << sent << " bytes sent";
}

// --- what is left of a cut or refused reply ----------------------------------

Bytes text_bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

class LeftOverReply : public ::testing::TestWithParam<Wire> {
  protected:
    void TearDown() override { close_session(manager_, kId); }
    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    SessionManager manager_;
};

// The first reply is 131,072 bytes with no end (cut at the reply bound and
// refused), and 15 ms later its tail comes, which by itself reads as an
// answer ("DEAD"). The second request must get its own answer ("BEEF"): the
// line is let fall quiet before it is written.
TEST_P(LeftOverReply, TheNextRequestGetsItsOwnAnswer) {
    const bool cnet = GetParam() == Wire::Cnet;
    Bytes longReply(std::size_t{128} << 10, 'A');
    Bytes tail, own;
    if (cnet) {
        tail = text_bytes("\x06" "01RSS0102DEAD\x03");
        own = text_bytes("\x06" "01RSS0102BEEF\x03");
    } else {
        longReply[0] = 0x01;  // unit 1, then a function whose reply length no rule tells
        tail = rtu_frame(1, Bytes{0x03, 0x02, 0xDE, 0xAD});
        own = rtu_frame(1, Bytes{0x03, 0x02, 0xBE, 0xEF});
    }
    PeerScript script = [&](const Bytes&, int index) {
        if (index == 0) return PeerAnswer{longReply, false, false, 0ms, tail, 15ms};
        return PeerAnswer{own};
    };
    PtyPair pty;
    std::unique_ptr<ScriptedSerialPeer> serial;
    std::unique_ptr<ScriptedTcpPeer> tcp;
    Status<SessionError> opened = fail(SessionError::other("unset"));
    if (GetParam() == Wire::RtuOverTcp) {
        tcp = std::make_unique<ScriptedTcpPeer>(script);
        opened = open_session(manager_, app_, kId,
                              ModbusTcpClient{"127.0.0.1", static_cast<std::uint16_t>(tcp->port()),
                                              2000, TcpFraming::Rtu});
    } else {
        ASSERT_TRUE(pty.ok());
        serial = std::make_unique<ScriptedSerialPeer>(pty.b(), script);
        opened = cnet ? open_session(manager_, app_, kId, CnetMaster{test_serial(pty.a()), 2000, false})
                      : open_session(manager_, app_, kId,
                                     ModbusRtuMaster{test_serial(pty.a()), 2000, 0});
    }
    ASSERT_TRUE(opened) << opened.error().display();

    auto call = [&] {
        return cnet ? call_cnet(app_, manager_, kId, kCnetRead)
                    : call_modbus(app_, manager_, kId, kReadOne);
    };
    const CommandResult first = call();
    ASSERT_FALSE(first.ok());
    const CommandResult second = call();
    ASSERT_TRUE(second.ok()) << second.error();
    if (cnet)
        EXPECT_EQ(second.value()["values"], json::array({"BEEF"}));
    else
        EXPECT_EQ(second.value()["registers"], json::array({0xBEEF}));
    // The cut reply is logged by its first bytes and its length.
    for (const auto& e : comm_log(*app_)) {
        if (e["direction"] != "rx" || !e["hex"].is_string()) continue;
        EXPECT_LE(e["hex"].get<std::string>().size(), 512u);
    }
}

INSTANTIATE_TEST_SUITE_P(Wires, LeftOverReply,
                         ::testing::Values(Wire::SerialRtu, Wire::RtuOverTcp, Wire::Cnet),
                         [](const auto& info) { return wire_name(info.param); });

// MBAP frames by length, so nothing is cut; a refused reply (protocol id 1)
// may still have company. Here the peer sends it together with a frame that
// carries the next request's transaction id: what is waiting when the next
// request goes out is dropped, and the next request gets its own answer.
TEST(LeftOverMbapReply, WhatWaitsIsDroppedBeforeTheNextRequest) {
    ScriptedTcpPeer peer([](const Bytes& request, int index) {
        const std::uint16_t tid = static_cast<std::uint16_t>(request[0] << 8 | request[1]);
        if (index == 0) {
            Bytes refused = mbap_frame(tid, 1, Bytes{0x03, 0x02, 0x11, 0x11});
            refused[3] = 0x01;  // protocol id 1
            const Bytes early = mbap_frame(static_cast<std::uint16_t>(tid + 1), 1,
                                           Bytes{0x03, 0x02, 0xDE, 0xAD});
            refused.insert(refused.end(), early.begin(), early.end());
            return PeerAnswer{refused};
        }
        return PeerAnswer{mbap_frame(tid, 1, Bytes{0x03, 0x02, 0xBE, 0xEF})};
    });
    auto app = std::make_shared<RecordingApp>();
    SessionManager manager;
    ASSERT_TRUE(open_session(manager, app, kId,
                             ModbusTcpClient{"127.0.0.1", static_cast<std::uint16_t>(peer.port()),
                                             2000, TcpFraming::Mbap}));
    ASSERT_FALSE(call_modbus(app, manager, kId, kReadOne).ok());
    std::this_thread::sleep_for(50ms);  // the early frame is surely waiting
    const CommandResult second = call_modbus(app, manager, kId, kReadOne);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second.value()["registers"], json::array({0xBEEF}));
    close_session(manager, kId);
}

// --- the log of a flood, through the driver ----------------------------------

// 256 MiB of random bytes answer one MBAP request: before, every frame the
// bytes formed was logged with its whole hex, 539 MB in all.
TEST(FloodLog, AMasterFloodedWithGarbageWritesLittle) {
    FloodServer server(random_bytes(11), std::size_t{256} << 20);
    DriverClient d;
    auto c = d.call("connect_session",
                    {{"sessionId", "modbus_tcp"},
                     {"config",
                      {{"kind", "modbusTcpClient"},
                       {"host", "127.0.0.1"},
                       {"port", server.port()},
                       {"timeoutMs", 500}}}});
    ASSERT_TRUE(c && c->ok) << (c ? c->line : "no answer");
    const auto start = Clock::now();
    auto r = d.call("modbus_request",
                    {{"sessionId", "modbus_tcp"},
                     {"request", {{"unitId", 1}, {"function", 3}, {"address", 0}, {"quantity", 1}}}},
                    20s);
    ASSERT_TRUE(r);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_FALSE(r->ok);
    ASSERT_TRUE(d.call("disconnect_session", {{"sessionId", "modbus_tcp"}}));
    EXPECT_EQ(d.finish(), 0);
    EXPECT_LT(d.output_bytes(), std::size_t{1} << 20);
    RecordProperty("driverOutputBytes", std::to_string(d.output_bytes()));
}

// A client that sends a server 256 MiB of random bytes: the server reads
// them all as refused frames and logs a few a second, the rest counted.
TEST(FloodLog, AServerFloodedWithGarbageWritesLittle) {
    const int port = free_tcp_port();
    DriverClient d;
    auto c = d.call("connect_session",
                    {{"sessionId", "modbus_tcp"},
                     {"config",
                      {{"kind", "modbusTcpServer"}, {"bindHost", "127.0.0.1"}, {"port", port},
                       {"unitId", 1}}}});
    ASSERT_TRUE(c && c->ok) << (c ? c->line : "no answer");
    std::atomic<bool> stop{false};
    std::size_t sent = 0;
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        auto bytes = random_bytes(13);
        Bytes chunk(64 * 1024);
        while (sent < (std::size_t{256} << 20)) {
            bytes(chunk);
            // A length field of 0 ends the connection; the flood goes on without them.
            for (std::size_t i = 0; i + 1 < chunk.size(); ++i)
                if (chunk[i] == 0 && chunk[i + 1] == 0) chunk[i] = 1;
            if (chunk.back() == 0) chunk.back() = 1;
            if (!send_all(fd, chunk.data(), chunk.size(), stop)) break;
            sent += chunk.size();
        }
        ::close(fd);
    });
    // The driver's lines are read while the flood goes on, as a page would.
    const bool ended = d.wait_events(
        [](const std::vector<DriverEvent>& ev) {
            return std::any_of(ev.begin(), ev.end(), [](const DriverEvent& e) {
                return e.name == "connection-state" && e.payload["detail"] == "클라이언트 종료";
            });
        },
        120s);
    stop = true;
    client.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(sent, std::size_t{256} << 20);
    ASSERT_TRUE(d.call("disconnect_session", {{"sessionId", "modbus_tcp"}}));
    EXPECT_EQ(d.finish(), 0);
    EXPECT_LT(d.output_bytes(), std::size_t{1} << 20);
    RecordProperty("driverOutputBytes", std::to_string(d.output_bytes()));
}

// --- slowloris peers and a poller --------------------------------------------

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly n bytes within `limit`; false when the connection ended or the time ran out.
bool read_exact(int fd, std::uint8_t* into, std::size_t n, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::size_t got = 0;
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t r = ::recv(fd, into + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// 64 peers that each send a request one byte every 100 ms and never finish
// it (and connect again whenever they are cut), against one client that
// polls every 500 ms. The server's connections are all taken, so every new
// connection closes one: it must be a peer stuck in its request, never the
// poller. Before, the quietest peer went, which was the poller.
TEST(TcpServerEviction, TricklingPeersDoNotEvictAPoller) {
    const int port = free_tcp_port();
    auto app = std::make_shared<RecordingApp>();
    SessionManager manager;
    ASSERT_TRUE(open_session(manager, app, kId,
                             ModbusTcpServer{"127.0.0.1", static_cast<std::uint16_t>(port), 1}));
    std::atomic<bool> stop{false};
    std::vector<std::thread> peers;
    for (int i = 0; i < 64; ++i)
        peers.emplace_back([&] {
            const Bytes request = mbap_frame(1, 1, Bytes{0x03, 0x00, 0x00, 0x00, 0x01});
            while (!stop) {
                const int fd = connect_to(port);
                if (fd < 0) {
                    std::this_thread::sleep_for(20ms);
                    continue;
                }
                for (std::size_t k = 0; !stop; k = (k + 1) % (request.size() - 1)) {
                    if (::send(fd, &request[k], 1, MSG_NOSIGNAL) != 1) break;
                    std::this_thread::sleep_for(100ms);
                    std::uint8_t b;
                    const ssize_t r = ::recv(fd, &b, 1, MSG_DONTWAIT);
                    if (r == 0 || (r < 0 && errno != EAGAIN)) break;  // cut
                }
                ::close(fd);
            }
        });
    std::this_thread::sleep_for(500ms);  // the peers hold every connection

    int connects = 0, answered = 0;
    int fd = -1;
    const auto end = Clock::now() + 5s;
    for (std::uint16_t tid = 1; Clock::now() < end; ++tid) {
        if (fd < 0) {
            fd = connect_to(port);
            ++connects;
            if (fd < 0) break;
        }
        const Bytes request = mbap_frame(tid, 1, Bytes{0x03, 0x00, 0x00, 0x00, 0x01});
        std::uint8_t reply[11];
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size()) &&
            read_exact(fd, reply, sizeof reply, 1000ms)) {
            ++answered;
        } else {
            ::close(fd);
            fd = -1;
        }
        std::this_thread::sleep_for(500ms);
    }
    if (fd >= 0) ::close(fd);
    stop = true;
    for (auto& t : peers) t.join();
    close_session(manager, kId);
    EXPECT_EQ(connects, 1);
    EXPECT_GE(answered, 8);
}

}  // namespace
