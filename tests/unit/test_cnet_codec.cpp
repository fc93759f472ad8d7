// Cnet byte layouts: every request form with and without BCC, the slave's
// replies, the field readers and the text rules of names and data.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <sstream>

#include "process.h"
#include "wire/cnet/codec.h"
#include "wire/cnet/text.h"
#include "core/hex.h"

using namespace ostrada;
using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

namespace {

// Copies the text byte for byte, so control characters such as ENQ and EOT reach the frame
// unchanged.
Bytes ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The frame as the wire carries it, with its BCC spelled out by a plain byte sum.
Bytes with_bcc(std::string_view text) {
    // Every character is added as an unsigned byte and only the low eight bits are kept, printed
    // as two upper-case hex digits. For example, the bytes 0xFF and 0x02 sum to 0x101, which gives
    // "01".
    const unsigned sum = std::accumulate(text.begin(), text.end(), 0u, [](unsigned s, char c) {
        return s + static_cast<unsigned char>(c);
    });
    char bcc[3];
    std::snprintf(bcc, sizeof bcc, "%02X", sum % 256);
    return ascii(std::string(text) + bcc);
}

std::string show(const Bytes& b) {
    return to_hex(b);
}
// Renders a refusal as its message, so a mismatch between a built frame and the expected bytes
// shows the builder's error text in the test output.
std::string show(const CnetFrameResult& r) {
    return r ? to_hex(r.value()) : "refused: " + r.error();
}

}  // namespace

// A request is ENQ, the two-digit hex station, the command letter (lower case when a BCC follows,
// upper case otherwise), the command type, the counted blocks of length and name, then EOT and the
// optional BCC. Device names are trimmed and upper-cased before their lengths are counted.
TEST(CnetRequests, EveryFormByteForByte) {
    const Texts mw100{"%MW100"};
    struct Case {
        const char* what;
        std::string built;
        std::string expected;
    } cases[] = {
        // The worked example: 19 bytes with BCC A4, 17 without.
        {"rss bcc", show(build_rss_request(0x20, mw100, true)),
         show(ascii("\x05"
                    "20rSS0106%MW100\x04"
                    "A4"))},
        {"rss", show(build_rss_request(0x20, mw100, false)),
         show(ascii("\x05"
                    "20RSS0106%MW100\x04"))},
        {"rss two, trimmed and upper-cased", show(build_rss_request(1, {" %mw0 ", "\t%px0"}, true)),
         show(with_bcc("\x05"
                       "01rSS0204%MW004%PX0\x04"))},
        {"rss none", show(build_rss_request(0xFF, {}, false)),
         show(ascii("\x05"
                    "FFRSS00\x04"))},
        {"rsb bcc", show(build_rsb_request(0x20, "%MW100", 10, true)),
         show(with_bcc("\x05"
                       "20rSB06%MW1000A\x04"))},
        {"rsb", show(build_rsb_request(0, " %dw5", 255, false)),
         show(ascii("\x05"
                    "00RSB04%DW5FF\x04"))},
        {"wss", show(build_wss_request(0x20, {"%MW0", "%MW1"}, {"0001", "0002"}, false)),
         show(ascii("\x05"
                    "20WSS0204%MW0000104%MW10002\x04"))},
        {"wss bcc", show(build_wss_request(0x20, {"%MW0", "%MW1"}, {"0001", "0002"}, true)),
         show(with_bcc("\x05"
                       "20wSS0204%MW0000104%MW10002\x04"))},
        // The block count is the device count; the blocks stop at the shorter list.
        {"wss uneven", show(build_wss_request(5, {"%MW0", "%MW1", "%MW2"}, {" ab12 "}, false)),
         show(ascii("\x05"
                    "05WSS0304%MW0AB12\x04"))},
        {"wss no values", show(build_wss_request(5, {"%MW0"}, {}, false)),
         show(ascii("\x05"
                    "05WSS01\x04"))},
        {"wsb", show(build_wsb_request(0x20, "%MW0", 2, {"0001", "00ff"}, false)),
         show(ascii("\x05"
                    "20WSB04%MW002000100FF\x04"))},
        {"wsb bcc", show(build_wsb_request(0x20, "%MW0", 2, {"0001", "00ff"}, true)),
         show(with_bcc("\x05"
                       "20wSB04%MW002000100FF\x04"))},
        {"wsb no values", show(build_wsb_request(0x20, "%MW0", 0, {}, false)),
         show(ascii("\x05"
                    "20WSB04%MW000\x04"))},
        {"monitor register rsb", show(build_monitor_register(0x20, 5, true, {}, "%MW0", 3, false)),
         show(ascii("\x05"
                    "20X05RSB04%MW003\x04"))},
        {"monitor register rsb bcc",
         show(build_monitor_register(0x20, 5, true, {"%MX1"}, "%mw0", 3, true)),
         show(with_bcc("\x05"
                       "20x05RSB04%MW003\x04"))},  // the inner read in upper case
        {"monitor register rss",
         show(build_monitor_register(0x20, 0x1F, false, {"%MW0", "%MB7"}, "%MW9", 3, false)),
         show(ascii("\x05"
                    "20X1FRSS0204%MW004%MB7\x04"))},
        {"monitor register rss bcc, no devices",
         show(build_monitor_register(0x20, 3, false, {}, "", 1, true)),
         show(with_bcc("\x05"
                       "20x03RSS00\x04"))},
        {"monitor register rsb, no device",
         show(build_monitor_register(0x20, 3, true, {}, "", 1, false)),
         show(ascii("\x05"
                    "20X03RSB0001\x04"))},
        {"monitor execute", show(build_monitor_execute(0x20, 5, false)),
         show(ascii("\x05"
                    "20Y05\x04"))},
        {"monitor execute bcc", show(build_monitor_execute(0x20, 5, true)),
         show(with_bcc("\x05"
                       "20y05\x04"))},
        {"monitor execute 255", show(build_monitor_execute(0x0A, 255, true)),
         show(with_bcc("\x05"
                       "0AyFF\x04"))},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.what;
    // ENQ (1), station (2), letter (1), type (2), block count (2), name length (2), the six-byte
    // name and EOT (1) make 17 bytes, and the BCC adds 2 for 19.
    EXPECT_EQ(build_rss_request(0x20, mw100, true)->size(), 19u);
    EXPECT_EQ(build_rss_request(0x20, mw100, false)->size(), 17u);
}

TEST(CnetRequests, CountFieldsBeyondTwoCharactersAreRefused) {
    // Three prefix bytes plus 252 digits make a name of exactly 255 bytes, the largest a
    // two-character length field can hold; one more digit overflows it.
    const std::string name255 = "%MW" + std::string(252, '1');
    const std::string name256 = name255 + "1";
    EXPECT_TRUE(build_rss_request(0, Texts(255, "%MW0"), false));
    EXPECT_TRUE(build_rss_request(0, {name255}, false));
    EXPECT_TRUE(build_rsb_request(0, "%MW0", 255, false));

    struct Case {
        CnetFrameResult r;
        const char* text;
    } cases[] = {
        {build_rss_request(0, Texts(256, "%MW0"), false),
         "rss: devices 는 최대 255개입니다 (256개)"},
        {build_rss_request(0, {"%MW0", name256}, true),
         "rss: 디바이스 이름은 최대 255바이트입니다 (256 바이트)"},
        {build_rsb_request(0, "%MW0", 256, false), "rsb: count 는 최대 255입니다 (256)"},
        {build_rsb_request(0, name256, 1, false),
         "rsb: 디바이스 이름은 최대 255바이트입니다 (256 바이트)"},
        {build_wss_request(0, Texts(300, "%MW0"), {"0001"}, false),
         "wss: devices 는 최대 255개입니다 (300개)"},
        {build_wss_request(0, {name256}, {"0001"}, false),
         "wss: 디바이스 이름은 최대 255바이트입니다 (256 바이트)"},
        {build_wsb_request(0, "%MW0", 65535, {"00"}, false),
         "wsb: count 는 최대 255입니다 (65535)"},
        {build_monitor_register(0, 1, true, {}, "%MW0", 1000, false),
         "monitorRegister: count 는 최대 255입니다 (1000)"},
        {build_monitor_register(0, 1, false, Texts(256, "%MW0"), "", 1, false),
         "monitorRegister: devices 는 최대 255개입니다 (256개)"},
    };
    // Each refusal carries a message naming the command, the field and the value given, and no
    // frame is produced.
    for (const auto& c : cases) EXPECT_EQ(show(c.r), std::string("refused: ") + c.text);
    // The limit counts bytes after preparation: blanks around the name do not count.
    EXPECT_TRUE(build_rss_request(0, {"  " + name255 + "  "}, false));
    // Devices of WSS without a value are not sent, so their names are not measured.
    EXPECT_TRUE(build_wss_request(0, {"%MW0", name256}, {"0001"}, false));
}

// Replies start with ACK and end with ETX, followed by the BCC when the letter is lower case. Each
// RSS block is its byte count in hex followed by two hex digits per byte, so {0x12, 0x34} becomes
// "02" "1234". An empty block still sends its "00" length.
TEST(CnetReplies, SlaveFrames) {
    EXPECT_EQ(show(build_rss_reply(0x20, true, {{0x12, 0x34}})), show(ascii("\x06"
                                                                            "20rSS01021234\x03"
                                                                            "10")));
    EXPECT_EQ(show(build_rss_reply(0x20, false, {{0x01}, {0xAB, 0xCD, 0x00, 0x01}, {}})),
              show(ascii("\x06"
                         "20RSS030101"
                         "04ABCD0001"
                         "00\x03")));
    EXPECT_EQ(show(build_rss_reply(1, false, {})), show(ascii("\x06"
                                                              "01RSS00\x03")));
    EXPECT_EQ(show(build_rsb_reply(0x20, true, Bytes{0xAB, 0xCD, 0x00, 0x01})),
              show(with_bcc("\x06"
                            "20rSB0104ABCD0001\x03")));
    // 120 bytes of 0x11 give the length field 78 (0x78 = 120) and 240 data characters.
    EXPECT_EQ(show(build_rsb_reply(0x20, false, Bytes(120, 0x11))),
              show(ascii("\x06"
                         "20RSB0178" +
                         std::string(240, '1') + "\x03")));
    EXPECT_EQ(show(build_write_ack(0x20, true, true)), show(ascii("\x06"
                                                                  "20wSB\x03"
                                                                  "77")));
    EXPECT_EQ(show(build_write_ack(0x20, false, false)), show(ascii("\x06"
                                                                    "20WSS\x03")));
    // The request's letter, its type or register number, the code.
    EXPECT_EQ(show(build_nak_reply(0x20, 'r', "SS", true, "1132")), show(with_bcc("\x15"
                                                                                 "20rSS1132\x03")));
    EXPECT_EQ(show(build_nak_reply(0x20, 'Y', "01", false, "90")), show(ascii("\x15"
                                                                              "20Y010090\x03")));
    // A short code is padded on the left with zeros to four characters, so "7" becomes "0007", and
    // an empty type leaves nothing in its place. A code longer than four characters is kept whole.
    EXPECT_EQ(show(build_nak_reply(0x20, 'Q', "", false, "7")), show(ascii("\x15"
                                                                           "20Q0007\x03")));
    EXPECT_EQ(show(build_nak_reply(0x20, 'W', "SB", false, "12345")),
              show(ascii("\x15"
                         "20WSB12345\x03")));
}

// Count fields are upper-case hex of at least two digits and grow past two, so 256 becomes "100".
// The BCC is the byte sum modulo 256, so 0x05 + 0x05 gives "0A" and 0xFF + 0x02 gives "01".
TEST(CnetFields, CountFieldBccAndHex) {
    const std::pair<std::size_t, const char*> counts[] = {
        {0, "00"}, {6, "06"}, {60, "3C"}, {255, "FF"}, {256, "100"}, {65535, "FFFF"}};
    for (const auto& [v, text] : counts) EXPECT_EQ(cnet_count_field(v), text);

    EXPECT_EQ(cnet_bcc({}), "00");
    EXPECT_EQ(cnet_bcc(Bytes{0x05, 0x05}), "0A");
    EXPECT_EQ(cnet_bcc(Bytes{0xFF, 0x02}), "01");
    EXPECT_EQ(to_hex(Bytes{0x01, 0xAB}), "01AB");
    EXPECT_EQ(to_hex({}), "");

    // The reply length ends at the first ETX, plus two BCC bytes when asked for, whether or not
    // those bytes have arrived. So the eight bytes after the lower-case wSS report 9, and an ETX
    // at position 0 gives 3. Without an ETX there is no length yet.
    EXPECT_EQ(cnet_reply_length(ascii("\x06"
                                      "01W"),
                                false),
              std::nullopt);
    EXPECT_EQ(cnet_reply_length(ascii("\x06"
                                      "01WSS\x03"),
                                false),
              7u);
    EXPECT_EQ(cnet_reply_length(ascii("\x06"
                                      "01wSS\x03"
                                      "1"),
                                true),
              9u);
    EXPECT_EQ(cnet_reply_length(ascii("\x03\x03"), true), 3u);
}

// Blanks around the text, Unicode ones included, are trimmed, and nothing left means zero bytes.
// One leading plus sign is allowed, and with it an odd digit count is padded on the left (+a00
// gives 0x0A 0x00). An odd count without it, inner blanks, a minus sign or non-hex bytes are
// refused.
TEST(CnetFields, DecodeHexText) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    } cases[] = {
        {" 0a0B ", Bytes{0x0A, 0x0B}},
        {"", Bytes{}},
        {"   ", Bytes{}},
        {"+F", Bytes{0x0F}},
        {"+a00", Bytes{0x0A, 0x00}},
        {"\xE3\x80\x80"
         "FF\xC2\xA0",
         Bytes{0xFF}},  // ideographic space and no-break space around
        {"abc", std::nullopt},
        {"0G", std::nullopt},
        {"++", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"0 1", std::nullopt},
        {"\xC3\xA9", std::nullopt},  // é: two bytes, neither a digit
        {"\xFF\xFE", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_hex_text(c.text), c.bytes) << c.text;
}

// Each hex field is two characters. +7 reads as 7, but +G is refused after both its characters are
// consumed, so the cursor stands at 6 and the next field is read correctly. take_field turns
// invalid bytes into U+FFFD, and a zero-length take succeeds even at the end.
TEST(CnetFields, CursorReaders) {
    const Bytes body = ascii(
        "20+7+G06%MW100\xFF"
        "A");
    CnetCursor cur{body};
    EXPECT_EQ(read_hex_field(cur).value(), 0x20);
    EXPECT_EQ(read_hex_field(cur).value(), 7);
    EXPECT_EQ(read_hex_field(cur).error(),
              CnetError{CnetError::RequestFormat{}});  // a lone sign is not a number
    EXPECT_EQ(cur.pos, 6u);
    EXPECT_EQ(read_hex_field(cur).value(), 6);
    EXPECT_EQ(take_field(cur, 6).value(), "%MW100");
    EXPECT_EQ(take_field(cur, 2).value(),
              "\xEF\xBF\xBD"
              "A");  // the invalid byte as U+FFFD
    EXPECT_EQ(cur.left(), 0u);
    EXPECT_EQ(take_field(cur, 0).value(), "");
    EXPECT_EQ(take_field(cur, 1).error(), CnetError{CnetError::RequestFormat{}});
    EXPECT_EQ(read_hex_field(cur).error(), CnetError{CnetError::RequestFormat{}});

    const Bytes one = ascii("F");
    CnetCursor short_cur{one};
    // One character is too few for a two-character field.
    EXPECT_FALSE(read_hex_field(short_cur));
}

TEST(CnetText, Utf8AndPreparation) {
    // Lossy reading replaces each maximal ill-formed subpart once.
    struct Lossy {
        Bytes in;
        const char* out;
    } lossy[] = {
        {ascii("abc"), "abc"},
        {{0x61, 0x80, 0x62},
         "a\xEF\xBF\xBD"
         "b"},
        {{0xE2, 0x82}, "\xEF\xBF\xBD"},
        {{0xE2, 0x82, 0x41},
         "\xEF\xBF\xBD"
         "A"},
        {{0xF0, 0x80, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: no valid prefix
        {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {{0xF4, 0x90, 0x80, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {{0xC0, 0xAF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
    };
    // The truncated sequence E2 82 is one ill-formed subpart and gets one replacement. By
    // contrast, 80 after F0, A0 after ED and 90 after F4 are not allowed second bytes, so every
    // byte of those sequences is replaced separately.
    for (const auto& c : lossy) EXPECT_EQ(utf8_lossy(c.in), c.out) << to_hex(c.in);
    // A well-formed Hangul syllable passes, while ED A0 80 encodes a surrogate and is refused.
    EXPECT_TRUE(is_valid_utf8(std::string_view("%MW100 \xED\x95\x9C")));
    EXPECT_FALSE(is_valid_utf8(std::string_view("\xED\xA0\x80")));

    struct Prep {
        const char* in;
        const char* out;
    } prep[] = {
        {" %mw100 ", "%MW100"},
        {"\t\n\v\f\r %mx1.2\xC2\x85\xE2\x80\xA8", "%MX1.2"},
        {"\xE3\x80\x80%mw 1\xE2\x80\xAF", "%MW 1"},
        {"stra\xC3\x9F"
         "e",
         "STRASSE"},             // ß grows into two letters
        {"\xEF\xAC\x81", "FI"},  // the ligature ﬁ
        {"\xC3\xA9\xC3\xBF", "\xC3\x89\xC5\xB8"},
        {"\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"},  // ΐ becomes three code points
        {"\xED\x95\x9C", "\xED\x95\x9C"},          // Hangul has no case
        {"\x1C"
         "a",
         "\x1C"
         "A"},  // a file separator is not white space
        {"a\xFF"
         "b",
         "A\xFF"
         "B"},  // bytes that are not UTF-8 stay
        {"", ""},
        {"  ", ""},
    };
    // Preparation trims C0 blanks and Unicode white space such as NEL, LINE SEPARATOR, U+3000 and
    // U+202F at both ends but keeps inner blanks. It then applies the full upper-case mapping,
    // which may lengthen the text (ß to SS, ﬁ to FI). The file separator 0x1C is not trimmed, and
    // bytes that are not UTF-8 are kept as they are.
    for (const auto& c : prep) EXPECT_EQ(cnet_prepare_text(c.in), c.out) << c.in;
}

// Python's str.upper() is the full Unicode mapping; every code point must agree.
TEST(CnetText, UpperCaseAgreesWithPython) {
    // The script prints one line for each code point whose upper-case form differs, giving the
    // code point and its mapped code points in hex and skipping surrogates. A final end line
    // follows.
    static const char* kScript = R"PY(
import sys
for cp in range(0x110000):
    if 0xD800 <= cp <= 0xDFFF:
        continue
    u = chr(cp).upper()
    if u != chr(cp):
        print("%X %s" % (cp, " ".join("%X" % ord(c) for c in u)))
print("end", flush=True)
)PY";
    auto py = test::Child::spawn({"/usr/bin/python3", "-c", kScript});
    std::map<std::uint32_t, std::vector<std::uint32_t>> mapped;
    // Each line is read with a 30-second limit, and a missing line fails the test before the end
    // marker is reached.
    for (;;) {
        auto line = py.read_line(std::chrono::seconds(30));
        ASSERT_TRUE(line) << "python3 stopped early";
        if (*line == "end") break;
        std::istringstream in(*line);
        std::uint32_t cp, up;
        in >> std::hex >> cp;
        while (in >> up) mapped[cp].push_back(up);
    }
    // More than 1000 mappings shows the script really ran over the whole range.
    EXPECT_GT(mapped.size(), 1000u);
    // Encodes one scalar value in UTF-8 using the usual one-to-four-byte ranges; the loop below
    // never passes a surrogate.
    auto utf8 = [](std::uint32_t c) {
        std::string s;
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        return s;
    };
    int wrong = 0;
    // Code points without a Python mapping must come back unchanged. The loop stops after ten
    // mismatches so the output stays short.
    for (std::uint32_t cp = 0; cp < 0x110000 && wrong < 10; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string expected;
        auto it = mapped.find(cp);
        if (it == mapped.end())
            expected = utf8(cp);
        else
            for (auto u : it->second) expected += utf8(u);
        if (unicode_upper(utf8(cp)) != expected) {
            ++wrong;
            ADD_FAILURE() << "U+" << std::hex << cp;
        }
    }
    // A zero exit code confirms the script finished without error.
    EXPECT_EQ(py.wait(std::chrono::seconds(5)), 0);
}
