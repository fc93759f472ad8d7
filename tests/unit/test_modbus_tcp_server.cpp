// The Modbus TCP server session against independent clients: libmodbus
// in-process, mbpoll and pymodbus as child processes, and raw sockets for the
// frames no real client sends.
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "commands/commands.h"
#include "process.h"
#include "wire/modbus/codec.h"
#include "protocols/modbus/slave.h"
#include "protocols/modbus/tcp_server.h"
#include "session/session_manager.h"
#include "session/worker_thread.h"
#include "sim_test_support.h"
#include "transport/tcp_listener.h"

using namespace ostrada;
using namespace ostrada::test;
using json = nlohmann::json;

namespace {

// Fixture for the TEST_F cases. Each test gets a fresh recording app, session manager and loopback
// port, and SetUp opens a server session under the id modbus_tcp. The read, write and client-event
// helpers all address that id, so it must stay the same in SetUp, TearDown and every helper.
struct TcpServer : ::testing::Test {
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
    SessionManager manager;
    // Picked when the fixture is built, before SetUp opens the server on it; every client in a
    // test connects to this same value.
    int port = free_tcp_port();

    void SetUp() override {
        auto opened =
            open_session(manager, app, "modbus_tcp",
                         ModbusTcpServer{"127.0.0.1", static_cast<std::uint16_t>(port), 1});
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that did not open; the error's display text is printed with it.
        ASSERT_TRUE(opened) << opened.error().display();
    }
    // Runs after every test, including the one that disconnects the session, which reopens it
    // under the same id before it ends.
    void TearDown() override { close_session(manager, "modbus_tcp"); }

    // Reads through the simulator, not over Modbus. The result's dump is parsed again so tests can
    // compare it with nlohmann json literals. A failed read is a non-fatal failure that returns
    // null json, so the comparison that uses it fails too.
    json read(const std::string& space, std::uint32_t start, std::uint32_t count) {
        auto r = sim_read(manager, "modbus_tcp", space, start, count);
        EXPECT_TRUE(r) << r.error();
        return r ? json::parse(r->dump()) : json();
    }
    // ASSERT_TRUE in a void helper returns only from this helper, so the calling test goes on
    // after a failed write and fails at its later checks.
    void write(const std::string& space, std::uint32_t address, std::int64_t value) {
        auto r = sim_write(manager, "modbus_tcp", space, address, value);
        ASSERT_TRUE(r) << r.error();
    }
    // The client counts of the "listening" events after the first one.
    using ClientEvents = std::vector<std::pair<std::uint32_t, std::string>>;
    // Scans the recorded events in order and keeps each connection-state payload whose state is
    // listening and whose detail lacks the marker text of the opening announcement. Only the
    // per-client connect and disconnect announcements remain, each as (clientCount, detail). It is
    // static so the plain TEST further down can use it on its own app.
    static ClientEvents client_events_of(const std::vector<RecordedEvent>& events) {
        ClientEvents out;
        for (auto& e : events) {
            if (e.name != "connection-state") continue;
            auto j = json::parse(e.payload);
            if (j["state"] == "listening" &&
                j["detail"].get<std::string>().find("수신 대기") == std::string::npos)
                out.emplace_back(j["clientCount"].get<std::uint32_t>(),
                                 j["detail"].get<std::string>());
        }
        return out;
    }
    ClientEvents client_events() { return client_events_of(app->events()); }
    // Blocks until at least n client announcements are recorded or three seconds pass. It returns
    // false on time-out, and callers assert on it before indexing client_events().
    bool wait_client_events(std::size_t n) {
        return app->wait_for(
            [&](const std::vector<RecordedEvent>& ev) { return client_events_of(ev).size() >= n; },
            std::chrono::milliseconds(3000));
    }
};

// Returns a connected context or nullptr. A failed connect frees the context first, and the
// two-second response time-out makes an unanswered request fail with -1 instead of blocking the
// test.
modbus_t* connect_libmodbus(int port, int unit) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx) return nullptr;
    modbus_set_slave(ctx, unit);
    modbus_set_response_timeout(ctx, 2, 0);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Owns a libmodbus context for one test scope. ctx is null when the connection failed, so each
// test checks it before use, and the destructor closes and frees only a non-null one.
struct Libmodbus {
    modbus_t* ctx;
    Libmodbus(int port, int unit = 1) : ctx(connect_libmodbus(port, unit)) {}
    ~Libmodbus() {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }
};

}  // namespace

// Opening emits exactly two connection-state events. The second is compared as a whole payload, so
// a field added to or renamed in the listening announcement fails here.
TEST_F(TcpServer, OpensListeningWithItsDetail) {
    auto states = events_named(*app, "connection-state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0]["state"], "connecting");
    EXPECT_EQ(states[1].dump(),
              json::parse(R"({"sessionId":"modbus_tcp","state":"listening","detail":")" +
                          std::string("127.0.0.1:") + std::to_string(port) +
                          R"( 수신 대기","clientCount":0})")
                  .dump());
}

TEST_F(TcpServer, LibmodbusClientEveryFunctionCode) {
    write("coil", 3, 1);
    write("discreteInput", 9, 5);
    write("holding", 100, 1234);
    // -1 is stored as a 16-bit register, so the input-register read below returns 65535 from
    // address 65535, the last of the table.
    write("input", 65535, -1);
    Libmodbus c(port, 0x11);  // any unit id is answered
    ASSERT_TRUE(c.ctx);

    std::uint8_t bits[16] = {};
    // Coils 0 to 4 come back one per byte; only coil 3 was set, so the fourth entry is 1.
    ASSERT_EQ(modbus_read_bits(c.ctx, 0, 5, bits), 5);
    EXPECT_EQ(std::vector<int>(bits, bits + 5), (std::vector<int>{0, 0, 0, 1, 0}));
    // Discrete inputs 8 and 9: address 9 was written 5 and reads back as 1, since any non-zero
    // value is on.
    ASSERT_EQ(modbus_read_input_bits(c.ctx, 8, 2, bits), 2);
    EXPECT_EQ(bits[1], 1);
    std::uint16_t regs[125] = {};
    // 125 registers, the largest count a read holding registers request may ask for, starting at
    // the written address 100.
    ASSERT_EQ(modbus_read_registers(c.ctx, 100, 125, regs), 125);
    EXPECT_EQ(regs[0], 1234);
    ASSERT_EQ(modbus_read_input_registers(c.ctx, 65535, 1, regs), 1);
    EXPECT_EQ(regs[0], 65535);

    ASSERT_EQ(modbus_write_bit(c.ctx, 7, 1), 1);
    ASSERT_EQ(modbus_write_register(c.ctx, 8, 0xBEEF), 1);
    const std::uint8_t coils[10] = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0};
    ASSERT_EQ(modbus_write_bits(c.ctx, 19, 10, coils), 10);
    const std::uint16_t values[3] = {1, 2, 65535};
    // Three registers from 65533 end exactly at 65535, the last address, so the write is accepted.
    ASSERT_EQ(modbus_write_registers(c.ctx, 65533, 3, values), 3);

    EXPECT_EQ(read("coil", 7, 1), json::array({1}));
    EXPECT_EQ(read("holding", 8, 1), json::array({0xBEEF}));
    EXPECT_EQ(read("coil", 19, 10), json::parse("[1,0,1,1,0,0,1,1,1,0]"));
    // Asking the simulator for ten values from 65533 returns only the three up to the end of the
    // table.
    EXPECT_EQ(read("holding", 65533, 10), json::parse("[1,2,65535]"));

    // Exceptions reach the client as such.
    EXPECT_EQ(modbus_read_registers(c.ctx, 65535, 2, regs), -1);
    // Start 65535 with count 2 runs one past the table, so the server answers exception 02 and
    // libmodbus sets this errno.
    EXPECT_EQ(errno, EMBXILADD);
    EXPECT_EQ(modbus_write_registers(c.ctx, 65535, 2, values), -1);
    EXPECT_EQ(errno, EMBXILADD);
    // Unit 0x11 and function 07, which the server does not support; libmodbus adds the MBAP
    // header.
    const std::uint8_t fc7[] = {0x11, 0x07};
    ASSERT_GT(modbus_send_raw_request(c.ctx, fc7, sizeof fc7), 0);
    std::uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
    // The 9 bytes are the 7-byte MBAP header, then 0x87 (function 07 with the exception bit 0x80
    // set) and exception code 01.
    ASSERT_EQ(modbus_receive_confirmation(c.ctx, rsp), 9);
    EXPECT_EQ(rsp[7], 0x87);
    EXPECT_EQ(rsp[8], 0x01);

    // One event per item written, in order.
    auto activity = events_named(*app, "sim-activity");
    // One coil from write_bit, one register from write_register, then 10 coils and 3 registers
    // from the multiple writes, for 15 events. Reads and refused writes add none.
    ASSERT_EQ(activity.size(), 1u + 1u + 10u + 3u);
    EXPECT_EQ(activity[0]["space"], "coil");
    EXPECT_EQ(activity[1]["space"], "holding");
    EXPECT_EQ(activity[1]["value"], 0xBEEF);
    // The last of the three registers written from 65533.
    EXPECT_EQ(activity[14]["address"], 65535);
    // Every request has its rx entry and its tx entry (the tx entry follows
    // the send, so it may trail the client's answer).
    ASSERT_TRUE(wait_events(*app, "comm-log", 22));
    // Eleven requests reached the server: four reads, four writes, two refused requests and the
    // function 07 request. Each is logged once as rx and once as tx.
    EXPECT_EQ(log_entries(*app, "rx").size(), 11u);
    EXPECT_EQ(log_entries(*app, "tx").size(), 11u);
}

TEST_F(TcpServer, TransactionAndUnitIdsAreEchoed) {
    RawClient c(port);
    ASSERT_TRUE(c.ok());
    // Transaction 0x0007, protocol 0, length 6 (the unit byte plus a 5-byte PDU), unit 0x11, read
    // one holding register from 0. The reply's length field is 5: unit, function, byte count and
    // two data bytes.
    ASSERT_TRUE(c.send({0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x11, 0x03, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(c.recv(11),
              (Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x05, 0x11, 0x03, 0x02, 0x00, 0x00}));
    // Transaction 0xFFFF, unit 0 and function 0x2B with no data; the reply echoes both ids and
    // carries exception 01 under 0xAB.
    ASSERT_TRUE(c.send({0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02, 0x00, 0x2B}));
    EXPECT_EQ(c.recv(9), (Bytes{0xFF, 0xFF, 0x00, 0x00, 0x00, 0x03, 0x00, 0xAB, 0x01}));
    auto rx = log_entries(*app, "rx");
    ASSERT_EQ(rx.size(), 2u);
    // The rx hex is the whole frame as received, header included.
    EXPECT_EQ(rx[0]["hex"], "000700000006110300000001");
    EXPECT_TRUE(rx[0]["elapsedMs"].is_null());
    EXPECT_TRUE(rx[0]["message"].is_null());
    // Tx entries are logged after the send, so the test waits for both pairs before reading them.
    ASSERT_TRUE(wait_events(*app, "comm-log", 4));
    EXPECT_EQ(log_entries(*app, "tx")[0]["hex"], "0007000000051103020000");
}

TEST_F(TcpServer, MalformedHeaders) {
    RawClient c(port);
    ASSERT_TRUE(c.ok());
    // Protocol id 1: its error entry alone, no reply, the connection stays.
    ASSERT_TRUE(c.send({0x00, 0x01, 0x00, 0x01, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
    // Length 1: a header without a PDU.
    ASSERT_TRUE(c.send({0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01}));
    // A valid frame after the two bad ones is answered with its own transaction id 3, so the
    // server stayed in step with the byte stream.
    ASSERT_TRUE(c.send({0x00, 0x03, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(c.recv(11),
              (Bytes{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x00, 0x00}));
    auto errors = log_entries(*app, "error");
    ASSERT_EQ(errors.size(), 2u);
    // Neither bad frame got a reply, and each produced exactly one error entry; the protocol-id
    // entry carries no hex.
    EXPECT_EQ(errors[0]["message"], "프로토콜 식별자 오류 (0x0001, 0 이어야 함)");
    EXPECT_TRUE(errors[0]["hex"].is_null());
    EXPECT_EQ(errors[1]["message"], "프레임이 너무 짧습니다 (7 바이트)");
    // Six entries in all: three rx (the bad frames are logged too), two errors and the one tx.
    ASSERT_TRUE(wait_events(*app, "comm-log", 6));
    EXPECT_EQ(log_entries(*app, "rx").size(), 3u);

    // Length 0 ends the connection, with no entry.
    app->clear();
    ASSERT_TRUE(c.send({0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_TRUE(c.closed_by_peer());
    // The one client announcement is this connection's departure.
    ASSERT_TRUE(wait_client_events(1));
    EXPECT_TRUE(events_named(*app, "comm-log").empty());
}

TEST_F(TcpServer, MultipleWritesAreCheckedAgainstTheirQuantity) {
    write("coil", 100, 1);
    write("holding", 1, 0x5A5A);
    write("holding", 3, 0x5A5A);
    RawClient c(port);
    ASSERT_TRUE(c.ok());
    // Transaction ids count up from 0, so each reply must echo the id of its own request.
    std::uint16_t tid = 0;
    const std::size_t events = check_multiple_writes(
        [&](const MultipleWrite& w) {
            // mbap_frame wraps the PDU with transaction id tid and unit 1; the expected reply is
            // the header plus the reply PDU.
            ASSERT_TRUE(c.send(mbap_frame(tid, 1, w.pdu))) << w.what;
            EXPECT_EQ(c.recv(kMbapHeaderSize + w.reply.size()), mbap_frame(tid, 1, w.reply)) << w.what;
            ++tid;
        },
        [&](const char* area, int address, int count) { return read(area, address, count); });
    // check_multiple_writes returns how many items it expects to reach memory, and each must have
    // raised one sim-activity event.
    EXPECT_EQ(events_named(*app, "sim-activity").size(), events);
}

// A libmodbus client's raw requests: 03 for a quantity or value out of the
// protocol's range, 02 for a range past the table, nothing written.
TEST_F(TcpServer, StandardExceptionCodesForALibmodbusClient) {
    write("coil", 100, 1);
    write("holding", 1, 0x5A5A);
    Libmodbus c(port, 1);
    ASSERT_TRUE(c.ctx);
    check_standard_exceptions(
        [&](const Bytes& pdu) {
            // libmodbus takes a raw request as the unit id followed by the PDU and builds the MBAP
            // header itself.
            Bytes req{0x01};
            req.insert(req.end(), pdu.begin(), pdu.end());
            if (modbus_send_raw_request(c.ctx, req.data(), static_cast<int>(req.size())) < 0)
                return Bytes{};
            std::uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
            const int n = modbus_receive_confirmation(c.ctx, rsp);
            // The first 7 bytes are the MBAP header and the PDU after them is handed back; a reply
            // with no PDU becomes empty bytes.
            return n > 7 ? Bytes(rsp + 7, rsp + n) : Bytes{};
        },
        [&](const char* area, int address, int count) { return read(area, address, count); });
}

TEST_F(TcpServer, TwoClientsAndTheirCounts) {
    {
        Libmodbus first(port);
        ASSERT_TRUE(first.ctx);
        // Waiting after each connect keeps the announcements in connection order, so the indexes
        // below are fixed.
        ASSERT_TRUE(wait_client_events(1));
        Libmodbus second(port);
        ASSERT_TRUE(second.ctx);
        ASSERT_TRUE(wait_client_events(2));
        std::uint16_t r = 0;
        // The second client is served while the first is still connected.
        EXPECT_EQ(modbus_read_registers(second.ctx, 0, 1, &r), 1);
        modbus_close(first.ctx);
        // The third announcement is the first client's departure.
        ASSERT_TRUE(wait_client_events(3));
        auto ev = client_events();
        EXPECT_EQ(ev[0].first, 1u);
        // rfind at position 0 is a prefix test: the detail starts with the connect text and the
        // loopback address.
        EXPECT_EQ(ev[0].second.rfind("클라이언트 접속: 127.0.0.1:", 0), 0u) << ev[0].second;
        EXPECT_EQ(ev[1].first, 2u);
        EXPECT_EQ(ev[2], (std::pair<std::uint32_t, std::string>{1u, "클라이언트 종료"}));
    }
    // Leaving the scope closes the second client, whose departure brings the count to 0.
    ASSERT_TRUE(wait_client_events(4));
    EXPECT_EQ(client_events()[3].first, 0u);
}

TEST_F(TcpServer, ClosingEndsEveryClientAndDisconnectedIsTheLastEvent) {
    write("holding", 0, 55);
    constexpr std::size_t kClients = 10;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(clients.back()->ok());
    }
    ASSERT_TRUE(wait_client_events(kClients));
    // One client is in the middle of its conversation when the close comes.
    ASSERT_TRUE(clients[3]->send({0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1}));
    EXPECT_EQ(clients[3]->recv(11).size(), 11u);

    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(disconnect_session(app, manager, "modbus_tcp"));
    const auto took = std::chrono::steady_clock::now() - t0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    // Stored in gtest's XML report as well as printed, so the close time can be followed across
    // runs.
    RecordProperty("close_ms", static_cast<int>(ms));
    std::printf("closing with %zu clients took %lld ms\n", kClients, static_cast<long long>(ms));
    // A generous bound: the close must not wait out a receive time-out per
    // client, let alone hang.
    EXPECT_LT(took, std::chrono::seconds(2));

    // Every connection was shut down before the close returned.
    for (auto& c : clients) EXPECT_TRUE(c->closed_by_peer(200));
    // Longer than any receive time-out: a thread left behind would speak now.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kClientReceiveTimeoutMs));
    auto events = app->events();
    ASSERT_FALSE(events.empty());
    // The last event of all is disconnected with no detail; nothing from a client thread follows
    // it.
    EXPECT_EQ(events.back().name, "connection-state");
    auto last = json::parse(events.back().payload);
    EXPECT_EQ(last["state"], "disconnected") << last.dump();
    EXPECT_TRUE(last["detail"].is_null());
    // Nothing of the clients' ends was announced: the server is gone, not
    // listening with fewer clients.
    EXPECT_EQ(client_events().size(), kClients);

    // Reopened, the memory starts blank.
    ASSERT_TRUE(open_session(manager, app, "modbus_tcp",
                             ModbusTcpServer{"127.0.0.1", static_cast<std::uint16_t>(port), 1}));
    // A value written before the close is gone after reopening.
    EXPECT_EQ(read("holding", 0, 1), json::array({0}));
}

TEST_F(TcpServer, AtTheCapTheQuietestConnectionMakesRoom) {
    std::vector<std::unique_ptr<RawClient>> idle;
    // Fills the server to kMaxTcpClients connections, all idle.
    for (std::uint32_t i = 0; i < kMaxTcpClients; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(idle.back()->ok());
        // Accepted one by one, so that their quiet times are in this order.
        ASSERT_TRUE(wait_client_events(i + 1));
    }
    // The first one speaks, so the second one is now the quietest.
    ASSERT_TRUE(idle[0]->send({0, 9, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1}));
    EXPECT_EQ(idle[0]->recv(11).size(), 11u);

    // One connection over the cap is accepted and served, and idle[1], quiet the longest, is
    // closed to make room.
    RawClient poller(port);
    ASSERT_TRUE(poller.ok());
    for (std::uint8_t t = 0; t < 5; ++t) {
        // Each request carries transaction id t and each reply must echo it, so all five were
        // answered in order.
        ASSERT_TRUE(poller.send({0, t, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1}));
        EXPECT_EQ(poller.recv(11), (Bytes{0, t, 0, 0, 0, 5, 1, 3, 2, 0, 0}));
    }
    EXPECT_TRUE(idle[1]->closed_by_peer());
    // kMaxTcpClients connect announcements, then the evicted client's departure and the poller's
    // arrival.
    ASSERT_TRUE(wait_client_events(kMaxTcpClients + 2));
    auto ev = client_events();
    // The departure brings the count to one below the cap, and the poller's arrival brings it back
    // to the cap.
    EXPECT_EQ(ev[kMaxTcpClients],
              (std::pair<std::uint32_t, std::string>{kMaxTcpClients - 1, "클라이언트 종료"}));
    EXPECT_EQ(ev[kMaxTcpClients + 1].first, kMaxTcpClients);
    EXPECT_EQ(ev[kMaxTcpClients + 1].second.rfind("클라이언트 접속: ", 0), 0u);
    // The others, the one that spoke included, are still served.
    for (std::size_t i : {std::size_t{0}, std::size_t{2}, std::size_t{kMaxTcpClients - 1}}) {
        ASSERT_TRUE(idle[i]->send({0, 7, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1}));
        EXPECT_EQ(idle[i]->recv(11).size(), 11u) << "client " << i;
    }
}

TEST_F(TcpServer, APauseInsideAFrameEndsTheConnection) {
    // A pause between frames is only a quiet client.
    RawClient steady(port);
    ASSERT_TRUE(steady.ok());
    ASSERT_TRUE(steady.send({0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1}));
    EXPECT_EQ(steady.recv(11).size(), 11u);
    // Twice the receive time-out passes between two whole frames, and the second frame is still
    // answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kClientReceiveTimeoutMs));
    ASSERT_TRUE(steady.send({0, 2, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1}));
    EXPECT_EQ(steady.recv(11).size(), 11u);

    // Three header bytes and then nothing: once a receive time-out has passed
    // the rest could never be told from a new frame, so the server hangs up
    // rather than answering out of step.
    RawClient broken(port);
    ASSERT_TRUE(broken.ok());
    ASSERT_TRUE(wait_client_events(2));
    // Three bytes of the seven-byte MBAP header, then silence.
    ASSERT_TRUE(broken.send({0, 3, 0}));
    // Allows several receive time-outs plus a margin for the hang-up to come.
    EXPECT_TRUE(broken.closed_by_peer(2000 + 4 * kClientReceiveTimeoutMs));
    ASSERT_TRUE(wait_client_events(3));
    // The third announcement is the broken client's departure; steady remains, so the count is 1.
    EXPECT_EQ(client_events()[2], (std::pair<std::uint32_t, std::string>{1u, "클라이언트 종료"}));
    // Only steady's two frames were logged as rx; the partial header gives neither an rx nor an
    // error entry.
    EXPECT_TRUE(log_entries(*app, "rx").size() == 2u);
    EXPECT_TRUE(log_entries(*app, "error").empty());
}

TEST_F(TcpServer, AClientThreadThatCannotStartClosesAndUncounts) {
    // The next worker thread start is refused, so this client's thread cannot start.
    refuse_worker_thread_starts_for_test(1);
    RawClient c(port);
    ASSERT_TRUE(c.ok());
    // The connection is accepted and counted, then closed by the server.
    EXPECT_TRUE(c.closed_by_peer());
    ASSERT_TRUE(wait_client_events(2));
    auto ev = client_events();
    EXPECT_EQ(ev[0].first, 1u);
    // The count is 1 at the accept and back to 0 when the failed start closes the connection.
    EXPECT_EQ(ev[1], (std::pair<std::uint32_t, std::string>{0u, "클라이언트 종료"}));
    // The next client is served as usual.
    Libmodbus next(port);
    ASSERT_TRUE(next.ctx);
    std::uint16_t r = 1;
    EXPECT_EQ(modbus_read_registers(next.ctx, 0, 1, &r), 1);
}

TEST_F(TcpServer, MbpollReadsAndWrites) {
    write("holding", 0, 10);
    write("holding", 4, 65535);
    auto p = std::to_string(port);
    // mbpoll in TCP mode reads five holding registers for unit 1 from reference 1, polling once.
    // mbpoll counts references from 1, so reference 1 is address 0.
    auto reader = Child::spawn({"mbpoll", "-m", "tcp", "-p", p, "-a", "1", "-r", "1", "-c", "5",
                                "-t", "4", "-1", "127.0.0.1"});
    std::string out;
    while (auto line = reader.read_line(std::chrono::milliseconds(5000))) out += *line + "\n";
    EXPECT_EQ(reader.wait(std::chrono::milliseconds(5000)), 0) << out;
    EXPECT_NE(out.find("[1]: \t10"), std::string::npos) << out;
    // Reference 5 is address 4, which mbpoll shows both unsigned and as signed -1.
    EXPECT_NE(out.find("[5]: \t65535 (-1)"), std::string::npos) << out;

    // Writes 111 and 222 at reference 20, that is, addresses 19 and 20.
    auto writer = Child::spawn({"mbpoll", "-m", "tcp", "-p", p, "-a", "1", "-r", "20", "-t", "4",
                                "-1", "127.0.0.1", "111", "222"});
    out.clear();
    while (auto line = writer.read_line(std::chrono::milliseconds(5000))) out += *line + "\n";
    EXPECT_EQ(writer.wait(std::chrono::milliseconds(5000)), 0) << out;
    EXPECT_EQ(read("holding", 19, 2), json::parse("[111,222]")) << out;

    // Type 0 writes coils: 1, 0 and 1 at reference 5, addresses 4 to 6.
    auto coils = Child::spawn({"mbpoll", "-m", "tcp", "-p", p, "-a", "1", "-r", "5", "-t", "0",
                               "-1", "127.0.0.1", "1", "0", "1"});
    out.clear();
    while (auto line = coils.read_line(std::chrono::milliseconds(5000))) out += *line + "\n";
    EXPECT_EQ(coils.wait(std::chrono::milliseconds(5000)), 0) << out;
    EXPECT_EQ(read("coil", 4, 3), json::parse("[1,0,1]")) << out;
}

TEST_F(TcpServer, PymodbusClient) {
    write("input", 2, 4242);
    write("discreteInput", 1, 1);
    auto py = Child::spawn({"/usr/bin/python3",
                            std::string(OSTRADA_SOURCE_DIR) + "/tests/peers/sim_pymodbus_client.py",
                            "tcp", "127.0.0.1", std::to_string(port)});
    // The peer script answers with one JSON line; fifteen seconds allow for the interpreter and
    // library to start.
    auto line = py.read_line(std::chrono::milliseconds(15000));
    ASSERT_TRUE(line) << "no answer from the pymodbus client";
    auto got = json::parse(*line);
    EXPECT_EQ(got["input"], json::parse("[0,0,4242]"));
    EXPECT_EQ(got["discrete"], json::parse("[false,true,false]"));
    EXPECT_EQ(got["holding"], json::parse("[7,8,9]"));
    EXPECT_EQ(got["coils"], json::parse("[true,false,true]"));
    // The peer reports whether it received a Modbus exception, and one is expected here.
    EXPECT_EQ(got["exception"], true);
    EXPECT_EQ(py.wait(std::chrono::milliseconds(5000)), 0);
    // What the peer wrote is in the memory.
    EXPECT_EQ(read("holding", 30, 3), json::parse("[7,8,9]"));
    EXPECT_EQ(read("coil", 40, 3), json::parse("[1,0,1]"));
}

namespace {

// A sink that takes a little while over each connection-state event, as a
// window or a pipe may: events from threads that raced each other then reach
// it out of order unless they were emitted in order.
class SlowSinkApp : public RecordingApp {
  public:
    // Sleeps up to 2 ms before recording each connection-state event. The generator is kept per
    // thread and seeded from the thread id, so threads never share it. Other events pass straight
    // through.
    void emit(std::string_view event, std::string payload_json) override {
        if (event == "connection-state") {
            thread_local std::minstd_rand jitter(
                static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
            std::this_thread::sleep_for(std::chrono::microseconds(jitter() % 2000));
        }
        RecordingApp::emit(event, std::move(payload_json));
    }
};

}  // namespace

TEST(TcpServerCounts, SixtyFourClientsClosingAtOnceEndAtZero) {
    auto app = std::make_shared<SlowSinkApp>();
    SessionManager manager;
    const int port = free_tcp_port();
    ASSERT_TRUE(open_session(manager, app, "modbus_tcp",
                             ModbusTcpServer{"127.0.0.1", static_cast<std::uint16_t>(port), 1}));
    auto counts = [&] {
        std::vector<std::uint32_t> out;
        for (auto& [count, detail] : TcpServer::client_events_of(app->events()))
            out.push_back(count);
        return out;
    };
    auto wait_counts = [&](std::size_t n) {
        return app->wait_for(
            [&](const std::vector<RecordedEvent>& ev) {
                return TcpServer::client_events_of(ev).size() >= n;
            },
            std::chrono::seconds(10));
    };
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::uint32_t i = 0; i < kMaxTcpClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(clients.back()->ok());
    }
    ASSERT_TRUE(wait_counts(kMaxTcpClients));
    // Destroying all clients at once makes their departures race each other in the server.
    clients.clear();
    ASSERT_TRUE(wait_counts(2 * kMaxTcpClients));
    // Each count as it changed: up from 1 to 64, then down from 63 to 0.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 1; i <= kMaxTcpClients; ++i) expected.push_back(i);
    // Counts down from kMaxTcpClients - 1 to 0 and stops after i reaches 0.
    for (std::uint32_t i = kMaxTcpClients; i-- > 0;) expected.push_back(i);
    EXPECT_EQ(counts(), expected);
    close_session(manager, "modbus_tcp");
}

TEST(TcpServerOpen, FailuresLeaveNothingOpen) {
    auto app = std::make_shared<RecordingApp>();
    SessionManager manager;
    // The baseline descriptor count, compared after the refused open to show that nothing was left
    // open.
    const auto fds = open_fd_count();
    // A port that another listener holds.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding loopback with port 0 lets the system pick a free port, which getsockname then reads
    // back.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    const auto busy = ntohs(a.sin_port);
    // The held port cannot be bound again, so the open fails with the address-in-use text.
    auto r = open_session(manager, app, "modbus_tcp", ModbusTcpServer{"127.0.0.1", busy, 1});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "네트워크 연결 실패: 127.0.0.1:" + std::to_string(busy) +
                                       " (Address already in use (os error 98))");
    auto states = events_named(*app, "connection-state");
    // A failed open ends with a disconnected event whose detail is the same error text.
    EXPECT_EQ(states.back()["state"], "disconnected");
    EXPECT_EQ(states.back()["detail"], r.error().display());
    ::close(holder);

    // A name that does not resolve.
    auto bad =
        open_session(manager, app, "modbus_tcp", ModbusTcpServer{"no-such-host.invalid", 502, 1});
    ASSERT_FALSE(bad);
    // Only the prefix is fixed; the resolver's own text follows it.
    EXPECT_EQ(bad.error().display().rfind("네트워크 연결 실패: no-such-host.invalid:502 (", 0), 0u);

    // The accept thread refused: the socket is closed again.
    const int port = free_tcp_port();
    refuse_worker_thread_starts_for_test(1);
    // The accept thread's start is refused after the port was bound.
    auto refused = open_session(manager, app, "modbus_tcp",
                                ModbusTcpServer{"127.0.0.1", static_cast<std::uint16_t>(port), 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(events_named(*app, "connection-state").back()["detail"], refused.error().display());
    // No session is registered and the descriptor count is back to the baseline, so the bound
    // socket was closed.
    EXPECT_TRUE(manager.ids().empty());
    EXPECT_EQ(open_fd_count(), fds);
    auto again = open_session(manager, app, "modbus_tcp",
                              ModbusTcpServer{"127.0.0.1", static_cast<std::uint16_t>(port), 1});
    // The same port opens at once, which also shows the earlier socket was released.
    EXPECT_TRUE(again);
    // Port 0: the system's choice; the detail still says 0.
    auto any = open_session(manager, app, "other", ModbusTcpServer{"127.0.0.1", 0, 1});
    ASSERT_TRUE(any);
    // The detail reports the port as configured, 0, not the one the system picked.
    EXPECT_EQ(events_named(*app, "connection-state").back()["detail"], "127.0.0.1:0 수신 대기");
    close_session(manager, "modbus_tcp");
    close_session(manager, "other");
}

TEST(TcpServerOpen, ListensOnTheFirstAddressThatBinds) {
    // An address this machine does not have, then loopback.
    auto addresses = resolve_host("192.0.2.1", 0);
    auto loopback = resolve_host("127.0.0.1", 0);
    ASSERT_TRUE(addresses && loopback);
    // Loopback is appended after it, so listen_on_first must go past the failure to the second
    // entry.
    addresses->push_back(loopback->front());
    auto listener = listen_on_first(*addresses);
    ASSERT_TRUE(listener) << listener.error().message;
    SocketAddress bound;
    bound.length = sizeof bound.storage;
    // Reads back the address that was actually bound.
    getsockname(listener->fd(), reinterpret_cast<sockaddr*>(&bound.storage), &bound.length);
    EXPECT_EQ(socket_address_text(bound).rfind("127.0.0.1:", 0), 0u);
    // Only the unbindable one: its error; no address at all: the fixed text.
    addresses->pop_back();
    auto none = listen_on_first(*addresses);
    ASSERT_FALSE(none);
    // With only the unbindable address, the error is that address's own bind failure.
    EXPECT_EQ(none.error().message, "Cannot assign requested address (os error 99)");
    EXPECT_EQ(listen_on_first({}).error().message, "could not resolve to any addresses");
    auto v6 = resolve_host("::1", 8080);
    ASSERT_TRUE(v6);
    // IPv6 addresses are printed in brackets before the port.
    EXPECT_EQ(socket_address_text(v6->front()), "[::1]:8080");
}
