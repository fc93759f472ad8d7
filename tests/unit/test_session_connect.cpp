// Opening and closing sessions: the connect of a TCP client, the serial
// masters, and the connection-state events of the two session commands.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "master_fixture.h"
#include "process.h"
#include "session/session.h"
#include "session/session_manager.h"

using namespace ostrada;
using namespace ostrada::test;
using nlohmann::json;

namespace {

// A loopback listener whose accept queue is full, so that a further connect
// neither completes nor fails: it waits for its time-out.
class StalledListener {
  public:
    // Binds loopback on port 0 so the system picks a free port, listens with a backlog of 0, and
    // never accepts. Up to 16 non-blocking connects are then started until one is neither
    // established nor refused within 100 ms, which sets stalled_. If all 16 connect, stalled_
    // stays false.
    StalledListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 0);
        // getsockname reads back the port the system chose; `a` then doubles as the target address
        // of the filler connects.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        for (int i = 0; i < 16; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            // Kept open so the accept queue stays full for the object's lifetime; even the connect
            // that stalls is kept.
            fillers_.push_back(c);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            pollfd p{c, POLLOUT, 0};
            // poll returns 0 only on time-out, meaning the connect is still pending. A refused or
            // completed connect makes the socket report POLLOUT instead.
            if (::poll(&p, 1, 100) == 0) {
                stalled_ = true;
                break;
            }
        }
    }
    // Fillers are closed before the listener, releasing the queue entries the test depended on.
    ~StalledListener() {
        for (int c : fillers_) ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }
    bool stalled() const { return stalled_; }

  private:
    // -1 until socket() returns; a failed socket() also leaves -1 here.
    int fd_ = -1, port_ = 0;
    bool stalled_ = false;
    std::vector<int> fillers_;
};

// Each test gets its own recording app and session manager, so events and sessions never carry
// over between tests.
class Sessions : public ::testing::Test {
  protected:
    // Goes through the connect_session command, so connection-state events are recorded just as
    // for a real command.
    CommandResult connect(const std::string& id, SessionConfig config) {
        return connect_session(app_, manager_, id, std::move(config));
    }
    // Always loopback; the port is narrowed to 16 bits, which holds for ports from the helpers
    // used here.
    ModbusTcpClient tcp_client(int port, std::uint64_t timeout_ms = 1000,
                               TcpFraming f = TcpFraming::Mbap) {
        return ModbusTcpClient{"127.0.0.1", static_cast<std::uint16_t>(port), timeout_ms, f};
    }
    // "state detail" of each connection-state event for `id`.
    std::vector<std::string> states() {
        std::vector<std::string> out;
        for (const auto& e : connection_states(*app_)) {
            // Connection events of these commands carry a null clientCount; a non-null one fails
            // the test but the entry is still collected.
            EXPECT_TRUE(e["clientCount"].is_null());
            out.push_back(e["state"].get<std::string>() +
                          (e["detail"].is_null() ? "" : " " + e["detail"].get<std::string>()));
        }
        return out;
    }
    bool has_session(const std::string& id) {
        auto ids = manager_.ids();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // A copy of the master under `id`, whatever its wire format.
    SessionResult<Master> master(const std::string& id) {
        // Accepts every wire format, so the lookup never fails on format alone.
        return manager_.find_master(id, [](WireFormat) { return true; });
    }

    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    SessionManager manager_;
};

// A second connect under a live id replaces the session without a "disconnected" event between.
// The kept master is the second one: RTU framing, no retries, the 1000 ms time-out, a counter
// still at 0, and TCP_NODELAY set on its socket.
TEST_F(Sessions, TcpClientConnectsAndReconnectsWithoutDisconnectedEvent) {
    // A peer that never answers, enough for the connect to succeed.
    ScriptedTcpPeer peer([](const Bytes&, int) { return PeerAnswer{}; });
    const std::string where = "127.0.0.1:" + std::to_string(peer.port());
    ASSERT_TRUE(connect("modbus_tcp", tcp_client(peer.port())));
    ASSERT_TRUE(connect("modbus_tcp", tcp_client(peer.port(), 1000, TcpFraming::Rtu)));
    EXPECT_EQ(states(), (std::vector<std::string>{
                            "connecting", "connected " + where + " 연결됨", "connecting",
                            "connected " + where + " 연결됨 (RTU over TCP)"}));

    auto found = master("modbus_tcp");
    ASSERT_TRUE(found);
    const Master& tcp = *found;
    EXPECT_EQ(tcp.wireFormat, WireFormat::Rtu);
    EXPECT_EQ(tcp.retries, 0u);
    EXPECT_EQ(tcp.timeout.count(), 1000u);
    EXPECT_EQ(tcp.transactionCounter->load(), 0);
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    // std::get throws if the channel does not hold a Socket, which fails the test with an
    // exception.
    const auto& socket = std::get<Socket>(tcp.transport->channel);
    ASSERT_EQ(getsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);
}

// Each failure comes back as the command's error and as the detail of a "disconnected" event after
// "connecting", and leaves no session under the id.
TEST_F(Sessions, TcpClientFailuresCarryHostPortAndReason) {
    StalledListener stalled;
    // Without a full accept queue the connect would succeed and the time-out cases could not be
    // reached.
    ASSERT_TRUE(stalled.stalled()) << "could not fill the accept queue";
    // Nothing listens on this port, so the connect is refused at once.
    const int closed_port = free_tcp_port();
    struct Case {
        ModbusTcpClient config;
        std::string text;
    } cases[] = {
        {tcp_client(closed_port), "네트워크 연결 실패: 127.0.0.1:" + std::to_string(closed_port) +
                                      " (Connection refused (os error 111))"},
        {tcp_client(stalled.port(), 200),
         "네트워크 연결 실패: 127.0.0.1:" + std::to_string(stalled.port()) +
             " (connection timed out)"},
        {tcp_client(stalled.port(), 0),
         "네트워크 연결 실패: 127.0.0.1:" + std::to_string(stalled.port()) +
             " (cannot set a 0 duration timeout)"},
    };
    for (const auto& c : cases) {
        // Cleared per case so states() holds only that case's two events.
        app_->clear();
        auto r = connect("modbus_tcp", c.config);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.text);
        EXPECT_EQ(states(), (std::vector<std::string>{"connecting", "disconnected " + c.text}));
        EXPECT_FALSE(has_session("modbus_tcp"));
    }
}

TEST_F(Sessions, UnresolvableHostIsANetworkError) {
    // An empty host name never reaches a name server.
    auto r = connect("modbus_tcp", ModbusTcpClient{"", 502, 100, TcpFraming::Mbap});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("네트워크 연결 실패: ", 0), 0u) << r.error();
    EXPECT_FALSE(has_session("modbus_tcp"));
}

// The old session is closed as part of the reopen without its own event. Once the new connect
// fails the id holds nothing, so a Modbus call on it reports the session as not connected.
TEST_F(Sessions, FailedReopenLeavesTheIdEmpty) {
    ScriptedTcpPeer peer([](const Bytes&, int) { return PeerAnswer{}; });
    ASSERT_TRUE(connect("modbus_tcp", tcp_client(peer.port())));
    app_->clear();
    auto r = connect("modbus_tcp", tcp_client(free_tcp_port()));
    ASSERT_FALSE(r);
    auto s = states();
    ASSERT_EQ(s.size(), 2u);  // no "disconnected" for the session closed first
    EXPECT_EQ(s[0], "connecting");
    EXPECT_EQ(s[1], "disconnected " + r.error());
    EXPECT_EQ(
        call_modbus(app_, manager_, "modbus_tcp", {{"unitId", 1}, {"function", 3}, {"address", 0}})
            .error(),
        "세션이 연결되어 있지 않습니다: modbus_tcp");
}

TEST_F(Sessions, SerialMastersOpenTheirPort) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // useBcc is true here and retries are expected to be 0, even though no retry count is passed
    // to the Cnet master.
    ASSERT_TRUE(connect("ls_cnet", CnetMaster{test_serial(pty.a()), 500, true}));
    {
        // The copy holds the port until the end of this block.
        auto found = master("ls_cnet");
        ASSERT_TRUE(found);
        const Master& cnet = *found;
        EXPECT_EQ(cnet.wireFormat, WireFormat::Cnet);
        EXPECT_TRUE(cnet.useBcc);
        EXPECT_EQ(cnet.retries, 0u);
        EXPECT_TRUE(std::holds_alternative<SerialPort>(cnet.transport->channel));
    }

    // The port is held exclusively: a second session on it cannot open.
    auto busy = connect("modbus_rtu", ModbusRtuMaster{test_serial(pty.a()), 500, 3});
    // The message starts with the port name followed by " (", with the system's reason after it.
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().rfind("시리얼 포트를 열 수 없습니다: " + pty.a() + " (", 0), 0u)
        << busy.error();

    // Closing the Cnet session releases the port, so the same pty opens for the RTU master below.
    ASSERT_TRUE(disconnect_session(app_, manager_, "ls_cnet"));
    ASSERT_TRUE(connect("modbus_rtu", ModbusRtuMaster{test_serial(pty.a()), 500, 3}));
    auto rtu_found = master("modbus_rtu");
    ASSERT_TRUE(rtu_found);
    const Master& rtu = *rtu_found;
    EXPECT_EQ(rtu.wireFormat, WireFormat::Rtu);
    EXPECT_EQ(rtu.retries, 3u);
    EXPECT_FALSE(rtu.useBcc);

    // In order: the Cnet open, the busy RTU attempt failing, the disconnect with no detail, and
    // the RTU open.
    EXPECT_EQ(states(), (std::vector<std::string>{"connecting", "connected " + pty.a() + " 열림",
                                                  "connecting", "disconnected " + busy.error(),
                                                  "disconnected", "connecting",
                                                  "connected " + pty.a() + " 열림"}));
}

TEST_F(Sessions, DisconnectAlwaysAnswersNullAndEmitsDisconnected) {
    // Unknown ids, a repeated id and the empty id all succeed; each call emits one event, three in
    // total.
    for (const std::string id : {"nothing", "nothing", ""}) {
        auto r = disconnect_session(app_, manager_, id);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->is_null());
    }
    auto events = app_->payloads("connection-state");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2],
              R"({"sessionId":"","state":"disconnected","detail":null,"clientCount":null})");
}

// The empty string is stored and removed like any other id.
TEST_F(Sessions, EmptyIdIsAnIdLikeAnyOther) {
    ScriptedTcpPeer peer([](const Bytes&, int) { return PeerAnswer{}; });
    ASSERT_TRUE(connect("", tcp_client(peer.port())));
    EXPECT_TRUE(has_session(""));
    ASSERT_TRUE(disconnect_session(app_, manager_, ""));
    EXPECT_FALSE(has_session(""));
}

}  // namespace
