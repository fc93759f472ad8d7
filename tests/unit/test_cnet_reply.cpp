// The master's side of a Cnet request: the checks of a request record, the
// frame it sends, and the decoding of ACK and NAK replies with every error.
#include <gtest/gtest.h>

#include "wire/cnet/reply.h"
#include "core/hex.h"

using namespace ostrada;
using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;
using namespace std::string_literals;

namespace {

Bytes ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

CnetRequest req(CnetCommand command, auto&& edit) {
    CnetRequest r;
    r.stationNo = 1;
    r.command = command;
    edit(r);
    return r;
}

std::string frame_or_error(const CnetRequest& r, bool bcc = false) {
    auto f = cnet_request_frame(r, bcc);
    return f ? to_hex(f.value()) : f.error();
}

// A decoded reply or the error text, as one line.
std::string decoded(std::string_view reply) {
    auto r = decode_cnet_reply(ascii(reply));
    if (!r) return "error: " + cnet_error_text(r.error());
    std::string out = "values";
    if (!r->values)
        out += " null";
    else
        for (const auto& v : *r->values) out += " [" + v + "]";
    out += ", nak " + r->nakCode.value_or("null");
    return out;
}

}  // namespace

TEST(CnetRequestFrame, ChecksInOrder) {
    using C = CnetCommand;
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
    for (const auto& c : cases) EXPECT_EQ(frame_or_error(c.r), c.text);
}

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
    for (const auto& c : cases) EXPECT_EQ(frame_or_error(c.r, c.bcc), to_hex(ascii(c.frame)));
}

TEST(CnetReplyDecoding, AckNakAndErrors) {
    struct Case {
        std::string reply;
        const char* expect;
    } cases[] = {
        {"\x06"
         "01W\x03",
         "values null, nak null"},
        {"\x06"
         "01wSS\x03"
         "8C",
         "values null, nak null"},
        {"\x06"
         "01rSS02"
         "0200FF"
         "021234\x03",
         "values [00FF] [1234], nak null"},
        {"\x06"
         "01RSS01"
         "02abcd\x03",
         "values [abcd], nak null"},  // case kept as received
        {"\x06"
         "01RSB01"
         "04zz!!0000\x03",
         "values [zz!!0000], nak null"},  // data not checked
        {"\x06"
         "01RSS01"
         "020102"
         "junk\x03",
         "values [0102], nak null"},
        {"\x06"
         "01RSS00\x03",
         "values null, nak null"},
        {"\x06"
         "01RSS\x03",
         "values null, nak null"},
        {"\x06"
         "01R\x03"
         "77",
         "values null, nak null"},
        {"\x06"
         "01y05"
         "01"
         "02ABCD\x03"
         "00",
         "values [ABCD], nak null"},
        {"\x06"
         "01Y05"
         "+1"
         "+1AB\x03",
         "values [AB], nak null"},
        // Station, letter and BCC are not compared with anything.
        {"\x06"
         "FFrSS01"
         "0112\x03"
         "ZZ",
         "values [12], nak null"},
        {"\x06"
         "+Fr\x03",
         "values null, nak null"},
        {"\x06"
         "01RSS02"
         "021234\x03",
         "error: 응답 형식 오류"},
        {"\x06"
         "01RSS0G\x03",
         "error: 응답 형식 오류"},
        {"\x06"
         "01RSS01"
         "0G\x03",
         "error: 응답 형식 오류"},
        {"\x06"
         "01RSS01"
         "021\x03",
         "error: 응답 형식 오류"},
        {"\x06"
         "01RSS01"
         "0",
         "error: ETX 를 찾을 수 없습니다"},
        {"\x06"
         "01W",
         "error: ETX 를 찾을 수 없습니다"},
        {"\x06"
         "01\x03",
         "error: 응답 형식 오류"},
        {"\x06"
         "0\x03"
         "W\x03",
         "error: 응답 형식 오류"},
        {"\x06"
         "01",
         "error: 프레임이 너무 짧습니다 (3 바이트)"},
        {"", "error: 프레임이 너무 짧습니다 (0 바이트)"},
        {"\x15"
         "01r1132\x03"
         "B3",
         "values null, nak 1132"},
        {"\x15"
         "01r9999\x03",
         "values null, nak 9999"},
        {"\x15"
         "01r0090",
         "values null, nak 0090"},  // no ETX needed
        {"\x15"
         "01r113",
         "error: 프레임이 너무 짧습니다 (7 바이트)"},
        {"\x15"
         "01r\xED\x95\x9C"
         "1",
         "values null, nak \xED\x95\x9C"
         "1"},
        {"\x15"
         "01r\xED\x95"
         "11",
         "error: 응답 형식 오류"},
        {"\x02"
         "01R\x03",
         "error: 예상치 못한 헤더 바이트 0x02"},
        {"\x00"
         "01R\x03"s,
         "error: 예상치 못한 헤더 바이트 0x00"},
        // A station that is not a number fails first, whatever the header.
        {"\x02"
         "G1R\x03",
         "error: 응답 형식 오류"},
        {"\x15"
         "G1r1132\x03",
         "error: 응답 형식 오류"},
        {"\x06"
         "++R\x03",
         "error: 응답 형식 오류"},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.reply), c.expect) << to_hex(ascii(c.reply));
}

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
    const std::vector<Bytes> blocks{{0x00}, {0x12, 0x34}, {0xDE, 0xAD, 0xBE, 0xEF}};
    for (bool bcc : {false, true}) {
        auto rss = decode_cnet_reply(build_rss_reply(0x20, bcc, blocks));
        ASSERT_TRUE(rss);
        EXPECT_EQ(rss->values, (Texts{"00", "1234", "DEADBEEF"}));
        auto rsb = decode_cnet_reply(build_rsb_reply(0x20, bcc, Bytes(120, 0xA5)));
        ASSERT_TRUE(rsb);
        std::string a5;
        for (int i = 0; i < 120; ++i) a5 += "A5";
        EXPECT_EQ(rsb->values, Texts{a5});
        auto ack = decode_cnet_reply(build_write_ack(0x20, bcc, true));
        ASSERT_TRUE(ack);
        EXPECT_EQ(*ack, CnetReply{});
        auto nak = decode_cnet_reply(build_nak_reply(0x20, 'y', bcc, "90"));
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
    for (const auto& [code, text] : naks) {
        auto nak = decode_cnet_reply(build_nak_reply(0x20, 'r', true, code));
        ASSERT_TRUE(nak && nak->nakCode) << code;
        EXPECT_EQ(nak_code_text(*nak->nakCode), text) << code;
    }
    // Codes that are not four characters long are never looked up.
    for (const char* code : {"132", "01132", ""})
        EXPECT_EQ(nak_code_text(code), std::string("알 수 없는 오류 (코드 ") + code + ")") << code;
    EXPECT_EQ(cnet_nak_message("1132"), "NAK 1132: 디바이스 타입 오류");
    EXPECT_EQ(cnet_nak_message("9999"), "NAK 9999: 알 수 없는 오류 (코드 9999)");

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
