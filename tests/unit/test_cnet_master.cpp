// The Cnet master over a pseudo-terminal pair against a scripted peer that
// answers fixed byte strings.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "master_fixture.h"
#include "process.h"
#include "session/session_manager.h"

using namespace ostrada;
using namespace ostrada::test;
using nlohmann::json;

namespace {

// Session id under which every test in the fixture opens its Cnet master.
const std::string kId = "ls_cnet";

Bytes frame(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Opens a Cnet master on one end of a pseudo-terminal pair, with a scripted peer on the other end.
// The peer answers each request with the current reply_, or with a NAK built from the request when
// refuse_all_ is set.
class CnetMasterTest : public ::testing::Test {
  protected:
    void open(bool bcc, std::uint64_t timeout_ms = 300) {
        ASSERT_TRUE(pty_.ok());
        // The answer callback runs as requests arrive, so it reads reply_ and refuse_all_ under
        // mu_.
        peer_ = std::make_unique<ScriptedSerialPeer>(pty_.b(), [this](const Bytes& req, int) {
            std::lock_guard lock(mu_);
            return PeerAnswer{refuse_all_ ? refusal_of(req) : reply_};
        });
        auto opened =
            open_session(manager_, app_, kId, CnetMaster{test_serial(pty_.a()), timeout_ms, bcc});
        ASSERT_TRUE(opened) << opened.error().display();
        // Clears whatever opening logged, so each test's log starts with its own traffic.
        app_->clear();
    }
    // Also called inside tests to close the session and peer before reopening with other settings.
    void TearDown() override {
        close_session(manager_, kId);
        peer_.reset();
    }
    void answer_with(std::string_view reply) {
        std::lock_guard lock(mu_);
        reply_ = frame(reply);
    }
    // Routes the JSON request through call_cnet to the session opened under kId.
    CommandResult request(const json& r) { return call_cnet(app_, manager_, kId, r); }
    // A device's NAK to any request: its station, letter and type or register
    // number, a code, and the BCC when the letter asks for it.
    static Bytes refusal_of(const Bytes& req) {
        Bytes out;
        out.reserve(16);
        out.push_back(0x15);
        // Bytes 1 to 5 are the station's two characters, the command letter and the two-character
        // type or register number, so the NAK echoes exactly what the request named.
        for (std::size_t i = 1; i < 6; ++i) out.push_back(req.at(i));
        for (char c : std::string_view("1132\x03")) out.push_back(static_cast<std::uint8_t>(c));
        // A lower-case letter means the request carried a BCC, so the NAK gets one too: the low
        // byte of the sum of every byte so far, as two hex digits.
        if (std::islower(req.at(3))) {
            unsigned sum = 0;
            for (auto b : out) sum += b;
            char t[3];
            std::snprintf(t, sizeof t, "%02X", sum & 0xFF);
            out.insert(out.end(), t, t + 2);
        }
        return out;
    }

    PtyPair pty_;
    std::mutex mu_;
    Bytes reply_;
    bool refuse_all_ = false;
    std::unique_ptr<ScriptedSerialPeer> peer_;
    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    SessionManager manager_;
};

struct FormCase {
    json request;
    bool bcc;
    std::string_view wire;
};

// Every form goes out while the peer refuses everything, so each call returns NAK code 1132. The
// frame reported as txHex must equal both the expected wire bytes and what the peer recorded. The
// first pass uses BCC and the second plain frames, and TearDown between them makes the second open
// start fresh.
TEST_F(CnetMasterTest, EveryRequestFormByteForByte) {
    const FormCase cases[] = {
        {{{"stationNo", 32}, {"command", "rss"}, {"devices", {"%MW100"}}},
         true,
         "\x05"
         "20rSS0106%MW100\x04"
         "A4"},
        {{{"stationNo", 1}, {"command", "rss"}, {"devices", {" %mw100 ", "%MX1"}}},
         true,
         "\x05"
         "01rSS0206%MW10004%MX1\x04"
         "03"},
        {{{"stationNo", 1}, {"command", "rsb"}, {"device", "%MW0"}, {"count", 3}},
         true,
         "\x05"
         "01rSB04%MW003\x04"
         "31"},
        {{{"stationNo", 1},
          {"command", {{"wss", nullptr}}},
          {"devices", {"%MW0", "%MW1"}},
          {"values", {"0001", "0002"}}},
         true,
         "\x05"
         "01wSS0204%MW0000104%MW10002\x04"
         "27"},
        {{{"stationNo", 1},
          {"command", "wsb"},
          {"device", "%MW0"},
          {"count", 2},
          {"values", {"0001", "00ff"}}},
         true,
         "\x05"
         "01wSB04%MW002000100FF\x04"
         "E2"},
        {{{"stationNo", 1}, {"command", "monitorRegister"}, {"regNo", 3}},
         true,
         "\x05"
         "01x03RSS00\x04"
         "9D"},
        {{{"stationNo", 1}, {"command", "monitorRegister"}, {"regNo", 3}, {"registerMode", "rsb"}},
         true,
         "\x05"
         "01x03RSB0001\x04"
         "ED"},
        {{{"stationNo", 1}, {"command", "monitorExecute"}, {"regNo", 5}},
         true,
         "\x05"
         "01y05\x04"
         "48"},
    };
    const FormCase plain[] = {
        {{{"stationNo", 32}, {"command", "rss"}, {"devices", {"%MW100"}}},
         false,
         "\x05"
         "20RSS0106%MW100\x04"},
        {{{"stationNo", 1},
          {"command", "monitorRegister"},
          {"regNo", 5},
          {"registerMode", "rsb"},
          {"device", "%MW0"},
          {"count", 3}},
         false,
         "\x05"
         "01X05RSB04%MW003\x04"},
        {{{"stationNo", 1},
          {"command", "monitorRegister"},
          {"regNo", 3},
          {"registerMode", "rss"},
          {"devices", {"%MW0"}}},
         false,
         "\x05"
         "01X03RSS0104%MW0\x04"},
        // the array form of the record, trailing fields left out
        {json::array({255, "monitorExecute", nullptr, nullptr, nullptr, nullptr, 16}), false,
         "\x05"
         "FFY10\x04"},
    };
    for (bool bcc : {true, false}) {
        open(bcc);
        // Set before any request so every form gets the same NAK, whose code shows the reply was
        // parsed.
        refuse_all_ = true;
        int sent = 0;
        for (const auto& c :
             bcc ? std::span<const FormCase>(cases) : std::span<const FormCase>(plain)) {
            auto r = request(c.request);
            ASSERT_TRUE(r) << c.request.dump() << ": " << r.error();
            EXPECT_EQ((*r)["nakCode"], "1132") << c.request.dump();
            EXPECT_EQ((*r)["txHex"], hex_of(frame(c.wire))) << c.request.dump();
            // The peer's count grows by exactly one per call, so no request is repeated.
            ASSERT_EQ(peer_->requests().size(), static_cast<std::size_t>(++sent));
            EXPECT_EQ(peer_->requests().back(), frame(c.wire)) << c.request.dump();
        }
        TearDown();
    }
}

// Each reply answers a plain RSS of %MW0. A good reply yields its values with hex case kept, and a
// NAK yields its code with values null. A reply that differs from the request in station, letter,
// type, block count or data length, or is malformed, fails the call with a protocol error.
TEST_F(CnetMasterTest, Replies) {
    struct Case {
        std::string_view reply;
        std::string values;  // the values key, or the command's error
        std::string nak;
        std::vector<std::string> log;  // after tx and rx
    } cases[] = {
        {"\x06"
         "01RSS01"
         "0200FF\x03",
         R"(["00FF"])",
         "null",
         {}},
        {"\x06"
         "01RSS01"
         "0200ff\x03",
         R"(["00ff"])",
         "null",
         {}},
        {"\x15"
         "01R1132\x03",
         "null",
         R"("1132")",
         {"error NAK 1132: 디바이스 타입 오류"}},
        {"\x15"
         "01RSS1132\x03",
         "null",
         R"("1132")",
         {"error NAK 1132: 디바이스 타입 오류"}},
        {"\x15"
         "01R9999\x03",
         "null",
         R"("9999")",
         {"error NAK 9999: 알 수 없는 오류 (코드 9999)"}},
        // Replies that do not answer the request are logged and fail it.
        {"\x06"
         "01RSB01"
         "04000A0B0C\x03",
         "프로토콜 오류: 응답의 명령 타입이 요청과 다릅니다 (수신 SB, 요청 SS)",
         "",
         {"error 응답의 명령 타입이 요청과 다릅니다 (수신 SB, 요청 SS)"}},
        {"\x06"
         "01RSS00\x03",
         "프로토콜 오류: 응답의 블록 수가 요청과 다릅니다 (수신 0, 요청 1)",
         "",
         {"error 응답의 블록 수가 요청과 다릅니다 (수신 0, 요청 1)"}},
        {"\x06"
         "01W\x03",
         "프로토콜 오류: 응답의 명령어가 요청과 다릅니다 (수신 W, 요청 R)",
         "",
         {"error 응답의 명령어가 요청과 다릅니다 (수신 W, 요청 R)"}},
        {"\x06"
         "02RSS01"
         "021234\x03",
         "프로토콜 오류: 응답의 국번이 요청과 다릅니다 (수신 02, 요청 01)",
         "",
         {"error 응답의 국번이 요청과 다릅니다 (수신 02, 요청 01)"}},
        {"\x06"
         "01RSS01"
         "0112\x03",
         "프로토콜 오류: 응답 블록 1의 데이터 길이가 디바이스 크기와 다릅니다 (수신 1 바이트, 기대 2 바이트)",
         "",
         {"error 응답 블록 1의 데이터 길이가 디바이스 크기와 다릅니다 (수신 1 바이트, 기대 2 바이트)"}},
        {"\x15"
         "01RSS11\x03",
         "프로토콜 오류: NAK 형식 오류",
         "",
         {"error NAK 형식 오류"}},
        {"\x06"
         "01RSS0102ABCD",
         "프로토콜 오류: ETX 를 찾을 수 없습니다",
         "",
         {"error ETX 를 찾을 수 없습니다"}},
        {"\x06"
         "01",
         "프로토콜 오류: 프레임이 너무 짧습니다 (3 바이트)",
         "",
         {"error 프레임이 너무 짧습니다 (3 바이트)"}},
        {"\x15"
         "01R113",
         "프로토콜 오류: 프레임이 너무 짧습니다 (7 바이트)",
         "",
         {"error 프레임이 너무 짧습니다 (7 바이트)"}},
        {"\x02"
         "01R\x03",
         "프로토콜 오류: 예상치 못한 헤더 바이트 0x02",
         "",
         {"error 예상치 못한 헤더 바이트 0x02"}},
        {"\x06"
         "G1W\x03",
         "프로토콜 오류: 응답 형식 오류",
         "",
         {"error 응답 형식 오류"}},
        {"\x06"
         "01RSS01"
         "02\x03",
         "프로토콜 오류: 응답 형식 오류",
         "",
         {"error 응답 형식 오류"}},
        {"\x06"
         "01\x03",
         "프로토콜 오류: 응답 형식 오류",
         "",
         {"error 응답 형식 오류"}},
    };
    open(false);
    for (const auto& c : cases) {
        answer_with(c.reply);
        app_->clear();
        auto r = request({{"stationNo", 1}, {"command", "rss"}, {"devices", {"%MW0"}}});
        // Success is compared by its values key and failure by its message, so one column covers
        // both.
        const std::string got = r ? (*r)["values"].dump() : r.error();
        EXPECT_EQ(got, c.values) << hex_of(frame(c.reply));
        if (r) {
            EXPECT_EQ((*r)["nakCode"].dump(), c.nak);
            EXPECT_EQ((*r)["rxHex"], hex_of(frame(c.reply)));
            EXPECT_GE((*r)["elapsedMs"].get<double>(), 0.0);
        }
        auto lines = comm_log_lines(*app_);
        ASSERT_GE(lines.size(), 2u);
        // The tx line is fixed because every case sends the same request, and the rx line holds
        // the reply even when it is refused.
        EXPECT_EQ(lines[0], "tx " + hex_of(frame("\x05"
                                                 "01RSS0104%MW0\x04")));
        EXPECT_EQ(lines[1], "rx " + hex_of(frame(c.reply)));
        // Lines after tx and rx hold the error a reply caused: a NAK adds one naming its code, a
        // protocol fault adds one with its reason, and a good reply adds none.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.log)
            << hex_of(frame(c.reply));
    }
}

// The peer sends extra bytes in the same write. The reply stops after the BCC when BCC is on, or
// right at ETX when it is off, so TRAILING in the first case and 77 in the second stay out of
// rxHex.
TEST_F(CnetMasterTest, ReplyEndsAtItsTerminator) {
    struct Case {
        bool bcc;
        std::string_view sent;  // by the peer in one write
        std::string_view reply;
    } cases[] = {
        {true,
         "\x06"
         "01wSS\x03"
         "87"
         "TRAILING",
         "\x06"
         "01wSS\x03"
         "87"},
        {false,
         "\x06"
         "01WSS\x03"
         "77",
         "\x06"
         "01WSS\x03"},
    };
    for (const auto& c : cases) {
        open(c.bcc);
        answer_with(c.sent);
        auto r = request(
            {{"stationNo", 1}, {"command", "wss"}, {"devices", {"%MW0"}}, {"values", {"0001"}}});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ((*r)["rxHex"], hex_of(frame(c.reply)));
        TearDown();
    }
}

// With an empty answer the peer stays silent. After the 150 ms timeout the log holds one tx line
// and the error, so the request is not sent again.
TEST_F(CnetMasterTest, SilentPeerTimesOutWithoutRetry) {
    open(false, 150);
    answer_with("");
    auto r = request({{"stationNo", 1}, {"command", "monitorExecute"}, {"regNo", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "응답 시간이 초과되었습니다");
    EXPECT_EQ(comm_log_lines(*app_),
              (std::vector<std::string>{"tx " + hex_of(frame("\x05"
                                                             "01Y01\x04")),
                                        "error 응답 시간이 초과되었습니다"}));
}

// Requests missing a field their command needs are refused before framing, with the command and
// the field named. A missing stationNo is refused earlier, as an invalid argument.
TEST_F(CnetMasterTest, RefusedRequestsSendNothing) {
    open(false);
    struct Case {
        json request;
        std::string error;
    } cases[] = {
        {{{"stationNo", 1}, {"command", "rss"}, {"devices", json::array()}},
         "잘못된 요청: rss: devices 가 필요합니다"},
        {{{"stationNo", 1}, {"command", "rss"}, {"devices", nullptr}},
         "잘못된 요청: rss: devices 가 필요합니다"},
        {{{"stationNo", 1}, {"command", "rsb"}, {"device", "%MW0"}},
         "잘못된 요청: rsb: count 가 필요합니다"},
        {{{"stationNo", 1}, {"command", "rsb"}}, "잘못된 요청: rsb: device 가 필요합니다"},
        {{{"stationNo", 1}, {"command", "wss"}, {"devices", {"%MW0"}}},
         "잘못된 요청: wss: values 가 필요합니다"},
        {{{"stationNo", 1}, {"command", "wsb"}, {"device", "%MW0"}, {"count", 1}},
         "잘못된 요청: wsb: values 가 필요합니다"},
        {{{"stationNo", 1}, {"command", "monitorRegister"}},
         "잘못된 요청: monitorRegister: regNo 가 필요합니다"},
        {{{"stationNo", 1}, {"command", "monitorExecute"}},
         "잘못된 요청: monitorExecute: regNo 가 필요합니다"},
        {{{"command", "rss"}},
         "invalid args `request` for command `cnet_request`: missing field `stationNo`"},
    };
    for (const auto& c : cases) {
        auto r = request(c.request);
        ASSERT_FALSE(r) << c.request.dump();
        EXPECT_EQ(r.error(), c.error);
    }
    // Count fields are two characters wide: 256 devices cannot be framed.
    auto many = request(
        {{"stationNo", 1}, {"command", "rss"}, {"devices", std::vector<std::string>(256, "%MW0")}});
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().rfind("잘못된 요청: ", 0), 0u) << many.error();
    // Command names are case-sensitive: RSS is not a known command, so argument parsing refuses
    // it.
    auto unknown = request({{"stationNo", 1}, {"command", "RSS"}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().rfind("invalid args `request` for command `cnet_request`: ", 0), 0u);

    // None of the refused requests reached the log or the wire.
    EXPECT_TRUE(comm_log(*app_).empty());
    EXPECT_TRUE(peer_->requests().empty());
}

// A Modbus call on the Cnet session and a Cnet call on a Modbus TCP session are both refused with
// a kind mismatch, and a call on an unknown id is refused too.
TEST_F(CnetMasterTest, ProtocolsDoNotMix) {
    open(false);
    EXPECT_EQ(
        call_modbus(app_, manager_, kId, {{"unitId", 1}, {"function", 3}, {"address", 0}}).error(),
        "세션 종류가 요청과 일치하지 않습니다");
    // The TCP peer never answers; it only has to accept the connection so that the Modbus session
    // can open.
    ScriptedTcpPeer tcp([](const Bytes&, int) { return PeerAnswer{}; });
    ASSERT_TRUE(open_session(manager_, app_, "modbus_tcp",
                             ModbusTcpClient{"127.0.0.1", static_cast<std::uint16_t>(tcp.port()),
                                             100, TcpFraming::Mbap}));
    EXPECT_EQ(call_cnet(app_, manager_, "modbus_tcp",
                        {{"stationNo", 1}, {"command", "monitorExecute"}, {"regNo", 1}})
                  .error(),
              "세션 종류가 요청과 일치하지 않습니다");
    // An id with no open session is refused, and the message names that id.
    EXPECT_EQ(call_cnet(app_, manager_, "nope", {{"stationNo", 1}, {"command", "rss"}}).error(),
              "세션이 연결되어 있지 않습니다: nope");
    close_session(manager_, "modbus_tcp");
}

}  // namespace
