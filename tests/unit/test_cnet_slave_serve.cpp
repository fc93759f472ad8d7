#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocols/cnet/slave.h"
#include "wire/cnet/slave_request.h"
#include "recording_app.h"
#include "protocols/cnet/area_memory.h"

using namespace ostrada;
using Bytes = std::vector<std::uint8_t>;

namespace {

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
    b.insert(b.end(), after.begin(), after.end());
    return b;
}

// ACK or NAK, the text, ETX and, with `bcc`, the two sum characters.
Bytes reply(std::uint8_t head, const std::string& text, bool bcc) {
    Bytes b{head};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0x03);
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
        return serve_cnet_frame(frame, 0x20, memory, app, "ls_cnet");
    }
    std::vector<nlohmann::json> activity() {
        std::vector<nlohmann::json> out;
        for (auto& p : app.payloads("sim-activity")) out.push_back(nlohmann::json::parse(p));
        return out;
    }
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (auto& p : app.payloads("comm-log")) {
            auto j = nlohmann::json::parse(p);
            if (j["direction"] == "error") out.push_back(j["message"]);
        }
        return out;
    }
};

}  // namespace

TEST(ParseCnetRequest, Kinds) {
    auto r = parse_cnet_request(request("20rSS0206%MW10004%MX3F", "ZZ"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, CnetSlaveRequest::Kind::ReadSingle);
    EXPECT_EQ(r->station, 0x20);
    EXPECT_TRUE(r->bcc);
    EXPECT_EQ(r->names, (std::vector<std::string>{"%MW100", "%MX3"}));  // trailing F ignored

    auto w =
        parse_cnet_request(request("05WSS0204%MX101"
                                   "04%mD0"
                                   "12345678"));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->bcc);
    ASSERT_EQ(w->writes.size(), 2u);
    EXPECT_EQ(w->writes[1].first, "%mD0");  // exactly as received
    EXPECT_EQ(w->writes[1].second, "12345678");

    auto b = parse_cnet_request(request("FFwSB04%MW0030001000200"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->kind, CnetSlaveRequest::Kind::WriteBlock);
    EXPECT_EQ(b->count, 3);
    EXPECT_EQ(b->data, "0001000200");

    auto m = parse_cnet_request(request("01x07R whatever"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, CnetSlaveRequest::Kind::Monitor);
    EXPECT_TRUE(m->bcc);
    // "+7" reads as a hexadecimal field.
    auto plus = parse_cnet_request(request("+7RSB04%MW00A"));
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->station, 7);
    EXPECT_EQ(plus->count, 10);
}

TEST(ParseCnetRequest, Errors) {
    struct Case {
        Bytes frame;
        std::string text;
    } cases[] = {
        {{0x06, '2', '0', 0x04}, "예상치 못한 헤더 바이트 0x06"},
        {{0x05, '2', '0', 'r'}, "EOT 를 찾을 수 없습니다"},
        {request("2"), "요청 형식 오류"},
        {request("G0rSS00"), "요청 형식 오류"},
        {request("20"), "요청 형식 오류"},
        {request("20Z"), "알 수 없는 명령어 0x7A"},
        {request("20s"), "알 수 없는 명령어 0x73"},
        {request("20r"), "요청 형식 오류"},
        {request("20rS"), "요청 형식 오류"},
        {request("20rsb04%MW001"), "요청 형식 오류"},  // the type is upper case only
        {request("20rSX"), "요청 형식 오류"},
        {request("20rSS0206%MW100"), "요청 형식 오류"},  // second block missing
        {request("20rSB09%MW1"), "요청 형식 오류"},
        {request("20rSB04%MW0"), "요청 형식 오류"},     // no data count
        {request("20wSS0104%MW11"), "요청 형식 오류"},  // data short for W
        {request("20wSS010A%MW1.2.3.40001"), "디바이스 표기 오류: %MW1.2.3.4"},
        {request("20wSS0108 %MW10x1"), "디바이스 표기 오류:  %MW10x1"},
        {request("20x"), "요청 형식 오류"},
    };
    for (const auto& c : cases) {
        auto r = parse_cnet_request(c.frame);
        ASSERT_FALSE(r) << ::testing::PrintToString(c.frame);
        EXPECT_EQ(cnet_error_text(r.error()), c.text) << ::testing::PrintToString(c.frame);
    }
}

TEST_F(CnetServe, ReadsWithBccFollowingTheLetter) {
    EXPECT_EQ(serve(request("20rSS0104%MW0")), ack("20rSS01020000", true));
    EXPECT_EQ(serve(request("20RSS0104%MW0")), ack("20RSS01020000", false));
    EXPECT_TRUE(memory.areas.empty());  // reads create nothing
    // A wrong BCC after the EOT changes nothing.
    EXPECT_EQ(serve(request("20rSS0104%MW0", "00")), ack("20rSS01020000", true));

    ASSERT_FALSE(write_area_word(memory, 'M', 0, 0x0008));
    ASSERT_FALSE(write_area_word(memory, 'M', 1, 0x1234));
    EXPECT_EQ(serve(request("20RSS0304%MX304%MB204%MD0")), ack("20RSS0301010134040008"
                                                               "1234",
                                                               false));
    ASSERT_FALSE(write_area_word(memory, 'M', 7, 0xAAAA));
    EXPECT_EQ(serve(request("20rSS0104%ML1")), ack("20rSS0108000000000000AAAA", true));
    // The documented example: one word holding 0x1234 answers with BCC 10.
    EXPECT_EQ(serve(request("20rSS0104%MW1")), ack("20rSS01021234", true));
    EXPECT_EQ(ack("20rSS01021234", true).back(), '0');
    // Another station: no reply, no error.
    EXPECT_FALSE(serve(request("21rSS0104%MW1")));
    EXPECT_TRUE(errors().empty());
}

TEST_F(CnetServe, BlockReads) {
    ASSERT_FALSE(write_area_word(memory, 'M', 2, 0x0102));
    ASSERT_FALSE(write_area_word(memory, 'M', 3, 0x0304));
    EXPECT_EQ(serve(request("20RSB04%MB502")), ack("20RSB01040102"
                                                   "0304",
                                                   false));
    auto sixty = serve(request("20RSB06%MW1003C"));
    ASSERT_TRUE(sixty);
    EXPECT_EQ(std::string(sixty->begin() + 1, sixty->begin() + 10), "20RSB0178");
    EXPECT_EQ(sixty->size(), 1u + 9u + 240u + 1u);
    EXPECT_EQ(serve(request("20RSB06%MW1003D")), nak("20R1232", false));
    EXPECT_EQ(serve(request("20rSB04%MD01F")), nak("20r1232", true));
    EXPECT_EQ(serve(request("20RSB08%MW6550028")), nak("20R7132", false));
    EXPECT_EQ(serve(request("20RSB04%MX001")), nak("20R1132", false));
    EXPECT_EQ(serve(request("20RSB04%MQ001")), nak("20R1132", false));
    EXPECT_EQ(serve(request("20RSS0204%MW004%MQ0")), nak("20R1132", false));
    // rSS never gets 7132: past the table reads as 0.
    EXPECT_EQ(serve(request("20RSS0108%MW99999")), ack("20RSS01020000", false));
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
    EXPECT_EQ(read_area_word(memory, 'M', 1), 0x0002);
    EXPECT_EQ(serve(request("20WSS0105%DX1700")), ack("20WSS", false));
    EXPECT_EQ(serve(request("20WSS0204%MB3AB04%DL0"
                            "0001000200030004")),
              ack("20WSS", false));
    EXPECT_EQ(read_area_word(memory, 'M', 1), 0xAB02);
    EXPECT_EQ(read_area_word(memory, 'D', 3), 4);
    a = activity();
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[1]["space"], "D");
    EXPECT_EQ(a[1]["address"], 1);
    EXPECT_EQ(a[2]["value"], 0xAB02);
    app.clear();

    // The second block fails: the first stays written, no event, NAK 0007.
    EXPECT_EQ(serve(request("20wSS0205%MW200001"
                            "05%MW21zz99")),
              nak("20w0007", true));
    EXPECT_EQ(read_area_word(memory, 'M', 20), 1);
    EXPECT_EQ(read_area_word(memory, 'M', 21), 0);
    EXPECT_EQ(serve(request("20WSS0108%MW65536"
                            "0001")),
              nak("20W7132", false));
    EXPECT_EQ(serve(request("20WSS0108%MD32768"
                            "00010002")),
              nak("20W7132", false));
    EXPECT_EQ(serve(request("20WSS010A%MX1048576"
                            "01")),
              nak("20W7132", false));
    EXPECT_TRUE(activity().empty());
}

TEST_F(CnetServe, BlockWrites) {
    ASSERT_FALSE(write_area_word(memory, 'M', 2, 0x7777));
    EXPECT_EQ(serve(request("20wSB04%MW003"
                            "00010002")),
              ack("20wSB", true));
    EXPECT_EQ(read_area_word(memory, 'M', 0), 1);
    EXPECT_EQ(read_area_word(memory, 'M', 1), 2);
    EXPECT_EQ(read_area_word(memory, 'M', 2), 0x7777);  // no data for the third word
    EXPECT_EQ(activity().size(), 2u);
    app.clear();
    // Bytes beyond the words are ignored; a byte device writes whole words.
    EXPECT_EQ(serve(request("20WSB04%MB501"
                            "ABCDEF01")),
              ack("20WSB", false));
    EXPECT_EQ(read_area_word(memory, 'M', 2), 0xABCD);
    EXPECT_EQ(read_area_word(memory, 'M', 3), 0);
    EXPECT_EQ(activity().size(), 1u);
    app.clear();

    EXPECT_EQ(serve(request("20WSB04%MW001"
                            "123")),
              nak("20W0007", false));
    EXPECT_EQ(serve(request("20WSB04%MW001"
                            "12G4")),
              nak("20W0007", false));
    EXPECT_EQ(serve(request("20WSB04%MX001"
                            "0001")),
              nak("20W1132", false));
    EXPECT_EQ(serve(request("20WSB04%MW03D"
                            "0001")),
              nak("20W1232", false));
    EXPECT_EQ(serve(request("20WSB08%MW6553502"
                            "00010002")),
              nak("20W7132", false));
    EXPECT_EQ(read_area_word(memory, 'M', 65535), 0);
    EXPECT_TRUE(activity().empty());
}

TEST_F(CnetServe, MonitorsAndBadFrames) {
    EXPECT_EQ(serve(request("20x01RSS0104%MW0")), nak("20y0090", true));
    EXPECT_EQ(serve(request("20X01")), nak("20Y0090", false));
    EXPECT_EQ(serve(request("20Y01")), nak("20Y0090", false));
    EXPECT_FALSE(serve({0x06, '2', '0'}));
    EXPECT_FALSE(serve(request("20wSS010A%MW1.2.3.40001")));
    EXPECT_FALSE(serve(request("20Z")));
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"Cnet 프레임 오류: 예상치 못한 헤더 바이트 0x06",
                                        "Cnet 프레임 오류: 디바이스 표기 오류: %MW1.2.3.4",
                                        "Cnet 프레임 오류: 알 수 없는 명령어 0x7A"}));
}
