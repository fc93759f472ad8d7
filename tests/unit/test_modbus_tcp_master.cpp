// The Modbus TCP client against independent servers (libmodbus, pymodbus) and
// against scripted loopback peers for the failure cases.
#include <gtest/gtest.h>
#include <modbus.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <future>

#include "commands/commands.h"
#include "lib/dispatcher.h"
#include "master_fixture.h"
#include "process.h"
#include "session/session.h"
#include "session/session_manager.h"
#include "session/transaction.h"

using namespace ostrada;
using namespace ostrada::test;
using nlohmann::json;

namespace {

// The session id used by every test here. It also appears in the not-connected error text.
const std::string kId = "modbus_tcp";

// The map both servers start with (tests/peers/modbus_map.h).
bool peer_coil(int i) {
    // The peers' coils are on at each multiple of 3.
    return i % 3 == 0;
}
bool peer_input(int i) {
    // The peers' discrete inputs are on at odd addresses.
    return i % 2 == 1;
}
int peer_holding(int i) {
    // Holding register i holds 0x1000 + i, so a read at 0 returns 0x1000, which is the value
    // TransactionIdsCountFromZero expects.
    return 0x1000 + i;
}
int peer_input_register(int i) {
    // Input register i holds 0x2000 + i.
    return 0x2000 + i;
}

// Starts either the libmodbus peer binary or the pymodbus script on the given port. The server is
// ready only once it prints "ready".
Child start_server(const std::string& kind, int port) {
    Child c;
    if (kind == "libmodbus")
        c = Child::spawn({build_path("peers/peer_modbus_tcp_server"), std::to_string(port)});
    else
        c = Child::spawn({"/usr/bin/python3",
                          std::string(OSTRADA_SOURCE_DIR) + "/tests/peers/pymodbus_tcp_server.py",
                          std::to_string(port)});
    auto line = c.read_line(std::chrono::seconds(15));
    EXPECT_EQ(line.value_or("<none>"), "ready") << kind;
    return c;
}

// Each parameter value is one server kind. Every test gets a fresh port, a fresh server and a
// fresh MBAP session.
class ModbusTcpServers : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        port_ = free_tcp_port();
        server_ = start_server(GetParam(), port_);
        // The timeout of 2000 sits in the same position that ScriptedTcp fills from timeout_ms.
        auto opened = open_session(manager_, app_, kId,
                                   ModbusTcpClient{"127.0.0.1", static_cast<std::uint16_t>(port_),
                                                   2000, TcpFraming::Mbap});
        ASSERT_TRUE(opened) << opened.error().display();
        // Clearing here keeps the events from opening the session out of the log and state checks.
        app_->clear();
    }
    void TearDown() override { close_session(manager_, kId); }

    // Expects the call to succeed. On failure it returns a null json, so the caller's checks fail.
    json ok(const json& request) {
        auto r = call_modbus(app_, manager_, kId, request);
        EXPECT_TRUE(r) << request.dump() << " -> " << (r ? "" : r.error());
        // The result is round-tripped through its text so that it can be read as nlohmann::json.
        return r ? json::parse(r->dump()) : json();
    }

    // Reads back through libmodbus's own client: what the server now holds.
    std::vector<std::uint16_t> peer_registers(int address, int n) {
        // A separate libmodbus client connection reads back what the server holds, independently
        // of the session under test.
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port_);
        std::vector<std::uint16_t> out(n);
        EXPECT_EQ(modbus_connect(ctx), 0);
        EXPECT_EQ(modbus_read_registers(ctx, address, n, out.data()), n);
        modbus_close(ctx);
        modbus_free(ctx);
        return out;
    }
    std::vector<bool> peer_coils(int address, int n) {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port_);
        std::vector<std::uint8_t> raw(n);
        EXPECT_EQ(modbus_connect(ctx), 0);
        // modbus_read_bits returns the count of bits read and stores one byte per bit; these are
        // turned into bools.
        EXPECT_EQ(modbus_read_bits(ctx, address, n, raw.data()), n);
        modbus_close(ctx);
        modbus_free(ctx);
        return {raw.begin(), raw.end()};
    }

    int port_ = 0;
    Child server_;
    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    SessionManager manager_;
};

TEST_P(ModbusTcpServers, ReadsMatchThePeersMemory) {
    struct Case {
        int function, address, quantity;
    } cases[] = {{1, 0, 10}, {2, 1, 5}, {3, 2, 3}, {4, 5, 2}, {1, 95, 5}, {3, 0, 100}};
    for (const auto& c : cases) {
        json r = ok({{"unitId", 1},
                     {"function", c.function},
                     {"address", c.address},
                     {"quantity", c.quantity}});
        SCOPED_TRACE("fc " + std::to_string(c.function));
        // Functions 1 and 2 answer in "bits", and 3 and 4 in "registers"; the other key must be
        // null.
        if (c.function <= 2) {
            ASSERT_TRUE(r["registers"].is_null());
            ASSERT_EQ(r["bits"].size(), static_cast<std::size_t>(c.quantity));
            for (int i = 0; i < c.quantity; ++i)
                EXPECT_EQ(r["bits"][i].get<bool>(),
                          c.function == 1 ? peer_coil(c.address + i) : peer_input(c.address + i));
        } else {
            ASSERT_TRUE(r["bits"].is_null());
            ASSERT_EQ(r["registers"].size(), static_cast<std::size_t>(c.quantity));
            for (int i = 0; i < c.quantity; ++i)
                EXPECT_EQ(r["registers"][i].get<int>(), c.function == 3
                                                            ? peer_holding(c.address + i)
                                                            : peer_input_register(c.address + i));
        }
        // Each result carries a non-negative elapsedMs.
        EXPECT_GE(r["elapsedMs"].get<double>(), 0.0);
    }
}

TEST_P(ModbusTcpServers, WritesLandInThePeersMemory) {
    const std::vector<bool> ten = {true, false, true, true, false, false, true, true, true, false};
    // A single coil write takes its value from "coils". Below, a 0 given through "values" turns
    // coil 9 off.
    json r = ok({{"unitId", 1}, {"function", 5}, {"address", 7}, {"coils", {true}}});
    EXPECT_TRUE(r["registers"].is_null());
    EXPECT_TRUE(r["bits"].is_null());
    ok({{"unitId", 1}, {"function", 5}, {"address", 9}, {"values", {0}}});  // off through `values`
    ok({{"unitId", 1}, {"function", 6}, {"address", 10}, {"values", {0xBEEF}}});
    r = ok({{"unitId", 1}, {"function", 15}, {"address", 20}, {"coils", ten}});
    // fc 0F, address 0014, quantity 000A, byte count 02, CD 01 after the 7 header bytes
    EXPECT_EQ(r["txHex"].get<std::string>().substr(14), "0F0014000A02CD01");
    ok({{"unitId", 1}, {"function", 16}, {"address", 30}, {"values", {1, 258, 65535}}});

    EXPECT_EQ(peer_coils(7, 1), std::vector<bool>{true});
    EXPECT_EQ(peer_coils(9, 1), std::vector<bool>{false});
    EXPECT_EQ(peer_registers(10, 1), std::vector<std::uint16_t>{0xBEEF});
    EXPECT_EQ(peer_coils(20, 10), ten);
    // 65535, the largest register value, must survive the write unchanged.
    EXPECT_EQ(peer_registers(30, 3), (std::vector<std::uint16_t>{1, 258, 65535}));
}

TEST_P(ModbusTcpServers, ExceptionReplyIsOneProtocolError) {
    // Both servers refuse a read of five registers at 99 with exception 02. The session reports
    // this as a single error, logging tx, then rx, then the error line with the same text.
    auto r = call_modbus(app_, manager_, kId,
                         {{"unitId", 1}, {"function", 3}, {"address", 99}, {"quantity", 5}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "프로토콜 오류: Modbus 예외: 잘못된 데이터 주소 (코드 0x02)");
    auto lines = comm_log_lines(*app_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 3), "tx ");
    EXPECT_EQ(lines[1].substr(0, 3), "rx ");
    EXPECT_EQ(lines[2], "error " + r.error());
}

// On a new session, the transaction ids start at 0 and rise by one per request.
TEST_P(ModbusTcpServers, TransactionIdsCountFromZero) {
    for (int i = 0; i < 3; ++i) {
        json r = ok({{"unitId", 1}, {"function", 3}, {"address", 0}});
        char head[16];
        // The head is the transaction id i in four hex digits, protocol 0000, length 0006 and unit
        // 01.
        std::snprintf(head, sizeof head, "%04X0000000601", i);
        // Leaving out the quantity sends 0001.
        EXPECT_EQ(r["txHex"].get<std::string>(), std::string(head) + "0300000001");
        // The server echoes the id; the reply is header, unit, fc, count 2, value.
        EXPECT_EQ(r["rxHex"].get<std::string>(), std::string(head, 4) + "00000005010302" + "1000");
    }
    auto log = comm_log(*app_);
    // Each request logs two entries, tx then rx. Entry 4 is the third tx, carrying id 0002; only
    // the rx entry has an elapsed time.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[4]["hex"], "000200000006010300000001");
    EXPECT_TRUE(log[4]["message"].is_null());
    EXPECT_TRUE(log[4]["elapsedMs"].is_null());
    EXPECT_TRUE(log[5]["elapsedMs"].is_number());
}

// The parameter value becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Peers, ModbusTcpServers, ::testing::Values("libmodbus", "pymodbus"),
                         [](const auto& info) { return info.param; });

// --- scripted peers ----------------------------------------------------------

class ScriptedTcp : public ::testing::Test {
  protected:
    // The default timeout is 300 ms. The events from opening the session are cleared so that each
    // check sees only the call under test.
    void connect(int port, TcpFraming framing, std::uint64_t timeout_ms = 300) {
        auto opened = open_session(
            manager_, app_, kId,
            ModbusTcpClient{"127.0.0.1", static_cast<std::uint16_t>(port), timeout_ms, framing});
        ASSERT_TRUE(opened) << opened.error().display();
        app_->clear();
    }
    void TearDown() override { close_session(manager_, kId); }

    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    SessionManager manager_;
};

// A read of two holding registers at address 0, shared by the scripted tests.
const json kReadTwo = {{"unitId", 1}, {"function", 3}, {"address", 0}, {"quantity", 2}};

TEST_F(ScriptedTcp, PeerThatClosesEndsWithConnectionClosed) {
    for (auto framing : {TcpFraming::Mbap, TcpFraming::Rtu}) {
        // The peer closes the connection without answering.
        ScriptedTcpPeer peer([](const Bytes&, int) { return PeerAnswer{{}, true}; });
        connect(peer.port(), framing);
        auto r = call_modbus(app_, manager_, kId, kReadTwo);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "입출력 오류: 연결이 닫혔습니다");
        auto lines = comm_log_lines(*app_);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "error 입출력 오류: 연결이 닫혔습니다");
        // The session closes with the reason; the next request finds none.
        auto states = connection_states(*app_);
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0]["state"], "disconnected");
        EXPECT_EQ(states[0]["detail"], "연결이 닫혔습니다");
        // After the close, a second call finds no session under kId.
        EXPECT_EQ(call_modbus(app_, manager_, kId, kReadTwo).error(),
                  "세션이 연결되어 있지 않습니다: modbus_tcp");
    }
}

TEST_F(ScriptedTcp, PeerThatNeverAnswersTimesOut) {
    struct Case {
        TcpFraming framing;
        Bytes partial;  // what the peer sends before going quiet
    } cases[] = {
        {TcpFraming::Mbap, {}}, {TcpFraming::Mbap, bytes_of("00 00 00 00")}, {TcpFraming::Rtu, {}}};
    for (const auto& c : cases) {
        // The peer is recreated for each case, so every case gets its own port and session.
        ScriptedTcpPeer peer([&](const Bytes&, int) { return PeerAnswer{c.partial}; });
        connect(peer.port(), c.framing, 200);
        auto r = call_modbus(app_, manager_, kId, kReadTwo);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "응답 시간이 초과되었습니다");
        EXPECT_EQ(comm_log_lines(*app_).back(), "error 응답 시간이 초과되었습니다");
    }
}

TEST_F(ScriptedTcp, RtuFramingOverTcp) {
    struct Case {
        const char* reply;
        const char* rx;  // what the reply is cut to
        const char* outcome;
    } cases[] = {
        // complete by the byte count; what follows in the same read is dropped
        {"01 03 04 00 0A 00 0B 9B F6", "010304000A000B9BF6", "[10,11]"},
        {"01 03 04 00 0A 00 0B 9B F6 FF FF", "010304000A000B9BF6", "[10,11]"},
        {"01 83 02 C0 F1", "018302C0F1",
         "프로토콜 오류: Modbus 예외: 잘못된 데이터 주소 (코드 0x02)"},
        {"01 03 04 00 0A 00 0B 00 00", "010304000A000B0000",
         "프로토콜 오류: CRC 오류 (수신 0x0000, 계산 0xF69B)"},
        // a function code outside the length rule ends at the deadline
        {"01 08 01 E6", "010801E6", "프로토콜 오류: 응답 기능 코드 불일치 (요청 3, 응답 8)"},
    };
    for (const auto& c : cases) {
        ScriptedTcpPeer peer([&](const Bytes&, int) { return PeerAnswer{bytes_of(c.reply)}; });
        connect(peer.port(), TcpFraming::Rtu, 300);
        auto r = call_modbus(app_, manager_, kId, kReadTwo);
        // The outcome is either the registers as JSON text or the error text, so one column covers
        // both.
        std::string outcome = r ? (*r)["registers"].dump() : r.error();
        EXPECT_EQ(outcome, c.outcome) << c.reply;
        ASSERT_EQ(peer.requests().size(), 1u);
        // The request is a bare RTU frame, with unit, fc 3, address 0 and quantity 2, followed by
        // its CRC and no MBAP header.
        EXPECT_EQ(hex_of(peer.requests()[0]), "010300000002C40B");
        auto lines = comm_log_lines(*app_);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "tx 010300000002C40B");
        EXPECT_EQ(lines[1], std::string("rx ") + c.rx);
        // A success logs tx and rx only; a failure adds an error line.
        EXPECT_EQ(lines.size(), r ? 2u : 3u);
    }
}

// The task of a request keeps nothing of the call's arguments: they may go
// as soon as the call is dispatched, while its exchange is still waiting.
TEST_F(ScriptedTcp, ArgumentsMayGoOnceTheCallIsDispatched) {
    // Turns the command's outcome into a future. Resolve stores the registers as text and reject
    // stores the error text.
    class Promised : public ReplyChannel {
      public:
        void resolve(ojson value) override { answer.set_value(value["registers"].dump()); }
        void reject(std::string text) override { answer.set_value(std::move(text)); }
        std::promise<std::string> answer;
    };
    // The 50 ms delay keeps the exchange pending while the arguments are changed and destroyed.
    ScriptedTcpPeer peer([](const Bytes&, int) {
        return PeerAnswer{bytes_of("01 03 04 00 0A 00 0B 9B F6"), false, false,
                          std::chrono::milliseconds(50)};
    });
    connect(peer.port(), TcpFraming::Rtu, 300);
    auto reply = std::make_shared<Promised>();
    auto answered = reply->answer.get_future();
    {
        auto args = std::make_unique<json>(json{{"sessionId", kId}, {"request", kReadTwo}});
        ASSERT_TRUE(dispatch_command(CommandContext{app_, manager_}, "modbus_request", *args, reply));
        (*args)["request"]["quantity"] = 99;  // read before now, or not at all
    }
    // The answer is expected within 2 seconds; a wait that times out fails the test.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(answered.get(), "[10,11]");
    EXPECT_EQ(hex_of(peer.requests().at(0)), "010300000002C40B");
}

TEST_F(ScriptedTcp, MalformedMbapRepliesAreOneProtocolError) {
    struct Case {
        const char* reply;
        const char* error;
    } cases[] = {
        {"00 00 00 01 00 05 01 03 02 00 07",
         "프로토콜 오류: 프로토콜 식별자 오류 (0x0001, 0 이어야 함)"},
        {"00 00 00 00 00 01 01", "프로토콜 오류: 프레임이 너무 짧습니다 (7 바이트)"},
        {"00 00 00 00 00 00", "프로토콜 오류: 프레임이 너무 짧습니다 (6 바이트)"},
        {"00 00 00 00 00 05 01 03 06 00 07", "프로토콜 오류: 응답 길이 오류 (기대 6, 실제 2)"},
        {"00 00 00 00 00 03 01 04 02", "프로토콜 오류: 응답 기능 코드 불일치 (요청 3, 응답 4)"},
        {"00 00 00 00 00 02 01 83", "프로토콜 오류: Modbus 예외: 알 수 없는 예외 (코드 0x00)"},
    };
    for (const auto& c : cases) {
        ScriptedTcpPeer peer([&](const Bytes&, int) { return PeerAnswer{bytes_of(c.reply)}; });
        connect(peer.port(), TcpFraming::Mbap);
        auto r = call_modbus(app_, manager_, kId, kReadTwo);
        ASSERT_FALSE(r) << c.reply;
        EXPECT_EQ(r.error(), c.error);
        auto lines = comm_log_lines(*app_);
        ASSERT_EQ(lines.size(), 3u) << c.reply;
        // The rx line holds the whole reply exactly as received, in uppercase hex without spaces.
        EXPECT_EQ(lines[1], "rx " + hex_of(bytes_of(c.reply)));
        EXPECT_EQ(lines[2], std::string("error ") + c.error);
    }
}

TEST_F(ScriptedTcp, RefusedRequestsSendNothing) {
    // This peer never answers, so only the bytes it receives matter.
    ScriptedTcpPeer peer([](const Bytes&, int) { return PeerAnswer{}; });
    connect(peer.port(), TcpFraming::Mbap);
    struct Case {
        json request;
        std::string error;
    } cases[] = {
        {{{"unitId", 1}, {"function", 7}, {"address", 0}},
         "잘못된 요청: 지원하지 않는 기능 코드 7"},
        {{{"unitId", 1},
          {"function", 5},
          {"address", 0},
          {"coils", json::array()},
          {"values", json::array()}},
         "잘못된 요청: FC5: 코일 값이 필요합니다"},
        {{{"unitId", 1}, {"function", 6}, {"address", 0}},
         "잘못된 요청: FC6: 레지스터 값이 필요합니다"},
        {{{"unitId", 1}, {"function", 15}, {"address", 0}, {"coils", nullptr}},
         "잘못된 요청: FC15: 코일 배열이 필요합니다"},
        {{{"unitId", 1}, {"function", 16}, {"address", 0}, {"values", json::array()}},
         "잘못된 요청: FC16: 레지스터 배열이 필요합니다"},
        {{{"function", 3}, {"address", 0}},
         "invalid args `request` for command `modbus_request`: missing field `unitId`"},
        {{{"unitId", 256}, {"function", 3}, {"address", 0}},
         "invalid args `request` for command `modbus_request`: invalid value: integer `256`, "
         "expected u8 at "
         "`unitId`"},
    };
    for (const auto& c : cases) {
        auto r = call_modbus(app_, manager_, kId, c.request);
        ASSERT_FALSE(r) << c.request.dump();
        EXPECT_EQ(r.error(), c.error);
    }
    // Lists beyond what one request can carry are refused too.
    auto coils = call_modbus(
        app_, manager_, kId,
        {{"unitId", 1}, {"function", 15}, {"address", 0}, {"coils", std::vector<bool>(1969)}});
    ASSERT_FALSE(coils);
    EXPECT_EQ(coils.error().rfind("잘못된 요청: ", 0), 0u) << coils.error();
    auto regs = call_modbus(
        app_, manager_, kId,
        {{"unitId", 1}, {"function", 16}, {"address", 0}, {"values", std::vector<int>(124)}});
    ASSERT_FALSE(regs);
    EXPECT_EQ(regs.error().rfind("잘못된 요청: ", 0), 0u) << regs.error();

    // None of the refused requests logged anything or reached the peer.
    EXPECT_TRUE(comm_log(*app_).empty());
    EXPECT_TRUE(peer.requests().empty());
    // A refused request takes no transaction id: the next one still carries 0.
    auto next = call_modbus(app_, manager_, kId, {{"unitId", 1}, {"function", 3}, {"address", 0}},
                            std::chrono::seconds(5));
    ASSERT_FALSE(peer.requests().empty());
    EXPECT_EQ(hex_of(peer.requests()[0]).substr(0, 4), "0000");
}

TEST_F(ScriptedTcp, LongestListsWithinTheLimitsAreSent) {
    // The reply echoes the transaction id, then gives length 6 and copies the unit, fc, address
    // and quantity (bytes 6 to 11).
    ScriptedTcpPeer peer([](const Bytes& req, int) {
        // echo fc, address and quantity as a write reply
        Bytes reply = {req[0], req[1], 0,      0,      0,       6,
                       req[6], req[7], req[8], req[9], req[10], req[11]};
        return PeerAnswer{reply};
    });
    connect(peer.port(), TcpFraming::Mbap);
    auto coils = call_modbus(app_, manager_, kId,
                             {{"unitId", 1},
                              {"function", 15},
                              {"address", 0},
                              {"coils", std::vector<bool>(1968, true)}});
    ASSERT_TRUE(coils) << coils.error();
    auto regs = call_modbus(
        app_, manager_, kId,
        {{"unitId", 1}, {"function", 16}, {"address", 0}, {"values", std::vector<int>(123, 7)}});
    ASSERT_TRUE(regs) << regs.error();
    ASSERT_EQ(peer.requests().size(), 2u);
    // 7 header bytes, plus fc, address, quantity and byte count (6 bytes), plus 246 data bytes.
    EXPECT_EQ(peer.requests()[0].size(), 7u + 6 + 246);
    // 0F, address 0000, quantity 07B0 = 1,968, byte count F6 = 246.
    EXPECT_EQ(hex_of(peer.requests()[0]).substr(14, 12), "0F000007B0F6");
    EXPECT_EQ(peer.requests()[1].size(), 7u + 6 + 246);
    // Quantity 7B = 123 registers, with the same 246-byte count.
    EXPECT_EQ(hex_of(peer.requests()[1]).substr(14, 12), "100000007BF6");
}

// The session lookup comes before request validation, so the unsupported FC 7 is never reported.
TEST(ModbusLookup, SessionChecksComeFirst) {
    auto app = std::make_shared<RecordingApp>();
    SessionManager manager;
    // Even an invalid request is answered with the missing session first.
    auto r =
        call_modbus(app, manager, "modbus_tcp", {{"unitId", 1}, {"function", 7}, {"address", 0}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "세션이 연결되어 있지 않습니다: modbus_tcp");
    {
        // A simulator session is inserted directly, so the client-mode check has a session to
        // reject.
        auto sim = std::make_shared<Session>();
        sim->kind = ModbusSimulator{};
        manager.insert("sim", sim);
    }
    EXPECT_EQ(
        call_modbus(app, manager, "sim", {{"unitId", 1}, {"function", 3}, {"address", 0}}).error(),
        "이 세션은 마스터/클라이언트 모드가 아닙니다");
    // Neither refusal writes to the comm log.
    EXPECT_TRUE(comm_log(*app).empty());
}

}  // namespace

namespace {

// With a timeout of 0, exchange must return Timeout for both framings rather than block, because
// the peer never answers.
TEST(TcpExchange, ZeroTimeoutDoesNotWaitForever) {
    ScriptedTcpPeer peer([](const Bytes&, int) { return PeerAnswer{}; });
    auto address = resolve_host("127.0.0.1", static_cast<std::uint16_t>(peer.port()));
    ASSERT_TRUE(address);
    auto socket = connect_with_timeout(address->front(), std::chrono::seconds(1));
    ASSERT_TRUE(socket) << socket.error().message;
    auto app = std::make_shared<RecordingApp>();
    for (bool rtu : {false, true}) {
        ExchangeRequest req;
        req.app = app;
        req.sessionId = "t";
        req.frame = bytes_of("000000000006010300000001");
        req.frameHex = hex_of(req.frame);
        req.timeout = Millis(0);
        // dup gives each iteration's Transport its own descriptor, separate from the one that
        // socket holds.
        req.transport = std::make_shared<Transport>(Socket(dup(socket->fd())));
        req.framing = rtu ? &kRtuOverTcpFraming : &kMbapFraming;
        auto r = exchange(req);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), SessionError::Kind::Timeout);
    }
}

}  // namespace

namespace {

// The 16-bit id wraps from 65535 to 0. An RTU session opened afterwards under the same id still
// reads 0 after a call.
TEST_F(ScriptedTcp, TransactionCounterWrapsAndRtuFramingLeavesIt) {
    ScriptedTcpPeer peer([](const Bytes& req, int) {
        // The reply echoes the id, then gives length 5 and unit, fc 3, byte count 2 and the value
        // 7.
        Bytes reply = {req[0], req[1], 0, 0, 0, 5, req[6], 3, 2, 0, 7};  // one register, 7
        return PeerAnswer{reply};
    });
    connect(peer.port(), TcpFraming::Mbap);
    // An accept-all predicate finds the open master session. Its counter is set directly to test
    // the wrap.
    auto& counter = *manager_.find_master(kId, [](WireFormat) { return true; })->transactionCounter;
    counter = 65535;
    const json read = {{"unitId", 1}, {"function", 3}, {"address", 0}};
    ASSERT_TRUE(call_modbus(app_, manager_, kId, read));
    ASSERT_TRUE(call_modbus(app_, manager_, kId, read));
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(hex_of(peer.requests()[0]).substr(0, 4), "FFFF");
    // After 65535, the next id is 0000.
    EXPECT_EQ(hex_of(peer.requests()[1]).substr(0, 4), "0000");

    ScriptedTcpPeer rtu(
        [](const Bytes&, int) { return PeerAnswer{bytes_of("01 03 02 00 07 F9 86")}; });
    connect(rtu.port(), TcpFraming::Rtu);
    ASSERT_TRUE(call_modbus(app_, manager_, kId, read));
    // The counter still reads 0 after the RTU call, so RTU framing takes no transaction id.
    EXPECT_EQ(
        manager_.find_master(kId, [](WireFormat) { return true; })->transactionCounter->load(), 0);
}

}  // namespace
