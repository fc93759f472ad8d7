// The master's side of a Cnet request: the checks of a request record, the
// frame it sends, and the decoding of ACK and NAK replies with every error.
#include <gtest/gtest.h>

#include <cstdio>

#include "wire/cnet/reply.h"
#include "core/hex.h"

using namespace ostrada;
using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;
using namespace std::string_literals;

namespace {

// The bytes of a text, used for replies and for comparing frames in hex.
Bytes ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Station 1 unless the edit changes it. The edit runs last, so a test can set any field. auto&&
// makes this a template that takes any lambda.
CnetRequest req(CnetCommand command, auto&& edit) {
    CnetRequest r;
    r.stationNo = 1;
    r.command = command;
    edit(r);
    return r;
}

// The frame in hex, or the error text when the request fails its checks. The BCC is off unless
// asked for.
std::string frame_or_error(const CnetRequest& r, bool bcc = false) {
    auto f = cnet_request_frame(r, bcc);
    return f ? to_hex(f.value()) : f.error();
}

// The text with the two BCC characters of its bytes after it.
std::string with_bcc(std::string text) {
    // For example, ACK, "01rSS01021234" and ETX sum to 783, which is 0x30F, so "0F" is appended,
    // the value the decoding table's BCC errors report as computed.
    unsigned sum = 0;
    for (unsigned char c : text) sum += c;
    char t[3];
    std::snprintf(t, sizeof t, "%02X", sum & 0xFF);
    return text + t;
}

// A decoded reply or the error text, as one line.
std::string decoded(std::string_view reply, const CnetExpectedReply& expected) {
    auto r = decode_cnet_reply(ascii(reply), expected);
    if (!r) return "error: " + cnet_error_text(r.error());
    std::string out = "values";
    if (!r->values)
        out += " null";
    else
        for (const auto& v : *r->values) out += " [" + v + "]";
    out += ", nak " + r->nakCode.value_or("null");
    return out;
}

// What a reply to this request of station 1 must be.
CnetExpectedReply expect(CnetCommand command, auto&& edit, bool bcc = false) {
    return cnet_expected_reply(req(command, edit), bcc);
}

}  // namespace

// The presence checks run in a fixed order: device before count, and count before values. An empty
// device list counts as missing, while an empty value list does not. Range checks, such as a count
// above 255, come only after every presence check passes.
TEST(CnetRequestFrame, ChecksInOrder) {
    using C = CnetCommand;
    // An edit that leaves the request as req() builds it.
    const auto none = [](CnetRequest&) {};
    struct Case {
        CnetRequest r;
        const char* text;
    } cases[] = {
        {req(C::Rss, none), "rss: devices 가 필요합니다"},
        {req(C::Rss, [](auto& r) { r.devices = Texts{}; }), "rss: devices 가 필요합니다"},
        {req(C::Rsb, none), "rsb: device 가 필요합니다"},
        {req(C::Rsb, [](auto& r) { r.device = "%MW0"; }), "rsb: count 가 필요합니다"},
        {req(C::Rsb, [](auto& r) { r.count = 1; }), "rsb: device 가 필요합니다"},
        {req(C::Wss, [](auto& r) { r.values = Texts{"01"}; }), "wss: devices 가 필요합니다"},
        {req(C::Wss, [](auto& r) { r.devices = Texts{"%MW0"}; }), "wss: values 가 필요합니다"},
        {req(C::Wsb, [](auto& r) { r.count = 1, r.values = Texts{}; }),
         "wsb: device 가 필요합니다"},
        {req(C::Wsb, [](auto& r) { r.device = "%MW0", r.values = Texts{}; }),
         "wsb: count 가 필요합니다"},
        {req(C::Wsb, [](auto& r) { r.device = "%MW0", r.count = 1; }), "wsb: values 가 필요합니다"},
        {req(C::MonitorRegister, [](auto& r) { r.devices = Texts{"%MW0"}; }),
         "monitorRegister: regNo 가 필요합니다"},
        {req(C::MonitorExecute, none), "monitorExecute: regNo 가 필요합니다"},
        // Past the presence checks, a field that cannot be framed.
        {req(C::Rsb, [](auto& r) { r.device = "%MW0", r.count = 300; }),
         "rsb: count 는 최대 255입니다 (300)"},
    };
    // Each case yields only the text of the first failing check.
    for (const auto& c : cases) EXPECT_EQ(frame_or_error(c.r), c.text);
}

// A frame is ENQ, the station in hex, the letter, the type, the body and EOT. With the BCC on, the
// letter is lower case and two BCC characters follow the EOT.
TEST(CnetRequestFrame, FramesOfEachCommand) {
    using C = CnetCommand;
    struct Case {
        CnetRequest r;
        bool bcc;
        std::string frame;
    } cases[] = {
        {req(C::Rss, [](auto& r) { r.devices = Texts{"%MW100"}; }), false,
         "\x05"
         "01RSS0106%MW100\x04"},
        // An empty device text and an empty value list pass the checks.
        {req(C::Rsb, [](auto& r) { r.device = "", r.count = 2; }), false,
         "\x05"
         "01RSB0002\x04"},
        {req(C::Wss,
             [](auto& r) {
                 r.devices = Texts{"%MW0", "%MW1"}, r.values = Texts{"0001"};
             }),
         false,
         "\x05"
         "01WSS0204%MW00001\x04"},
        {req(C::Wsb, [](auto& r) { r.device = "%MW0", r.count = 1, r.values = Texts{}; }), false,
         "\x05"
         "01WSB04%MW001\x04"},
        // Only a number: the RSS form with no block.
        {req(C::MonitorRegister, [](auto& r) { r.regNo = 3; }), false,
         "\x05"
         "01X03RSS00\x04"},
        // Block mode without a device or count: name length 00, count 01.
        {req(C::MonitorRegister, [](auto& r) { r.regNo = 3, r.registerMode = RegisterMode::Rsb; }),
         false,
         "\x05"
         "01X03RSB0001\x04"},
        {req(C::MonitorRegister,
             [](auto& r) {
                 // In RSS mode the device list is framed and the single device field is ignored.
                 r.regNo = 3, r.registerMode = RegisterMode::Rss, r.devices = Texts{"%MW0"},
                 r.device = "%MW7";
             }),
         false,
         "\x05"
         "01X03RSS0104%MW0\x04"},
        {req(C::MonitorExecute, [](auto& r) { r.regNo = 0x1F; }), false,
         "\x05"
         "01Y1F\x04"},
        {req(C::MonitorExecute, [](auto& r) { r.regNo = 0x1F; }), true,
         "\x05"
         "01y1F\x04"
         "5A"},
    };
    // ENQ, "01y1F" and EOT sum to 346, which is 0x15A, and its low byte gives the "5A" above.
    for (const auto& c : cases) EXPECT_EQ(frame_or_error(c.r, c.bcc), to_hex(ascii(c.frame)));
}

// The order of checks shows in the cases. The BCC comes first, and a non-numeric station fails
// before the header byte is judged. A 7-byte frame is too short, while an 8-byte one without ETX
// fails on the missing ETX.
TEST(CnetReplyDecoding, AckNakAndErrors) {
    using C = CnetCommand;
    const auto rss1 = expect(C::Rss, [](auto& r) { r.devices = Texts{"%MW0"}; });
    const auto rss1_bcc = expect(C::Rss, [](auto& r) { r.devices = Texts{"%MW0"}; }, true);
    // " %mw1", with a leading space and lower case, is still a two-byte word device.
    const auto rss2 = expect(C::Rss, [](auto& r) { r.devices = Texts{"%MW0", " %mw1"}; });
    const auto wss = expect(C::Wss, [](auto& r) { r.devices = Texts{"%MW0"}; });
    const auto wss_bcc = expect(C::Wss, [](auto& r) { r.devices = Texts{"%MW0"}; }, true);
    // A block read of two words expects one block of 4 bytes.
    const auto rsb = expect(C::Rsb, [](auto& r) { r.device = "%MW0", r.count = 2; });
    const auto y5 = expect(C::MonitorExecute, [](auto& r) { r.regNo = 5; });
    // A register reply carries no data, only the monitor number in place of the type.
    const auto x5 = expect(C::MonitorRegister, [](auto& r) { r.regNo = 5; });
    struct Case {
        const CnetExpectedReply& expected;
        std::string reply;
        const char* result;
    } cases[] = {
        {wss, "\x06""01WSS\x03", "values null, nak null"},
        {wss_bcc, with_bcc("\x06""01wSS\x03"), "values null, nak null"},
        {rss2, "\x06""01RSS02""0200FF""021234\x03", "values [00FF] [1234], nak null"},
        {rss1, "\x06""01RSS01""02abcd\x03", "values [abcd], nak null"},  // case kept as received
        {rsb, "\x06""01RSB01""04zz!!0000\x03", "values [zz!!0000], nak null"},  // data not checked
        {rss1, "\x06""01RSS01""020102""junk\x03", "values [0102], nak null"},
        // Only the letter's case tells the BCC; the command is the same.
        {rss1_bcc, with_bcc("\x06""01RSS01""021234\x03"), "values [1234], nak null"},
        {rss1, "\x06""01rSS01""021234\x03""ZZ", "values [1234], nak null"},  // no BCC asked
        {x5, "\x06""01X05\x03", "values null, nak null"},
        {expect(C::MonitorRegister, [](auto& r) { r.regNo = 31; }), "\x06""01X1f\x03",
         "values null, nak null"},  // a number, whatever the digits' case
        // A monitor execute's data, with the block count and without it.
        {y5, "\x06""01Y05""01""02ABCD\x03", "values [ABCD], nak null"},
        {y5, "\x06""01Y05""02""0112""023456\x03", "values [12] [3456], nak null"},
        {y5, "\x06""01Y05""04""04D22EEF\x03", "values [04D22EEF], nak null"},
        {expect(C::MonitorExecute, [](auto& r) { r.regNo = 1; }, true),
         with_bcc("\x06""01y01""04""04D2""2EEF\x03"), "values [04D22EEF], nak null"},
        {y5, "\x06""01Y05""+1""+1AB\x03", "values [AB], nak null"},
        {y5, "\x06""01Y05\x03", "values null, nak null"},
        // NAKs as devices send them: the code is the four characters before the ETX.
        {expect(C::Rss, [](auto& r) { r.stationNo = 0x20, r.devices = Texts{"%MW100"}; }),
         "\x15""20RSS1132\x03", "values null, nak 1132"},
        {rss1_bcc, with_bcc("\x15""01rSS1132\x03"), "values null, nak 1132"},
        {expect(C::MonitorExecute, [](auto& r) { r.regNo = 1; }), "\x15""01Y010090\x03",
         "values null, nak 0090"},
        // and the short layout of older devices: letter and code only
        {rss1_bcc, with_bcc("\x15""01r1132\x03"), "values null, nak 1132"},
        {rss1, "\x15""01R9999\x03", "values null, nak 9999"},
        {rss1, "\x15""01RSS11\x03", "error: NAK 형식 오류"},  // "SS11" is no code
        {rss1, "\x15""01RS1132\x03", "error: NAK 형식 오류"},
        {rss1, "\x15""01RSS01132\x03", "error: NAK 형식 오류"},
        {rss1, "\x15""01R0090", "error: ETX 를 찾을 수 없습니다"},
        {rss1, "\x15""01R113", "error: 프레임이 너무 짧습니다 (7 바이트)"},
        // A reply that does not answer the request.
        {rss1, "\x06""02RSS01""021234\x03", "error: 응답의 국번이 요청과 다릅니다 (수신 02, 요청 01)"},
        {rss1, "\x15""FFRSS1132\x03", "error: 응답의 국번이 요청과 다릅니다 (수신 FF, 요청 01)"},
        {rss1, "\x06""01WSS\x03", "error: 응답의 명령어가 요청과 다릅니다 (수신 W, 요청 R)"},
        {wss, "\x15""01RSS1132\x03", "error: 응답의 명령어가 요청과 다릅니다 (수신 R, 요청 W)"},
        {x5, "\x06""01Y05\x03", "error: 응답의 명령어가 요청과 다릅니다 (수신 Y, 요청 X)"},
        {rss1, "\x06""01\x7F""SS01""021234\x03", "error: 응답의 명령어가 요청과 다릅니다 (수신 0x7F, 요청 R)"},
        {rss1, "\x06""01RSB01""021234\x03", "error: 응답의 명령 타입이 요청과 다릅니다 (수신 SB, 요청 SS)"},
        {rss1, "\x15""01RSB1132\x03", "error: 응답의 명령 타입이 요청과 다릅니다 (수신 SB, 요청 SS)"},
        {wss, "\x06""01WSB\x03", "error: 응답의 명령 타입이 요청과 다릅니다 (수신 SB, 요청 SS)"},
        {x5, "\x06""01X06\x03", "error: 응답의 모니터 번호가 요청과 다릅니다 (수신 06, 요청 05)"},
        {y5, "\x15""01Y060090\x03", "error: 응답의 모니터 번호가 요청과 다릅니다 (수신 06, 요청 05)"},
        {rss1, "\x06""01RSS02""021234""020000\x03", "error: 응답의 블록 수가 요청과 다릅니다 (수신 2, 요청 1)"},
        {rss1, "\x06""01RSS00\x03", "error: 응답의 블록 수가 요청과 다릅니다 (수신 0, 요청 1)"},
        {rss1, "\x06""01RSS01""0412345678\x03",
         "error: 응답 블록 1의 데이터 길이가 디바이스 크기와 다릅니다 (수신 4 바이트, 기대 2 바이트)"},
        {rss2, "\x06""01RSS02""021234""0100\x03",
         "error: 응답 블록 2의 데이터 길이가 디바이스 크기와 다릅니다 (수신 1 바이트, 기대 2 바이트)"},
        {rsb, "\x06""01RSB01""021234\x03",
         "error: 응답 블록 1의 데이터 길이가 디바이스 크기와 다릅니다 (수신 2 바이트, 기대 4 바이트)"},
        // The sizes of every size type; a byte block counts bytes.
        {expect(C::Rss, [](auto& r) { r.devices = Texts{"%MB3", "%MX1", "%MD0", "%ML0", "%MK1"}; }),
         "\x06""01RSS05""01AB""0101""0400000001""080000000000000002""021234\x03",
         "values [AB] [01] [00000001] [0000000000000002] [1234], nak null"},
        {expect(C::Rsb, [](auto& r) { r.device = "%MB10", r.count = 4; }),
         "\x06""01RSB01""0811223344AABBCCDD\x03",
         "error: 응답 블록 1의 데이터 길이가 디바이스 크기와 다릅니다 (수신 8 바이트, 기대 4 바이트)"},
        {expect(C::Rsb, [](auto& r) { r.device = "%MD0", r.count = 2; }),
         "\x06""01RSB01""08123456789ABCDEF0\x03", "values [123456789ABCDEF0], nak null"},
        // The BCC, checked before anything else in the frame.
        {rss1_bcc, "\x06""01rSS01""021234\x03", "error: BCC 를 찾을 수 없습니다"},
        {rss1_bcc, "\x06""01rSS01""021234\x03""1", "error: BCC 를 찾을 수 없습니다"},
        {rss1_bcc, "\x06""01rSS01""021234\x03""00", "error: BCC 오류 (수신 00, 계산 0F)"},
        {rss1_bcc, "\x06""02rSS01""021234\x03""00", "error: BCC 오류 (수신 00, 계산 10)"},
        {rss1_bcc, "\x06""01rSS01""021234\x03""\x01\x02", "error: BCC 오류 (수신 0x0102, 계산 0F)"},
        {rss1_bcc, "\x15""01r1132\x03", "error: BCC 를 찾을 수 없습니다"},
        // Malformed replies.
        {rss2, "\x06""01RSS02""021234\x03", "error: 응답 형식 오류"},
        {rss1, "\x06""01RSS0G\x03", "error: 응답 형식 오류"},
        {rss1, "\x06""01RSS01""0G\x03", "error: 응답 형식 오류"},
        {rss1, "\x06""01RSS01""021\x03", "error: 응답 형식 오류"},
        {rss1, "\x06""01RSS\x03", "error: 응답 형식 오류"},
        {wss, "\x06""01W\x03", "error: 응답 형식 오류"},
        {rss1, "\x06""01RSS01""0", "error: ETX 를 찾을 수 없습니다"},
        {wss, "\x06""01W", "error: ETX 를 찾을 수 없습니다"},
        {rss1, "\x06""01\x03", "error: 응답 형식 오류"},
        {rss1, "\x06""0\x03""W\x03", "error: 응답 형식 오류"},
        {rss1, "\x06""01", "error: 프레임이 너무 짧습니다 (3 바이트)"},
        {rss1, "", "error: 프레임이 너무 짧습니다 (0 바이트)"},
        {rss1, "\x02""01R\x03", "error: 예상치 못한 헤더 바이트 0x02"},
        {rss1, "\x00""01R\x03"s, "error: 예상치 못한 헤더 바이트 0x00"},
        // A station that is not a number fails first, whatever the header.
        {rss1, "\x02""G1R\x03", "error: 응답 형식 오류"},
        {rss1, "\x15""G1r1132\x03", "error: 응답 형식 오류"},
        {rss1, "\x06""++R\x03", "error: 응답 형식 오류"},
    };
    // Each reply is printed in hex on a failure, since most hold control bytes.
    for (const auto& c : cases)
        EXPECT_EQ(decoded(c.reply, c.expected), c.result) << to_hex(ascii(c.reply));
}

// The expected reply holds the station, letter, type and per-block byte sizes. A %MB device is 1
// byte. A %MK device has no known size, so its length goes unchecked. A block of three %ML devices
// expects 3 × 8 = 24 bytes. Writes expect no blocks, and a monitor's type is its number in two hex
// digits.
TEST(CnetReplyDecoding, ExpectedReplyFollowsTheRequest) {
    using C = CnetCommand;
    const auto rss = expect(C::Rss, [](auto& r) { r.stationNo = 0x20, r.devices = Texts{"%mb1", "%MK1"}; }, true);
    EXPECT_EQ(rss.station, 0x20);
    EXPECT_EQ(rss.command, 'R');
    EXPECT_EQ(rss.type, "SS");
    EXPECT_TRUE(rss.bcc);
    EXPECT_EQ(rss.blockBytes, (std::vector<std::optional<std::size_t>>{1, std::nullopt}));
    const auto rsb = expect(C::Rsb, [](auto& r) { r.device = "%ML2", r.count = 3; });
    EXPECT_EQ(rsb.type, "SB");
    EXPECT_EQ(rsb.blockBytes, (std::vector<std::optional<std::size_t>>{24}));
    const auto wsb = expect(C::Wsb, [](auto& r) { r.device = "%MW2", r.count = 3; });
    EXPECT_EQ(wsb.command, 'W');
    EXPECT_EQ(wsb.type, "SB");
    EXPECT_TRUE(wsb.blockBytes.empty());
    const auto x = expect(C::MonitorRegister, [](auto& r) { r.regNo = 31; });
    EXPECT_EQ(x.command, 'X');
    EXPECT_EQ(x.type, "1F");
}

// The body starts with two characters taken as the type, then a hex block count, then, for each
// block, a hex byte length followed by two characters per byte. A count of 00, or too little text
// to hold a count, gives no blocks, and anything after is ignored. Length FF allows 255 bytes,
// which is 510 characters, so 509 characters fail.
TEST(CnetReplyDecoding, ReadBodyText) {
    struct Case {
        Bytes body;
        std::optional<Texts> blocks;
    } cases[] = {
        {ascii(""), Texts{}},
        {ascii("SS0"), Texts{}},
        {ascii("SS00"), Texts{}},
        {ascii("SS00trailing"), Texts{}},
        {ascii("SS0200"), std::nullopt},
        {ascii("SS0201AA00"), Texts{"AA", ""}},
        {ascii("SS01FF" + std::string(510, '7')), Texts{std::string(510, '7')}},
        {ascii("SS01FF" + std::string(509, '7')), std::nullopt},
        // Multi-byte characters: whole inside a block is kept; a block that ends inside one is
        // refused.
        {ascii("SS0102\xC3\xA9\xC3\xA9"), Texts{"\xC3\xA9\xC3\xA9"}},
        {ascii("SS0101\xC3\xA9"), Texts{"\xC3\xA9"}},
        {ascii("SS0101a\xC3\xA9"), std::nullopt},
        {ascii("\xC3\xA9"
               "01"
               "01"
               "ab"),
         Texts{"ab"}},
        {{'S', 'S', '0', '1', '0', '1', 'a', 0xFF}, std::nullopt},  // not UTF-8 at all
        {ascii("SS\xC3\xA9"), std::nullopt},
    };
    // Whole multi-byte characters count as their bytes, so two é make the 4 bytes of length 02.
    // Every refusal is the same ResponseFormat error.
    for (const auto& c : cases) {
        auto r = parse_cnet_read_body(c.body);
        if (c.blocks) {
            ASSERT_TRUE(r) << to_hex(c.body);
            EXPECT_EQ(r.value(), *c.blocks) << to_hex(c.body);
        } else {
            ASSERT_FALSE(r) << to_hex(c.body);
            EXPECT_EQ(r.error(), CnetError{CnetError::ResponseFormat{}});
        }
    }
}

// What the slave sends, the master reads back.
TEST(CnetReplyDecoding, SlaveRepliesRoundTrip) {
    using C = CnetCommand;
    // One, two and four bytes, matching the sizes of %MB, %MW and %MD in the request below.
    const std::vector<Bytes> blocks{{0x00}, {0x12, 0x34}, {0xDE, 0xAD, 0xBE, 0xEF}};
    for (bool bcc : {false, true}) {
        const auto station = [](CnetRequest& r) { r.stationNo = 0x20; };
        auto rss = decode_cnet_reply(
            build_rss_reply(0x20, bcc, blocks),
            expect(C::Rss, [&](auto& r) { station(r), r.devices = Texts{"%MB0", "%MW0", "%MD0"}; }, bcc));
        ASSERT_TRUE(rss) << cnet_error_text(rss.error());
        EXPECT_EQ(rss->values, (Texts{"00", "1234", "DEADBEEF"}));
        // 60 words are 120 bytes, returned as one block of 240 hex characters.
        auto rsb = decode_cnet_reply(
            build_rsb_reply(0x20, bcc, Bytes(120, 0xA5)),
            expect(C::Rsb, [&](auto& r) { station(r), r.device = "%MW0", r.count = 60; }, bcc));
        ASSERT_TRUE(rsb);
        std::string a5;
        for (int i = 0; i < 120; ++i) a5 += "A5";
        EXPECT_EQ(rsb->values, Texts{a5});
        // A write ACK decodes to a reply with neither values nor a NAK code.
        auto ack = decode_cnet_reply(
            build_write_ack(0x20, bcc, true),
            expect(C::Wsb, [&](auto& r) { station(r), r.device = "%MW0", r.count = 1; }, bcc));
        ASSERT_TRUE(ack);
        EXPECT_EQ(*ack, CnetReply{});
        // A NAK built with the two-character code "90" is read back as the four-character "0090".
        auto nak = decode_cnet_reply(
            build_nak_reply(0x20, bcc ? 'y' : 'Y', "07", bcc, "90"),
            expect(C::MonitorExecute, [&](auto& r) { station(r), r.regNo = 7; }, bcc));
        ASSERT_TRUE(nak);
        EXPECT_EQ(nak->nakCode, "0090");
    }
}

TEST(CnetTexts, NakCodesAndErrors) {
    // A device's NAK as the master reads it: the code from the frame, the
    // text from the code.
    const std::pair<const char*, const char*> naks[] = {
        {"3", "블록 수 초과 (최대 16)"},
        {"11", "데이터 오류 — 프레임 형식을 확인하세요"},
        {"1232", "데이터 크기 오류 (연속 읽기/쓰기 60워드 초과)"},
        {"7132", "요청 영역 범위 초과"},
        {"9999", "알 수 없는 오류 (코드 9999)"},
    };
    // The lower-case 'r' given to the builder matches the BCC this expectation asks for.
    const auto rss = cnet_expected_reply(
        req(CnetCommand::Rss, [](auto& r) { r.stationNo = 0x20, r.devices = Texts{"%MW0"}; }), true);
    for (const auto& [code, text] : naks) {
        auto nak = decode_cnet_reply(build_nak_reply(0x20, 'r', "SS", true, code), rss);
        ASSERT_TRUE(nak && nak->nakCode) << code;
        EXPECT_EQ(nak_code_text(*nak->nakCode), text) << code;
    }
    // Codes that are not four characters long are never looked up.
    for (const char* code : {"132", "01132", ""})
        EXPECT_EQ(nak_code_text(code), std::string("알 수 없는 오류 (코드 ") + code + ")") << code;
    // cnet_nak_message puts "NAK" and the code before the code's text, the form the master fixture
    // sees at the end of its log.
    EXPECT_EQ(cnet_nak_message("1132"), "NAK 1132: 디바이스 타입 오류");
    EXPECT_EQ(cnet_nak_message("9999"), "NAK 9999: 알 수 없는 오류 (코드 9999)");

    // Each decoding error kind has a fixed text. Header and command bytes are shown as 0x followed
    // by two upper-case hex digits.
    const std::pair<CnetError, const char*> errors[] = {
        {{CnetError::FrameTooShort{3}}, "프레임이 너무 짧습니다 (3 바이트)"},
        {{CnetError::UnexpectedHeader{0x02}}, "예상치 못한 헤더 바이트 0x02"},
        {{CnetError::UnexpectedHeader{0xAB}}, "예상치 못한 헤더 바이트 0xAB"},
        {{CnetError::EtxNotFound{}}, "ETX 를 찾을 수 없습니다"},
        {{CnetError::EotNotFound{}}, "EOT 를 찾을 수 없습니다"},
        {{CnetError::ResponseFormat{}}, "응답 형식 오류"},
        {{CnetError::RequestFormat{}}, "요청 형식 오류"},
        {{CnetError::UnknownCommand{0x7A}}, "알 수 없는 명령어 0x7A"},
        {{CnetError::UnknownCommand{0x73}}, "알 수 없는 명령어 0x73"},
        {{CnetError::InvalidDevice{"%MW1.2.3.4"}}, "디바이스 표기 오류: %MW1.2.3.4"},
    };
    for (const auto& [error, text] : errors) EXPECT_EQ(cnet_error_text(error), text);
}
