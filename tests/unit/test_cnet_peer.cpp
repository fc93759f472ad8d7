// Our Cnet master and slave against a Cnet peer written from the manuals'
// frame layouts, independent of our codec (tests/peers/cnet_peer.py), on a
// socat pseudo-terminal pair: the peer as a PLC for our master, and as a
// master for our slave.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "master_fixture.h"
#include "process.h"
#include "session/session_manager.h"

using namespace ostrada;
using namespace ostrada::test;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Session name under which each fixture opens, calls and closes its Cnet session in the manager.
const std::string kId = "ls_cnet";
// The peer script is found from the source tree, so the tests do not depend on the directory they
// run from.
const std::string kPeer = std::string(OSTRADA_SOURCE_DIR) + "/tests/peers/cnet_peer.py";

// Sum of the bytes modulo 256 as two upper-case hex digits, the check both sides of the link use.
// For example, 'A' (0x41) and 'B' (0x42) sum to 0x83 and give "83". Masking with 0xFF keeps the
// text to two digits, which fit the three-character buffer with the terminator.
std::string bcc_of(std::string_view bytes) {
    unsigned sum = 0;
    for (unsigned char c : bytes) sum += c;
    char t[3];
    std::snprintf(t, sizeof t, "%02X", sum & 0xFF);
    return t;
}

// Hex of raw text, the form in which control bytes such as ENQ and ETX travel on the peer's line
// protocol in both directions.
std::string hex_text(std::string_view bytes) {
    return hex_of(Bytes(bytes.begin(), bytes.end()));
}

// Python runs with -u, so it does not buffer its output and each status line reaches us at once. A
// missing "ready" within ten seconds is recorded as a failure, but the child is still returned so
// that TearDown can stop it.
Child start_peer(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3", "-u", kPeer};
    argv.insert(argv.end(), args.begin(), args.end());
    Child peer = Child::spawn(argv);
    auto ready = peer.read_line(10s);
    EXPECT_EQ(ready.value_or("(nothing)"), "ready");
    return peer;
}

// Our master, station 0x20 in every request, against the peer as a PLC of
// station 0x20.
class CnetMasterAgainstPeer : public ::testing::TestWithParam<bool> {
  protected:
    // The peer starts on the second end of the pty pair before our master opens the first. "32" is
    // the station in decimal, which is 0x20, the station call() puts in every request by default.
    void SetUp() override {
        ASSERT_TRUE(pty_.ok());
        peer_ = start_peer({"device", pty_.b(), "32"});
        auto opened = open_session(manager_, app_, kId,
                                   CnetMaster{test_serial(pty_.a()), 1000, bcc()});
        ASSERT_TRUE(opened) << opened.error().display();
    }
    // The session is closed before the peer is stopped, the reverse of SetUp.
    void TearDown() override {
        close_session(manager_, kId);
        peer_.stop();
    }
    // The test parameter. When true, every case runs with the BCC on, which also turns the command
    // letters to lower case.
    bool bcc() const { return GetParam(); }

    // The next reply of the peer, changed as the line says.
    void next(const std::string& line) {
        ASSERT_TRUE(peer_.write(line + "\n"));
        ASSERT_EQ(peer_.read_line(5s).value_or("(nothing)"), "ok") << line;
    }
    // The request's answer as one line: values and NAK code, or the error.
    std::string call(json request) {
        request["stationNo"] = request.value("stationNo", 0x20);
        app_->clear();
        auto r = call_cnet(app_, manager_, kId, request);
        // What the peer received, so that its lines stay in step.
        last_rx_ = peer_.read_line(5s).value_or("(nothing)");
        // An error becomes its text. A reply is shown through nlohmann dumps, so a missing value
        // list or NAK code reads "null" and strings keep their quotes.
        if (!r) return r.error();
        return "values " + (*r)["values"].dump() + " nak " + (*r)["nakCode"].dump();
    }

    // ok() is checked in SetUp before either end of the pair is used.
    PtyPair pty_;
    Child peer_;
    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    SessionManager manager_;
    // The peer's last "rx" line, hex of the bytes it received, kept for the frame check after the
    // command table.
    std::string last_rx_;
};

TEST_P(CnetMasterAgainstPeer, EveryCommand) {
    // The cases share the peer's memory and run in order, so each read sees the writes before it.
    // Byte block 11 22 at %MB40 reads back with count 3 as "112200", because the third byte was
    // never written. %MW20 covers bytes 40 and 41 and reads "2211", with the byte at the lower
    // address as the low half. Monitor 31 registers a two-word block and executes to one joined
    // value. Monitor 0 registers single devices and returns one value per device, in the order
    // they were registered.
    const std::pair<json, std::string> cases[] = {
        {{{"command", "wss"}, {"devices", {"%MW10", "%MW11"}}, {"values", {"1234", "00ff"}}},
         "values null nak null"},
        {{{"command", "rss"}, {"devices", {"%MW10", "%mw11"}}}, R"(values ["1234","00FF"] nak null)"},
        {{{"command", "wsb"}, {"device", "%MB40"}, {"count", 2}, {"values", {"11", "22"}}},
         "values null nak null"},
        // A byte block counts bytes; rSS of each byte reads the same bytes.
        {{{"command", "rsb"}, {"device", "%MB40"}, {"count", 3}}, R"(values ["112200"] nak null)"},
        {{{"command", "rss"}, {"devices", {"%MB40", "%MB41"}}}, R"(values ["11","22"] nak null)"},
        {{{"command", "rsb"}, {"device", "%MW20"}, {"count", 1}}, R"(values ["2211"] nak null)"},
        {{{"command", "wsb"}, {"device", "%MD0"}, {"count", 2}, {"values", {"12345678", "9abcdef0"}}},
         "values null nak null"},
        {{{"command", "rsb"}, {"device", "%MD0"}, {"count", 2}},
         R"(values ["123456789ABCDEF0"] nak null)"},
        {{{"command", "wss"}, {"devices", {"%MX33"}}, {"values", {"01"}}}, "values null nak null"},
        {{{"command", "rss"}, {"devices", {"%MX33", "%MX32"}}}, R"(values ["01","00"] nak null)"},
        {{{"command", "monitorRegister"},
          {"regNo", 31},
          {"registerMode", "rsb"},
          {"device", "%MW10"},
          {"count", 2}},
         "values null nak null"},
        {{{"command", "monitorExecute"}, {"regNo", 31}}, R"(values ["123400FF"] nak null)"},
        {{{"command", "monitorRegister"}, {"regNo", 0}, {"devices", {"%MW11", "%MW10"}}},
         "values null nak null"},
        {{{"command", "monitorExecute"}, {"regNo", 0}}, R"(values ["00FF","1234"] nak null)"},
        // The peer's own NAKs: full layout, the code before the ETX.
        {{{"command", "monitorExecute"}, {"regNo", 5}}, R"(values null nak "0090")"},
        {{{"command", "rss"}, {"devices", {"%MK10"}}}, R"(values null nak "0007")"},
        {{{"command", "rsb"}, {"device", "%MW0"}, {"count", 61}}, R"(values null nak "1232")"},
    };
    // Each request's dump is printed on a mismatch to name the failing case.
    for (const auto& [request, result] : cases) EXPECT_EQ(call(request), result) << request.dump();
    // The inner read of a registration is upper case, whatever the BCC.
    call({{"command", "monitorRegister"}, {"regNo", 1}, {"devices", {"%MW10"}}});
    // The frame the peer must have received: ENQ, station "20", the register letter (x with the
    // BCC, X without), monitor number 01, then the inner RSS read of one block, the name length
    // 05, "%MW10" and EOT.
    const std::string x = std::string("\x05") + "20" + (bcc() ? "x" : "X") + "01RSS0105%MW10\x04";
    // The peer reports hex of what it received. With the BCC on, the two BCC characters over the
    // whole frame follow it, hex-encoded in turn.
    EXPECT_EQ(last_rx_, "rx " + hex_text(x) + (bcc() ? hex_text(bcc_of(x)) : ""));

    // A registered block read executes with the reply with or without its block count.
    next("fault yplain");
    // Monitor 31 is still registered from the table above, so the peer's reply without the block
    // count must give the same joined value.
    EXPECT_EQ(call({{"command", "monitorExecute"}, {"regNo", 31}}), R"(values ["123400FF"] nak null)");
    // The short NAK layout, letter and code only, is used for the next reply.
    next("nakshort 1132");
    EXPECT_EQ(call({{"command", "rss"}, {"devices", {"%MW10"}}}), R"(values null nak "1132")");
    next("nak 7132");
    EXPECT_EQ(call({{"command", "wsb"}, {"device", "%MW10"}, {"count", 1}, {"values", {"0001"}}}),
              R"(values null nak "7132")");
    // The NAK code also reaches the communication log, with the text the NAK table gives for 7132.
    EXPECT_EQ(comm_log_lines(*app_).back(), "error NAK 7132: 요청 영역 범위 초과");
}

// The manuals' examples, byte for byte, as a PLC sends them.
TEST_P(CnetMasterAgainstPeer, ManualExamples) {
    // One manual reply per case, written without the BCC so that one table serves both parameters.
    struct Case {
        json request;
        std::string reply;  // through the ETX; the BCC is added when it is on
        std::string result;
    } cases[] = {
        {{{"command", "rss"}, {"devices", {"%MW100"}}},
         "\x06"
         "20RSS01021234\x03",
         R"(values ["1234"] nak null)"},
        {{{"command", "rss"}, {"devices", {"%MW100"}}},
         "\x15"
         "20RSS1132\x03",
         R"(values null nak "1132")"},
        {{{"stationNo", 10}, {"command", "rsb"}, {"device", "%MD00"}, {"count", 2}},
         "\x06"
         "0ARSB0108123456789ABCDEF0\x03",
         R"(values ["123456789ABCDEF0"] nak null)"},
        {{{"stationNo", 1}, {"command", "monitorExecute"}, {"regNo", 1}},
         "\x15"
         "01Y010090\x03",
         R"(values null nak "0090")"},
        {{{"stationNo", 1}, {"command", "monitorExecute"}, {"regNo", 1}},
         "\x06"
         "01Y0104"
         "04D2"
         "2EEF\x03",
         R"(values ["04D22EEF"] nak null)"},
    };
    for (auto& c : cases) {
        std::string reply = c.reply;
        // Index 3 is the command letter, after the header and the two station characters. Setting
        // bit 0x20 lowers it, so 'R' (0x52) becomes 'r' (0x72), which is how a reply shows it
        // carries a BCC. The BCC is computed after this change, over the header, the text and the
        // ETX.
        if (bcc()) {
            reply[3] = static_cast<char>(reply[3] | 0x20);
            reply += bcc_of(reply);
        }
        // Sent as hex with "raw" so that the peer replays these bytes as they are, in place of its
        // own reply.
        next("raw " + hex_text(reply));
        EXPECT_EQ(call(c.request), c.result) << c.request.dump();
    }
}

// Replies that do not answer the request fail it, logged "rx" then "error".
TEST_P(CnetMasterAgainstPeer, RepliesThatDoNotAnswer) {
    // One word read, reused by most cases below.
    const json read = {{"command", "rss"}, {"devices", {"%MW10"}}};
    // The request letter that the error texts name, lower case when the BCC is on.
    const std::string r = bcc() ? "r" : "R";
    struct Case {
        std::string fault;
        json request;
        std::string error;
    } cases[] = {
        {"fault station", read, "응답의 국번이 요청과 다릅니다 (수신 21, 요청 20)"},
        {"fault letter", read, "응답의 명령어가 요청과 다릅니다 (수신 " + std::string(bcc() ? "w" : "W") + ", 요청 " + r + ")"},
        {"fault type", read, "응답의 명령 타입이 요청과 다릅니다 (수신 SB, 요청 SS)"},
        {"fault blocks", read, "응답의 블록 수가 요청과 다릅니다 (수신 2, 요청 1)"},
        {"fault length", read,
         "응답 블록 1의 데이터 길이가 디바이스 크기와 다릅니다 (수신 3 바이트, 기대 2 바이트)"},
        {"fault length", {{"command", "rsb"}, {"device", "%MB10"}, {"count", 4}},
         "응답 블록 1의 데이터 길이가 디바이스 크기와 다릅니다 (수신 5 바이트, 기대 4 바이트)"},
        {"fault type", {{"command", "wsb"}, {"device", "%MW0"}, {"count", 1}, {"values", {"0001"}}},
         "응답의 명령 타입이 요청과 다릅니다 (수신 SS, 요청 SB)"},
        {"fault type", {{"command", "monitorRegister"}, {"regNo", 3}, {"devices", {"%MW0"}}},
         "응답의 모니터 번호가 요청과 다릅니다 (수신 04, 요청 03)"},
        {"fault type", {{"command", "monitorExecute"}, {"regNo", 9}},
         "응답의 모니터 번호가 요청과 다릅니다 (수신 0A, 요청 09)"},
        // A NAK is checked the same way.
        {"fault station", {{"command", "rss"}, {"devices", {"%MK10"}}},
         "응답의 국번이 요청과 다릅니다 (수신 21, 요청 20)"},
        {"fault type", {{"command", "rss"}, {"devices", {"%MK10"}}},
         "응답의 명령 타입이 요청과 다릅니다 (수신 SB, 요청 SS)"},
    };
    // Each fault makes the peer spoil one field of its next reply. It sends station 21 in place of
    // 20, the letter W, type SB, two blocks, or one byte more data than the device holds: 3 bytes
    // for a word, 5 for a four-byte block. For monitor commands, "fault type" shows as a monitor
    // number one higher.
    for (const auto& c : cases) {
        next(c.fault);
        EXPECT_EQ(call(c.request), "프로토콜 오류: " + c.error) << c.fault << " " << c.request.dump();
        auto lines = comm_log_lines(*app_);
        // Exactly three log lines per failed call. The received frame is the second, logged before
        // the error text.
        ASSERT_EQ(lines.size(), 3u) << c.fault;
        EXPECT_EQ(lines[1].rfind("rx ", 0), 0u);
        EXPECT_EQ(lines[2], "error " + c.error);
    }
    // The BCC faults exist only when a BCC is sent.
    if (!bcc()) return;
    // The peer's BCC is off by one: the text names both.
    std::string ack = "\x06"
                      "20rSS01020000\x03";
    const std::string good = bcc_of(ack);
    char bad[3];
    // The peer sends the right BCC plus one, wrapped to a byte, so a good "FF" becomes "00".
    std::snprintf(bad, sizeof bad, "%02X", (std::stoi(good, nullptr, 16) + 1) & 0xFF);
    next("fault bcc");
    EXPECT_EQ(call({{"command", "rss"}, {"devices", {"%MW500"}}}),
              "프로토콜 오류: BCC 오류 (수신 " + std::string(bad) + ", 계산 " + good + ")");
    // The next reply has its BCC characters left out entirely.
    next("fault nobcc");
    EXPECT_EQ(call({{"command", "rss"}, {"devices", {"%MW500"}}}),
              "프로토콜 오류: BCC 를 찾을 수 없습니다");
    // Nothing is left over for the next request.
    EXPECT_EQ(call({{"command", "rss"}, {"devices", {"%MW500"}}}), R"(values ["0000"] nak null)");
}

// Runs every test of the fixture twice, suffixed On and Off by the BCC setting.
INSTANTIATE_TEST_SUITE_P(Bcc, CnetMasterAgainstPeer, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// Our slave, station 0x20, against the peer as a master.
class CnetSlaveAgainstPeer : public ::testing::Test {
  protected:
    // Here our slave is opened before the peer starts. The peer is given no station, because each
    // frame passed to send() carries its own.
    void SetUp() override {
        ASSERT_TRUE(pty_.ok());
        auto opened = open_session(manager_, app_, kId, CnetSlave{test_serial(pty_.a()), 0x20, false});
        ASSERT_TRUE(opened) << opened.error().display();
        peer_ = start_peer({"master", pty_.b()});
    }
    // Stopped in the opposite order to SetUp.
    void TearDown() override {
        peer_.stop();
        close_session(manager_, kId);
    }
    // The peer frames the text as a request and reports our slave's answer as one line, or "reply
    // none" when nothing came back.
    std::string send(const std::string& text) {
        EXPECT_TRUE(peer_.write("send " + text + "\n"));
        return peer_.read_line(5s).value_or("(nothing)");
    }

    PtyPair pty_;
    Child peer_;
    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    SessionManager manager_;
};

TEST_F(CnetSlaveAgainstPeer, EveryCommandWithAndWithoutBcc) {
    // The letter's case picks the BCC: upper-case requests get replies without one, and lower-case
    // requests get a checked one. The cases build on each other's writes. %MX33 and %MX34 set bits
    // 1 and 2 of word 2, which therefore reads 0006. %MW20, over bytes 40 to 43 written as 11 22
    // 33, reads 2211 and 0033, with the byte at the lower address as the low half.
    const std::pair<const char*, const char*> cases[] = {
        {"20WSS0105%MW101234", "<ACK>20WSS<ETX> bcc=none"},
        {"20wSS0105%MW11ABCD", "<ACK>20wSS<ETX> bcc=ok"},
        {"20RSS0205%MW1005%MW11", "<ACK>20RSS0202123402ABCD<ETX> bcc=none"},
        {"20rSS0105%MW10", "<ACK>20rSS01021234<ETX> bcc=ok"},
        {"20RSB05%MW1002", "<ACK>20RSB01041234ABCD<ETX> bcc=none"},
        {"20rSB05%MW1002", "<ACK>20rSB01041234ABCD<ETX> bcc=ok"},
        {"20WSB05%MD3001AABBCCDD", "<ACK>20WSB<ETX> bcc=none"},
        {"20rSB05%MD3001", "<ACK>20rSB0104AABBCCDD<ETX> bcc=ok"},
        // Byte blocks are bytes, read back the same through rSS and as words.
        {"20wSB05%MB4003112233", "<ACK>20wSB<ETX> bcc=ok"},
        {"20RSB05%MB4004", "<ACK>20RSB010411223300<ETX> bcc=none"},
        {"20rSS0305%MB4005%MB4105%MB42", "<ACK>20rSS03011101220133<ETX> bcc=ok"},
        {"20RSB05%MW2002", "<ACK>20RSB010422110033<ETX> bcc=none"},
        {"20WSS0205%MX330105%mx3401", "<ACK>20WSS<ETX> bcc=none"},
        {"20RSS0105%MW02", "<ACK>20RSS01020006<ETX> bcc=none"},
        // Monitors are not kept; each is refused as a PLC refuses it.
        {"20X01RSB05%MW1001", "<NAK>20X010090<ETX> bcc=none"},
        {"20x1FRSS0105%MW10", "<NAK>20x1F0090<ETX> bcc=ok"},
        {"20X20RSS0105%MW10", "<NAK>20X200290<ETX> bcc=none"},
        {"20y01", "<NAK>20y010090<ETX> bcc=ok"},
        {"20Y20", "<NAK>20Y200190<ETX> bcc=none"},
        // Another station's request is not answered.
        {"21RSS0105%MW10", "reply none"},
        {"1FrSS0105%MW10", "reply none"},
    };
    for (const auto& [request, reply] : cases) {
        // The expected line gets the "reply " prefix, except for the no-answer marker, which the
        // peer prints as it is.
        const std::string want = std::string(reply) == "reply none" ? reply : "reply " + std::string(reply);
        EXPECT_EQ(send(request), want) << request;
    }
}

TEST_F(CnetSlaveAgainstPeer, NakTable) {
    // Seventeen blocks, hex 11 in the block count, one more than the maximum of 16, must give NAK
    // 0003.
    std::string seventeen = "20RSS11";
    for (int i = 0; i < 17; ++i) seventeen += "05%MW10";
    const std::pair<std::string, const char*> cases[] = {
        {seventeen, "<NAK>20RSS0003<ETX> bcc=none"},
        {"20rSS0111%MW00000000000010", "<NAK>20rSS0004<ETX> bcc=ok"},
        {"20RSS0105%MK10", "<NAK>20RSS0007<ETX> bcc=none"},
        {"20RSS0105$MW10", "<NAK>20RSS0007<ETX> bcc=none"},
        {"20RSS0105%MW^&", "<NAK>20RSS0007<ETX> bcc=none"},
        {"20rSB05%MW10%4", "<NAK>20rSB0007<ETX> bcc=ok"},
        {"20RSB05%MW10%4", "<NAK>20RSB0007<ETX> bcc=none"},
        {"20WSS0106%MX41011", "<NAK>20WSS0011<ETX> bcc=none"},
        {"20RSS0106%MX410", "<ACK>20RSS010100<ETX> bcc=none"},  // nothing stored
        {"20RSB04%MX001", "<NAK>20RSB1132<ETX> bcc=none"},
        {"20RSB04%MW03D", "<NAK>20RSB1232<ETX> bcc=none"},
        {"20rSS0105%MW10000", "<NAK>20rSS1234<ETX> bcc=ok"},
        {"20RSS0205%MW1005%MB10", "<NAK>20RSS1332<ETX> bcc=none"},
        {"20wSS0105%MW10AA%5", "<NAK>20wSS1432<ETX> bcc=ok"},
        {"20RSS0108%MWFFFFF", "<NAK>20RSS7132<ETX> bcc=none"},
        {"20RSS0108%MW70000", "<NAK>20RSS7132<ETX> bcc=none"},
        {"20rSB08%MW6550028", "<NAK>20rSB7132<ETX> bcc=ok"},
        {"20Q", "<NAK>20Q0007<ETX> bcc=none"},
    };
    // Each refusal keeps the request's letter and type before the four-character code. The %MX410
    // read shows that the refused write of 11 to it stored nothing.
    for (const auto& [request, reply] : cases) EXPECT_EQ(send(request), "reply " + std::string(reply)) << request;
}

}  // namespace
