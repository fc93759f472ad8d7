// The Modbus RTU master on a socat pty pair: against a libmodbus RTU slave,
// and against scripted peers for retries, reply lengths and faults.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "master_fixture.h"
#include "process.h"
#include "session/session_manager.h"
#include "session/transaction.h"
#include "transport/serial_port.h"
#include "wire/modbus/codec.h"

using namespace ostrada;
using namespace ostrada::test;
using nlohmann::json;

namespace {

// Runs a ModbusRtuMaster session on one end of a pseudo-terminal pair, against a peer on the other
// end. The peer is either a spawned libmodbus slave process for real exchanges, or a
// ScriptedSerialPeer that picks each attempt's answer to test timeouts, retries, cut replies and
// malformed replies. Requests go through call_modbus or the callback form modbus_request. Each
// test then checks the returned JSON or error text against the comm log the RecordingApp captured,
// as tx, rx, info and error lines in order. connect runs after the peer exists, and looping tests
// call TearDown themselves to close and reopen the session for each case.
const std::string kId = "modbus_rtu";
// Unit 1, FC 3, address 0 and quantity 2. kTwoRegisters below is the reply this request expects.
const json kReadTwo = {{"unitId", 1}, {"function", 3}, {"address", 0}, {"quantity", 2}};
// 01 03 04 00 0A 00 0B and its CRC: registers 10 and 11.
const Bytes kTwoRegisters = bytes_of("01 03 04 00 0A 00 0B 9B F6");

class RtuMaster : public ::testing::Test {
  protected:
    // Opens the master on pty end a with a per-attempt timeout in milliseconds and a retry count,
    // so one request makes retries + 1 attempts at most. The clear drops the opening events so
    // that log counts start at the request.
    void connect(std::uint64_t timeout_ms, std::uint32_t retries) {
        ASSERT_TRUE(pty_.ok());
        auto opened = open_session(manager_, app_, kId,
                                   ModbusRtuMaster{test_serial(pty_.a()), timeout_ms, retries});
        ASSERT_TRUE(opened) << opened.error().display();
        app_->clear();
    }
    // Closing the session lets a later connect in the same test open the same port again.
    void TearDown() override { close_session(manager_, kId); }

    // A failed call is recorded as a test failure, but the test goes on with an empty json, so
    // later field checks fail instead of crashing.
    json ok(const json& request) {
        auto r = call_modbus(app_, manager_, kId, request);
        EXPECT_TRUE(r) << request.dump() << " -> " << (r ? "" : r.error());
        return r ? json::parse(r->dump()) : json();
    }

    PtyPair pty_;
    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    SessionManager manager_;
};

class LibmodbusSlave : public RtuMaster {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.ok());
        // The slave takes pty end b, and its first stdout line must be "ready" within ten seconds.
        // The wait keeps any request from going out before the slave listens.
        slave_ = Child::spawn({build_path("peers/peer_modbus_rtu_slave"), pty_.b()});
        ASSERT_EQ(slave_.read_line(std::chrono::seconds(10)).value_or("<none>"), "ready");
    }
    Child slave_;
};

TEST_F(LibmodbusSlave, ReadsAndWrites) {
    connect(1000, 0);
    json r = ok({{"unitId", 1}, {"function", 3}, {"address", 4}, {"quantity", 3}});
    EXPECT_EQ(r["registers"], json({0x1004, 0x1005, 0x1006}));
    // txHex is the whole sent frame: unit 01, FC 03, address 0004 and quantity 0003, then the two
    // CRC bytes, low byte first.
    EXPECT_EQ(r["txHex"], "010300040003" + hex_of(bytes_of("44 0A")));
    r = ok({{"unitId", 1}, {"function", 4}, {"address", 0}, {"quantity", 1}});
    EXPECT_EQ(r["registers"], json({0x2000}));
    r = ok({{"unitId", 1}, {"function", 1}, {"address", 0}, {"quantity", 10}});
    EXPECT_EQ(r["bits"], json({true, false, false, true, false, false, true, false, false, true}));
    r = ok({{"unitId", 1}, {"function", 2}, {"address", 0}, {"quantity", 3}});
    EXPECT_EQ(r["bits"], json({false, true, false}));

    // Each write is confirmed by its echo and then read back below, so the slave's own memory
    // shows the write arrived.
    ok({{"unitId", 1}, {"function", 6}, {"address", 50}, {"values", {0x1234}}});
    ok({{"unitId", 1}, {"function", 16}, {"address", 51}, {"values", {7, 8}}});
    ok({{"unitId", 1}, {"function", 5}, {"address", 1}, {"coils", {true}}});
    ok({{"unitId", 1}, {"function", 15}, {"address", 60}, {"coils", {true, true, false, true}}});
    EXPECT_EQ(ok({{"unitId", 1}, {"function", 3}, {"address", 50}, {"quantity", 3}})["registers"],
              json({0x1234, 7, 8}));
    EXPECT_EQ(ok({{"unitId", 1}, {"function", 1}, {"address", 0}, {"quantity", 2}})["bits"],
              json({true, true}));
    EXPECT_EQ(ok({{"unitId", 1}, {"function", 1}, {"address", 60}, {"quantity", 4}})["bits"],
              json({true, true, false, true}));

    // The slave refuses address 98 with quantity 5 with exception 02. The master returns it as a
    // protocol error and no values.
    auto ex = call_modbus(app_, manager_, kId,
                          {{"unitId", 1}, {"function", 3}, {"address", 98}, {"quantity", 5}});
    ASSERT_FALSE(ex);
    EXPECT_EQ(ex.error(), "프로토콜 오류: Modbus 예외: 잘못된 데이터 주소 (코드 0x02)");
}

TEST_F(LibmodbusSlave, RetriesAreLoggedInOrder) {
    // A 100 ms timeout with 3 retries gives four attempts. Each attempt logs a tx line, the first
    // three are followed by an info line naming the retry, and the last by the final error: eight
    // lines.
    connect(100, 3);
    // The slave answers unit 1 only: unit 7 never gets a reply.
    auto r = call_modbus(app_, manager_, kId, {{"unitId", 7}, {"function", 3}, {"address", 0}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "응답 시간이 초과되었습니다");
    // The request names no quantity, so 0001 is sent, as in the PDU tests.
    const std::string tx = "tx 070300000001" + hex_of(bytes_of("84 6C"));
    EXPECT_EQ(comm_log_lines(*app_),
              (std::vector<std::string>{tx, "info 재시도 1/3: 응답 시간이 초과되었습니다", tx,
                                        "info 재시도 2/3: 응답 시간이 초과되었습니다", tx,
                                        "info 재시도 3/3: 응답 시간이 초과되었습니다", tx,
                                        "error 응답 시간이 초과되었습니다"}));
    // No entry has an elapsed time because no reply ever arrived, and every entry names its
    // session.
    for (const auto& e : comm_log(*app_)) {
        EXPECT_TRUE(e["elapsedMs"].is_null());
        EXPECT_EQ(e["sessionId"], kId);
    }
}

TEST_F(RtuMaster, SecondAttemptSucceeds) {
    // i counts attempts from 0. The first attempt gets silence and times out, and the second gets
    // the full reply.
    ScriptedSerialPeer peer(
        pty_.b(), [](const Bytes&, int i) { return PeerAnswer{i == 0 ? Bytes{} : kTwoRegisters}; });
    connect(150, 2);
    json r = ok(kReadTwo);
    EXPECT_EQ(r["registers"], json({10, 11}));
    auto lines = comm_log_lines(*app_);
    // The lines are tx, info, tx and rx. The failed attempt leaves no rx line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "info 재시도 1/2: 응답 시간이 초과되었습니다");
    EXPECT_EQ(lines[3], "rx " + hex_of(kTwoRegisters));
    // The elapsed time is the second attempt's only.
    EXPECT_LT(r["elapsedMs"].get<double>(), 150.0);
    // The result and the rx log entry carry the same elapsed value.
    EXPECT_EQ(comm_log(*app_)[3]["elapsedMs"], r["elapsedMs"]);
}

TEST_F(RtuMaster, NoRetriesMeansOneAttempt) {
    // An empty PeerAnswer never answers, so the one attempt times out.
    ScriptedSerialPeer peer(pty_.b(), [](const Bytes&, int) { return PeerAnswer{}; });
    connect(100, 0);
    ASSERT_FALSE(call_modbus(app_, manager_, kId, kReadTwo));
    auto lines = comm_log_lines(*app_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "error 응답 시간이 초과되었습니다");
}

TEST_F(RtuMaster, ReplyIsCompleteByItsLength) {
    // The line never falls silent after the reply: only the length rule ends it.
    ScriptedSerialPeer peer(pty_.b(), [](const Bytes&, int) {
        return PeerAnswer{kTwoRegisters, false, true};
    });
    // Success within the 500 ms timeout on a line that never falls quiet shows the reply ended
    // once the byte count's length had arrived.
    connect(500, 0);
    json r = ok(kReadTwo);
    EXPECT_EQ(r["rxHex"], hex_of(kTwoRegisters));
    EXPECT_EQ(r["registers"], json({10, 11}));
}

TEST_F(RtuMaster, MalformedRepliesAreOneProtocolError) {
    // The first row is kTwoRegisters with its CRC bytes zeroed. The computed 0xF69B is the 9B F6
    // of kTwoRegisters read low byte first.
    struct Case {
        const char* reply;
        const char* error;
    } cases[] = {
        {"01 03 04 00 0A 00 0B 00 00", "프로토콜 오류: CRC 오류 (수신 0x0000, 계산 0xF69B)"},
        // Cut off on the line: short, with both lengths, not a CRC error.
        {"01 03 00", "프로토콜 오류: 응답이 짧습니다 (기대 5 바이트, 수신 3 바이트)"},
        {"01 03 04 00 0A 00", "프로토콜 오류: 응답이 짧습니다 (기대 9 바이트, 수신 6 바이트)"},
        {"01 83 02", "프로토콜 오류: 응답이 짧습니다 (기대 5 바이트, 수신 3 바이트)"},
        {"01 83 02 C0 F1", "프로토콜 오류: Modbus 예외: 잘못된 데이터 주소 (코드 0x02)"},
        // the byte count promises more than comes: the reply ends by silence
        {"01 03 06 00 0A 00 0B E2 36", "프로토콜 오류: 응답 길이 오류 (기대 6, 실제 4)"},
    };
    // Each case gets a fresh peer that sends the same bytes to every attempt, and a fresh session
    // with two retries. TearDown at the end of the loop body closes the session before the peer
    // goes out of scope.
    for (const auto& c : cases) {
        Bytes reply = bytes_of(c.reply);
        ScriptedSerialPeer peer(pty_.b(), [&](const Bytes&, int) { return PeerAnswer{reply}; });
        connect(300, 2);
        auto r = call_modbus(app_, manager_, kId, kReadTwo);
        ASSERT_FALSE(r) << c.reply;
        EXPECT_EQ(r.error(), c.error);
        auto lines = comm_log_lines(*app_);
        // A reply that fails its checks is not retried.
        ASSERT_EQ(lines.size(), 3u) << c.reply;
        EXPECT_EQ(lines[1], "rx " + hex_of(reply));
        EXPECT_EQ(lines[2], "error " + r.error());
        TearDown();
    }
}

// A write is done only when the device's reply echoes it: the address and
// value of FC 5 and 6, the address and quantity of FC 15 and 16. A reply
// naming anything else fails the request in the log and in its answer.
TEST_F(RtuMaster, WriteRepliesMustEchoTheRequest) {
    // fc5's single true coil goes out as 0xFF00 at address 16 (0x10), and fc15's ten coils at 19
    // (0x13), which match the confirming echoes below.
    const json fc5 = {{"unitId", 1}, {"function", 5}, {"address", 16}, {"coils", {true}}};
    const json fc6 = {{"unitId", 1}, {"function", 6}, {"address", 16}, {"values", {4660}}};
    const json fc15 = {{"unitId", 1}, {"function", 15}, {"address", 19},
                       {"coils", {true, false, true, true, false, false, true, true, true, false}}};
    const json fc16 = {{"unitId", 1}, {"function", 16}, {"address", 1}, {"values", {10, 258}}};
    struct Case {
        json request;
        const char* reply_pdu;
        const char* error;  // nullptr: the write is confirmed
    } cases[] = {
        {fc5, "05 00 10 FF 00", nullptr},
        {fc6, "06 00 10 12 34", nullptr},
        {fc15, "0F 00 13 00 0A", nullptr},
        {fc16, "10 00 01 00 02", nullptr},
        {fc5, "05 00 10 00 00", "프로토콜 오류: 응답 코일 값 불일치 (요청 0xFF00, 응답 0x0000)"},
        {fc5, "05 00 11 FF 00", "프로토콜 오류: 응답 주소 불일치 (요청 16, 응답 17)"},
        {fc6, "06 00 10 12 35", "프로토콜 오류: 응답 값 불일치 (요청 4660, 응답 4661)"},
        {fc6, "06 00 20 12 34", "프로토콜 오류: 응답 주소 불일치 (요청 16, 응답 32)"},
        {fc15, "0F 00 13 00 08", "프로토콜 오류: 응답 수량 불일치 (요청 10, 응답 8)"},
        {fc16, "10 00 01 00 03", "프로토콜 오류: 응답 수량 불일치 (요청 2, 응답 3)"},
        {fc16, "10 00 02 00 02", "프로토콜 오류: 응답 주소 불일치 (요청 1, 응답 2)"},
    };
    for (const auto& c : cases) {
        const Bytes reply = rtu_frame(1, bytes_of(c.reply_pdu));
        ScriptedSerialPeer peer(pty_.b(), [&](const Bytes&, int) { return PeerAnswer{reply}; });
        connect(300, 2);
        auto r = call_modbus(app_, manager_, kId, c.request);
        auto lines = comm_log_lines(*app_);
        // A confirmed write returns no registers and logs only its tx and rx.
        if (!c.error) {
            ASSERT_TRUE(r) << c.reply_pdu << ": " << r.error();
            EXPECT_TRUE(json::parse(r->dump())["registers"].is_null());
            EXPECT_EQ(lines.size(), 2u) << c.reply_pdu;
        } else {
            ASSERT_FALSE(r) << c.reply_pdu;
            EXPECT_EQ(r.error(), c.error);
            ASSERT_EQ(lines.size(), 3u) << c.reply_pdu;  // not retried
            EXPECT_EQ(lines[2], std::string("error ") + c.error);
        }
        TearDown();
    }
}

TEST_F(RtuMaster, EndlessBytesStopAtTheReplyBound) {
    // The peer streams bytes without end. The call is given 30 s, so the reply bound, not the
    // caller's wait, has to stop the exchange.
    ScriptedSerialPeer peer(pty_.b(), [](const Bytes&, int) {
        return PeerAnswer{{}, false, true};
    });
    connect(500, 0);
    auto r = call_modbus(app_, manager_, kId, kReadTwo, std::chrono::seconds(30));
    ASSERT_FALSE(r);
    // rfind at position 0 tests that the error starts with the CRC-error prefix. The endless bytes
    // are cut at the bound and then fail their CRC.
    EXPECT_EQ(r.error().rfind("프로토콜 오류: CRC 오류", 0), 0u) << r.error();
    auto log = comm_log(*app_);
    // The three entries are tx, rx and error.
    ASSERT_EQ(log.size(), 3u);
    // On a loaded machine the peer may pause for 30 ms and end the reply by
    // silence before the bound; what must never happen is a reply beyond it.
    auto hex_size = log[1]["hex"].get<std::string>().size();
    EXPECT_GT(hex_size, 0u);
    // The log shows hex at two characters per byte, so the bound is twice kMaxReplyBytes.
    EXPECT_LE(hex_size, 2 * kMaxReplyBytes);
}

TEST_F(RtuMaster, DisconnectDuringAnExchangeEndsIt) {
    ScriptedSerialPeer peer(pty_.b(), [](const Bytes&, int) {
        // The 300 ms given to the peer and the 2 s timeout keep the exchange open when the
        // disconnect arrives.
        return PeerAnswer{kTwoRegisters, false, false, std::chrono::milliseconds(300)};
    });
    connect(2000, 0);
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto pending = answer->get_future();
    // modbus_request answers through the callback. The shared promise keeps the result slot alive
    // for however long the callback is held.
    modbus_request(app_, manager_, kId, read_modbus_request_arg(kReadTwo).value(),
                   [answer](CommandResult r) { answer->set_value(std::move(r)); });
    // connect cleared the app, so any recorded event means the exchange has started before the
    // disconnect.
    ASSERT_TRUE(
        app_->wait_for([](const auto& ev) { return !ev.empty(); }, std::chrono::seconds(2)));

    ASSERT_TRUE(disconnect_session(app_, manager_, kId));
    // The exchange under way has ended with the close's text and let go of
    // the port by the time the disconnect returns.
    ASSERT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    auto r = pending.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kRequestCancelledText);
    EXPECT_EQ(comm_log_lines(*app_).back(), std::string("error ") + kRequestCancelledText);
    // After the disconnect the session is gone, yet a new session can open the same port.
    EXPECT_EQ(call_modbus(app_, manager_, kId, kReadTwo).error(),
              "세션이 연결되어 있지 않습니다: modbus_rtu");
    EXPECT_TRUE(open_session(manager_, app_, kId, ModbusRtuMaster{test_serial(pty_.a()), 500, 0}));
}

TEST_F(RtuMaster, ExchangesOfOneSessionNeverInterleave) {
    // Each answer comes late, so three requests queued at once would overlap on the line if their
    // exchanges ran side by side.
    ScriptedSerialPeer peer(pty_.b(), [](const Bytes&, int) {
        return PeerAnswer{kTwoRegisters, false, false, std::chrono::milliseconds(50)};
    });
    connect(1000, 0);
    std::vector<std::shared_ptr<std::promise<CommandResult>>> answers;
    std::vector<std::future<CommandResult>> futures;
    for (int i = 0; i < 3; ++i) {
        answers.push_back(std::make_shared<std::promise<CommandResult>>());
        futures.push_back(answers.back()->get_future());
        modbus_request(app_, manager_, kId, read_modbus_request_arg(kReadTwo).value(),
                       [p = answers.back()](CommandResult r) { p->set_value(std::move(r)); });
    }
    for (auto& f : futures) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_TRUE(f.get());
    }
    auto lines = comm_log_lines(*app_);
    ASSERT_EQ(lines.size(), 6u);
    // Strict tx, rx alternation over six lines shows that each exchange finished before the next
    // began.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, 2), i % 2 ? "rx" : "tx");
}

}  // namespace

// Once a request has been answered its exchange holds the port no longer: the
// page may close the session and open the same port again at once (switching
// a page from master to slave does exactly that).
TEST_F(RtuMaster, PortIsFreeAsSoonAsTheAnswerIsOut) {
    // Twenty rounds with a 5 ms timeout and nothing on pty end b. Each request times out, the
    // session is closed, and the bare serial port must then open at once.
    for (int round = 0; round < 20; ++round) {
        connect(5, 0);
        auto r = call_modbus(app_, manager_, kId, kReadTwo);
        ASSERT_FALSE(r);
        close_session(manager_, kId);
        // open_serial_port goes around the session manager, so success means no exchange left over
        // from the round still holds the port.
        auto again = open_serial_port(test_serial(pty_.a()));
        ASSERT_TRUE(again) << "round " << round << ": " << again.error().message;
    }
}
