/*
 * Tests the Cnet slave's request parser and frame server directly on byte vectors, with no serial
 * line in between. The helpers build request frames (ENQ, text, EOT, then any trailing text
 * verbatim) and the expected replies (ACK or NAK, text, ETX, then an optional two-character sum).
 * The `CnetServe` fixture keeps one area memory and one recording app for the whole test, so
 * writes from earlier frames are visible to later reads. It serves each frame as station 0x20 and
 * reads back the `sim-activity` events and the error entries of `comm-log` to check side effects.
 * Memory is seeded and checked through `write_area_word` and `read_area_word`.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "protocols/cnet/slave.h"
#include "wire/cnet/slave_request.h"
#include "recording_app.h"
#include "protocols/cnet/area_memory.h"

using namespace ostrada;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The BCC is the low byte of the plain sum of every byte, as two upper-case hex digits. For
// example, 0x06 and 0x30 sum to 0x36, giving "36". The buffer holds the two digits plus the
// terminator.
std::string sum_text(const Bytes& b) {
    unsigned s = 0;
    for (auto x : b) s += x;
    char t[3];
    std::snprintf(t, sizeof t, "%02X", s & 0xFF);
    return t;
}

// ENQ, the text, EOT, and any trailing text (a BCC, noise).
Bytes request(const std::string& text, const std::string& after = "") {
    Bytes b{0x05};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0x04);
    // Any BCC is passed in as `after`, already computed by the caller. Nothing is checked here, so
    // a wrong sum or noise can be placed after the EOT.
    b.insert(b.end(), after.begin(), after.end());
    return b;
}

// ACK or NAK, the text, ETX and, with `bcc`, the two sum characters.
Bytes reply(std::uint8_t head, const std::string& text, bool bcc) {
    Bytes b{head};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0x03);
    // The sum covers the head byte through the ETX, the same span `sum_text(request(...))` covers
    // on the request side.
    if (bcc) {
        auto s = sum_text(b);
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}
Bytes ack(const std::string& t, bool bcc) {
    return reply(0x06, t, bcc);
}
Bytes nak(const std::string& t, bool bcc) {
    return reply(0x15, t, bcc);
}

struct CnetServe : ::testing::Test {
    CnetAreaMemory memory;
    RecordingApp app;
    std::optional<Bytes> serve(const Bytes& frame) {
        // 0x20 is this slave's station. A frame for any other station, or one with no usable
        // station and letter, yields no value rather than a reply.
        return serve_cnet_frame(frame, 0x20, memory, app, "ls_cnet");
    }
    std::vector<nlohmann::json> activity() {
        std::vector<nlohmann::json> out;
        // Each payload is JSON text. It is parsed so that tests can index fields such as `space`,
        // `address` and `value`.
        for (auto& p : app.payloads("sim-activity")) out.push_back(nlohmann::json::parse(p));
        return out;
    }
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (auto& p : app.payloads("comm-log")) {
            auto j = nlohmann::json::parse(p);
            // Only entries whose direction is "error" are kept. Other `comm-log` directions are
            // ignored.
            if (j["direction"] == "error") out.push_back(j["message"]);
        }
        return out;
    }
};

}  // namespace

TEST(ParseCnetRequest, Kinds) {
    // The lower-case letter alone makes `bcc` true. The "ZZ" after the EOT is accepted, so the
    // parser does not validate the trailing sum.
    auto r = parse_cnet_request(request("20rSS0206%MW10004%MX3", "ZZ"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, CnetSlaveRequest::Kind::ReadSingle);
    EXPECT_EQ(r->station, 0x20);
    EXPECT_TRUE(r->bcc);
    EXPECT_EQ(r->letter, 'r');
    EXPECT_EQ(r->field, "SS");
    EXPECT_EQ(r->names, (std::vector<std::string>{"%MW100", "%MX3"}));

    auto w =
        parse_cnet_request(request("05WSS0204%MX101"
                                   "04%mD0"
                                   "12345678"));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->bcc);
    ASSERT_EQ(w->writes.size(), 2u);
    // The name is compared in the case it was sent. The lower-case `m` shows that no case folding
    // happens while parsing.
    EXPECT_EQ(w->writes[1].first, "%mD0");  // exactly as received
    EXPECT_EQ(w->writes[1].second, "12345678");

    auto b = parse_cnet_request(request("FFwSB04%MW0030001000200"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->kind, CnetSlaveRequest::Kind::WriteBlock);
    EXPECT_EQ(b->field, "SB");
    // The text after `%MW0` splits into a two-digit count "03" and the raw data. The data is
    // stored unsplit, so its length is not checked against the count here.
    EXPECT_EQ(b->count, 3);
    EXPECT_EQ(b->data, "0001000200");

    auto m = parse_cnet_request(request("01x1FR whatever"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, CnetSlaveRequest::Kind::Monitor);
    EXPECT_TRUE(m->bcc);
    EXPECT_EQ(m->field, "1F");
    // The register field "1F" is read as hex, giving 31. Text after it is not part of the result.
    EXPECT_EQ(m->regNo, 31);
    // "+7" reads as a hexadecimal field.
    auto plus = parse_cnet_request(request("+7RSB04%MW00A"));
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->station, 7);
    EXPECT_EQ(plus->count, 10);
}

// Frames with a station and a letter are refused with a code; only those
// without are errors.
TEST(ParseCnetRequest, RefusalsAndErrors) {
    struct Case {
        Bytes frame;
        std::string result;  // the code and the frame error, or the error alone
    } cases[] = {
        {{0x06, '2', '0', 0x04}, "예상치 못한 헤더 바이트 0x06"},
        {{0x05, '2', '0', 'r'}, "EOT 를 찾을 수 없습니다"},
        {request("2"), "요청 형식 오류"},
        {request("G0rSS00"), "요청 형식 오류"},
        {request("20"), "요청 형식 오류"},
        {request("20Z"), "0007 알 수 없는 명령어 0x7A"},
        {request("20s"), "0007 알 수 없는 명령어 0x73"},
        {request("20r"), "0007 요청 형식 오류"},
        {request("20rS"), "0007 요청 형식 오류"},
        {request("20rsb04%MW001"), "0007 요청 형식 오류"},  // the type is upper case only
        {request("20rSX"), "0007 요청 형식 오류"},
        {request("20rSS0206%MW100"), "0007 요청 형식 오류"},  // second block missing
        {request("20rSB09%MW1"), "0007 요청 형식 오류"},
        {request("20rSB04%MW0"), "0007 요청 형식 오류"},  // no data count
        {request("20rSB05%MW10%4"), "0007 요청 형식 오류"},
        {request("20wSS0104%MW11"), "0007 요청 형식 오류"},  // data short for W
        {request("20wSS010A%MW1.2.3.40001"), "0007 디바이스 표기 오류: %MW1.2.3.4"},
        {request("20wSS0108 %MW10x1"), "0007 디바이스 표기 오류:  %MW10x1"},
        {request("20RSS11"), "0003"},
        {request("20RSS0111%MW00000000000010"), "0004"},
        {request("20RSB11%MW0000000000001001"), "0004"},
        {request("20RSS0105%MW10000"), "1234"},
        {request("20RSB05%MW1001X"), "1234"},
        {request("20WSS0105%MW100001FF"), "1234"},
    };
    // The outcome is flattened to one string: a parse error alone, a refusal code followed by its
    // frame error when present, or "served". For example, "20RSS11" gives just "0003".
    for (const auto& c : cases) {
        auto r = parse_cnet_request(c.frame);
        std::string got;
        if (!r)
            got = cnet_error_text(r.error());
        else if (r->kind == CnetSlaveRequest::Kind::Refused)
            got = r->nakCode + (r->error ? " " + cnet_error_text(*r->error) : "");
        else
            got = "served";
        EXPECT_EQ(got, c.result) << ::testing::PrintToString(c.frame);
    }
}

TEST_F(CnetServe, ReadsWithBccFollowingTheLetter) {
    // Whether the reply carries a BCC follows the letter's case, not whether the request carried
    // one. Neither request here has a trailing sum.
    EXPECT_EQ(serve(request("20rSS0104%MW0")), ack("20rSS01020000", true));
    EXPECT_EQ(serve(request("20RSS0104%MW0")), ack("20RSS01020000", false));
    // Serving reads leaves `areas` empty, so reads allocate no storage and unwritten words read as
    // zero.
    EXPECT_TRUE(memory.areas.empty());  // reads create nothing
    // A wrong BCC after the EOT changes nothing.
    EXPECT_EQ(serve(request("20rSS0104%MW0", "00")), ack("20rSS01020000", true));

    ASSERT_FALSE(write_area_word(memory, 'M', 0, 0x0008));
    ASSERT_FALSE(write_area_word(memory, 'M', 1, 0x1234));
    // Word 0 holds 0x0008, so bit 3 reads "01" and bit 4 reads "00". The reply is the block count
    // 02, then for each block a length 01 followed by its data.
    EXPECT_EQ(serve(request("20RSS0204%MX304%MX4")), ack("20RSS0201010100", false));
    // Word 1 holds 0x1234. Byte 2 is its low half 0x34 and byte 3 its high half 0x12.
    EXPECT_EQ(serve(request("20RSS0204%MB204%MB3")), ack("20RSS02013401" "12", false));
    ASSERT_FALSE(write_area_word(memory, 'M', 7, 0xAAAA));
    // `%ML1` spans words 4 to 7. Word 7 holds 0xAAAA, so it appears last in the eight data bytes.
    EXPECT_EQ(serve(request("20rSS0104%ML1")), ack("20rSS0108000000000000AAAA", true));
    // The documented example: one word holding 0x1234 answers with BCC 10.
    EXPECT_EQ(serve(request("20rSS0104%MW1")), ack("20rSS01021234", true));
    // This pins the sum of the reply built above, so the helper's BCC is tied to a known value.
    EXPECT_EQ(ack("20rSS01021234", true).back(), '0');
    // Another station: no reply, no error.
    EXPECT_FALSE(serve(request("21rSS0104%MW1")));
    // The station is checked before the letter, so even an unknown command for station 21 gets no
    // reply.
    EXPECT_FALSE(serve(request("21Q")));
    EXPECT_TRUE(errors().empty());
}

// Every refusal names the request's letter as received, its type or register
// number, and the code the manuals give; the BCC follows the letter.
TEST_F(CnetServe, NakTable) {
    ASSERT_FALSE(write_area_word(memory, 'M', 0, 0x5555));
    const std::pair<const char*, const char*> cases[] = {
        {"20RSS11", "20RSS0003"},
        {"20rSS0111%MW00000000000010", "20rSS0004"},
        {"20RSS0105%MK10", "20RSS0007"},
        {"20RSS0105$MW10", "20RSS0007"},
        {"20RSS0105%MW^&", "20RSS0007"},
        {"20rSB05%MW10%4", "20rSB0007"},
        {"20WSS0106%MX41011", "20WSS0011"},
        {"20RSS0105%MW10000", "20RSS1234"},
        {"20RSS0205%MW1005%MB10", "20RSS1332"},
        {"20wSS0205%MW10000105%MB1001", "20wSS1332"},
        {"20WSS0105%MW10AA%5", "20WSS1432"},
        {"20WSB05%MW1001AA%5", "20WSB1432"},
        {"20RSS0108%MWFFFFF", "20RSS7132"},
        {"20RSS0108%MW70000", "20RSS7132"},
        {"20RSB08%MW6550028", "20RSB7132"},
        {"20RSB05%MB10FF", "20RSB1232"},
        {"20RSB06%MW1003D", "20RSB1232"},
        {"20rSB04%MD01F", "20rSB1232"},
        {"20RSB04%MX001", "20RSB1132"},
        {"20WSB04%MX0010001", "20WSB1132"},
        {"20WSB04%MW001123", "20WSB0007"},
        {"20Q", "20Q0007"},
        {"20qSS", "20qSS0007"},
        // Monitors are not kept: out of range, or never registered.
        {"20X20RSS0104%MW0", "20X200290"},
        {"20y20", "20y200190"},
        {"20x01RSS0104%MW0", "20x010090"},
        {"20Y1F", "20Y1F0090"},
        {"20YZZ", "20YZZ0090"},
    };
    for (const auto& [req, reply] : cases) {
        // As in `request`, a lower-case letter at index 2 means the frame carries a BCC.
        const bool bcc = std::islower(static_cast<unsigned char>(req[2]));
        // The sum is taken over the bare request and then appended. This makes the frame's BCC
        // correct, so each NAK is caused by the text, not the sum.
        EXPECT_EQ(serve(request(req, bcc ? sum_text(request(req)) : "")), nak(reply, bcc)) << req;
    }
    // Every refused frame left word 0 as it was seeded.
    EXPECT_EQ(read_area_word(memory, 'M', 0), 0x5555);
    EXPECT_TRUE(activity().empty());
}

TEST_F(CnetServe, BlockReads) {
    ASSERT_FALSE(write_area_word(memory, 'M', 2, 0x0102));
    ASSERT_FALSE(write_area_word(memory, 'M', 3, 0x0304));
    // A byte block counts bytes: byte n is the low (n even) or high half of word n / 2.
    EXPECT_EQ(serve(request("20RSB04%MB502")), ack("20RSB01020104", false));
    // Bytes 4 to 7 come out low before high for each word: 02 01 04 03.
    EXPECT_EQ(serve(request("20RSB04%MB404")), ack("20RSB010402010403", false));
    EXPECT_EQ(serve(request("20RSB04%MW202")), ack("20RSB010401020304", false));
    auto sixty = serve(request("20RSB06%MW1003C"));
    ASSERT_TRUE(sixty);
    EXPECT_EQ(std::string(sixty->begin() + 1, sixty->begin() + 10), "20RSB0178");
    // 0x3C words is 120 bytes, shown as "78". The frame is ACK, nine header characters, 240 hex
    // digits and ETX, with no sum because the letter is upper case.
    EXPECT_EQ(sixty->size(), 1u + 9u + 240u + 1u);
    auto bytes = serve(request("20RSB05%MB1078"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin() + 1, bytes->begin() + 10), "20RSB0178");
    // The last byte and word of the area.
    EXPECT_EQ(serve(request("20RSB09%MB13107101")), ack("20RSB010100", false));
    // Byte 131071 is the last one in the area, so a count of 2 runs past the end and is refused
    // with 7132.
    EXPECT_EQ(serve(request("20RSB09%MB13107102")), nak("20RSB7132", false));
    EXPECT_EQ(serve(request("20RSB08%MW6553501")), ack("20RSB01020000", false));
    EXPECT_TRUE(activity().empty());
}

TEST_F(CnetServe, IndividualWrites) {
    EXPECT_EQ(serve(request("20wSS0105%MW101234")), ack("20wSS", true));
    EXPECT_EQ(read_area_word(memory, 'M', 10), 0x1234);
    auto a = activity();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(app.payloads("sim-activity").at(0),
              R"({"sessionId":"ls_cnet","space":"M","address":10,"value":4660})");
    app.clear();

    EXPECT_EQ(serve(request("20WSS0105%MX1701")), ack("20WSS", false));
    // Bit 17 is bit 1 of word 1 at 16 bits per word, so the word reads 0x0002.
    EXPECT_EQ(read_area_word(memory, 'M', 1), 0x0002);
    EXPECT_EQ(serve(request("20WSS0105%DX1700")), ack("20WSS", false));
    EXPECT_EQ(serve(request("20WSS0204%MB3AB04%MB2CD")), ack("20WSS", false));
    EXPECT_EQ(serve(request("20WSS0104%DL0"
                            "0001000200030004")),
              ack("20WSS", false));
    // The byte writes to bytes 3 and 2 in one frame combine into word 1 as 0xABCD.
    EXPECT_EQ(read_area_word(memory, 'M', 1), 0xABCD);
    EXPECT_EQ(read_area_word(memory, 'D', 3), 4);
    a = activity();
    // Two bytes of one word: the word once, with its last value.
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[1]["space"], "D");
    EXPECT_EQ(a[1]["address"], 1);
    EXPECT_EQ(a[2]["value"], 0xABCD);
    app.clear();

    // A refused block leaves every block unwritten and emits nothing.
    for (const char* refused : {"20wSS0205%MW200001"
                                "05%MW21zz99",
                                "20WSS0205%MX32001"
                                "05%MX32102"}) {
        // As in `request`, only a lower-case letter gets a sum. Here that means `w`.
        const bool bcc = refused[2] == 'w';
        auto reply = serve(request(refused, bcc ? sum_text(request(refused)) : ""));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->at(0), 0x15) << refused;
    }
    // Word 20 stays zero, so the valid first block was not written when the second block was
    // refused.
    EXPECT_EQ(read_area_word(memory, 'M', 20), 0);
    EXPECT_EQ(serve(request("20WSS0108%MW65536"
                            "0001")),
              nak("20WSS7132", false));
    EXPECT_EQ(serve(request("20WSS0108%MD32768"
                            "00010002")),
              nak("20WSS7132", false));
    EXPECT_EQ(serve(request("20WSS010A%MX1048576"
                            "01")),
              nak("20WSS7132", false));
    EXPECT_EQ(serve(request("20WSS0108%MWFFFFF"
                            "0001")),
              nak("20WSS7132", false));
    EXPECT_TRUE(activity().empty());
}

TEST_F(CnetServe, BlockWrites) {
    ASSERT_FALSE(write_area_word(memory, 'M', 2, 0x7777));
    EXPECT_EQ(serve(request("20wSB04%MW003"
                            "00010002")),
              ack("20wSB", true));
    EXPECT_EQ(read_area_word(memory, 'M', 0), 1);
    EXPECT_EQ(read_area_word(memory, 'M', 1), 2);
    // The count asks for three words, but the data covers two. The third word keeps its seeded
    // value.
    EXPECT_EQ(read_area_word(memory, 'M', 2), 0x7777);  // no data for the third word
    EXPECT_EQ(activity().size(), 2u);
    app.clear();
    // A byte block writes bytes, the same bytes rSS of each byte reads.
    EXPECT_EQ(serve(request("20WSB05%MB1002"
                            "1122")),
              ack("20WSB", false));
    // Byte 10 is the low half and byte 11 the high half of word 5, giving 0x2211. That is one
    // word, so there is one activity event.
    EXPECT_EQ(read_area_word(memory, 'M', 5), 0x2211);
    EXPECT_EQ(serve(request("20RSS0205%MB1005%MB11")), ack("20RSS0201110122", false));
    EXPECT_EQ(activity().size(), 1u);
    app.clear();
    // Bytes beyond the count are ignored.
    EXPECT_EQ(serve(request("20WSB04%MB501"
                            "ABCDEF01")),
              ack("20WSB", false));
    // A count of 1 writes only byte 5, the high half of word 2, so 0x7777 becomes 0xAB77. The rest
    // of the data is dropped.
    EXPECT_EQ(read_area_word(memory, 'M', 2), 0xAB77);
    EXPECT_EQ(read_area_word(memory, 'M', 3), 0);
    EXPECT_EQ(activity().size(), 1u);
    app.clear();

    EXPECT_EQ(serve(request("20WSB04%MW03D"
                            "0001")),
              nak("20WSB1232", false));
    EXPECT_EQ(serve(request("20WSB08%MW6553502"
                            "00010002")),
              nak("20WSB7132", false));
    EXPECT_EQ(read_area_word(memory, 'M', 65535), 0);
    EXPECT_TRUE(activity().empty());
}

TEST_F(CnetServe, MalformedFramesAreLoggedAndAnswered) {
    // A wrong header byte gets no reply but is still logged, as the error list below shows.
    EXPECT_FALSE(serve({0x06, '2', '0'}));
    // A bad device name still gets a NAK with the request's letter. The reply's BCC follows the
    // letter, even though the request's sum is wrong.
    EXPECT_EQ(serve(request("20wSS010A%MW1.2.3.40001", "00")), nak("20wSS0007", true));
    EXPECT_EQ(serve(request("20Z")), nak("20Z0007", false));
    // Two characters give no letter, so there is no reply. The frame error is still logged.
    EXPECT_FALSE(serve(request("20")));
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"Cnet 프레임 오류: 예상치 못한 헤더 바이트 0x06",
                                        "Cnet 프레임 오류: 디바이스 표기 오류: %MW1.2.3.4",
                                        "Cnet 프레임 오류: 알 수 없는 명령어 0x7A",
                                        "Cnet 프레임 오류: 요청 형식 오류"}));
}
