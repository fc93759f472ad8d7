// The Cnet slave session on a pseudo-terminal pair: raw request frames
// written byte by byte, and our own Cnet master on the other end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "master_fixture.h"
#include "process.h"
#include "session/session_manager.h"
#include "session/worker_thread.h"
#include "sim_test_support.h"

using namespace ostrada;
using namespace ostrada::test;
using json = nlohmann::json;

namespace {

std::string bcc_of(const Bytes& b) {
    unsigned s = 0;
    for (auto x : b) s += x;
    char t[3];
    std::snprintf(t, sizeof t, "%02X", s & 0xFF);
    return t;
}

// ENQ text EOT, and the BCC when the letter (text[2]) is lower case.
Bytes request(const std::string& text) {
    Bytes b{0x05};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0x04);
    if (std::islower(static_cast<unsigned char>(text.at(2)))) {
        auto s = bcc_of(b);
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

Bytes reply(std::uint8_t head, const std::string& text) {
    Bytes b{head};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0x03);
    if (std::islower(static_cast<unsigned char>(text.at(2)))) {
        auto s = bcc_of(b);
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

struct CnetSlaveLine : ::testing::Test {
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
    SessionManager manager;
    std::string port;

    void TearDown() override { close_session(manager, "ls_cnet"); }
    // The slave, station 32, on `near`.
    void open(const std::string& near) {
        port = near;
        auto r = open_session(manager, app, "ls_cnet", CnetSlave{test_serial(port), 0x20, false});
        ASSERT_TRUE(r) << r.error().display();
    }
};

// The slave ends a frame whose length it cannot tell at the line's first
// 30 ms silence. A frame whose 1 ms gaps between written bytes the machine
// stretched to this long may have been split by it, and is sent again rather
// than judged.
constexpr auto kLongestFairGap = std::chrono::milliseconds(20);

}  // namespace

TEST_F(CnetSlaveLine, RawFramesByteByByte) {
    DirectPty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_NO_FATAL_FAILURE(open(pty.near_path()));
    EXPECT_EQ(
        app->payloads("connection-state").at(1),
        R"x({"sessionId":"ls_cnet","state":"connected","detail":"Cnet 슬레이브 시뮬레이터 시작 (국번 32)","clientCount":null})x");
    RawLine line = RawLine::far_end_of(pty.far_fd());
    ASSERT_TRUE(line.ok());
    struct Case {
        std::string req;
        Bytes answer;  // empty: no reply
    } cases[] = {
        // Writes and reads of every size type, with and without BCC.
        {"20wSS0105%MX1701", reply(0x06, "20wSS")},
        {"20WSS0104%MB3AB", reply(0x06, "20WSS")},
        {"20wSS0105%MW101234", reply(0x06, "20wSS")},
        {"20WSS0104%DD112345678", reply(0x06, "20WSS")},
        {"20wSS0104%LL00001000200030004", reply(0x06, "20wSS")},
        {"20RSS0205%MX1705%MX16", reply(0x06, "20RSS0201010100")},
        {"20rSS0104%MB3", reply(0x06, "20rSS0101AB")},
        {"20RSS0205%MW1005%MW11", reply(0x06, "20RSS020212340200" "00")},
        {"20RSS0104%DD1", reply(0x06, "20RSS010412345678")},
        {"20RSS0104%LL0", reply(0x06, "20RSS0108" "0001000200030004")},
        {"20rSB04%MW002", reply(0x06, "20rSB01040000AB02")},
        {"20WSB05%MW1002"
         "BEEF0001",
         reply(0x06, "20WSB")},
        {"20RSB04%MD501", reply(0x06, "20RSB0104BEEF0001")},
        // NAKs repeat the letter and the type or register number.
        {"20RSB04%MX001", reply(0x15, "20RSB1132")},
        {"20rSB06%MW1003D", reply(0x15, "20rSB1232")},
        {"20RSB08%MW6550028", reply(0x15, "20RSB7132")},
        {"20wSB04%MW001"
         "ABC",
         reply(0x15, "20wSB0007")},
        {"20x01", reply(0x15, "20x010090")},
        {"20RSS0204%MW004%MB0", reply(0x15, "20RSS1332")},
        // A frame that does not parse is answered too; another station is not.
        {"20Q", reply(0x15, "20Q0007")},
        {"21RSS0104%MW0", {}},
    };
    // Only a case whose gap was stretched is sent again; every other case is
    // judged on its first sending. Writes land the same however often they
    // are sent, so the reads after them see the same values either way.
    constexpr int kTries = 3;
    std::vector<Bytes> got;
    std::vector<const char*> unjudged;
    bool resent = false;
    for (const auto& c : cases) {
        for (int attempt = 1;; ++attempt) {
            const auto longest = line.write_slowly(request(c.req));
            Bytes reply = line.read_reply(c.answer.empty() ? 350 : 1000);
            if (longest <= kLongestFairGap) {
                got.push_back(std::move(reply));
                break;
            }
            resent = true;
            std::printf("%s: a gap of %lld ms between two written bytes; send it again\n",
                        c.req.c_str(),
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
            line.drain();  // the answers to the pieces of a split frame
            if (attempt == kTries) {
                unjudged.push_back(c.req.c_str());
                got.push_back(c.answer);
                break;
            }
        }
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[i], cases[i].answer) << cases[i].req;
    // What the peer wrote is what sim_read sees.
    auto words = sim_read(manager, "ls_cnet", "d", 2, 2);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->dump(), "[4660,22136]");
    if (!unjudged.empty())
        GTEST_SKIP() << "every sending of " << ::testing::PrintToString(unjudged)
                     << " had a gap stretched past the fair bound";
    // The record counts each frame once only when no frame was sent twice.
    if (resent) return;
    ASSERT_TRUE(app->wait_for([](const std::vector<RecordedEvent>& ev) { return ev.size() > 40; },
                              std::chrono::milliseconds(2000)));
    auto errors = log_entries(*app, "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["message"], "Cnet 프레임 오류: 알 수 없는 명령어 0x71");
    EXPECT_EQ(log_entries(*app, "rx").size(), std::size(cases));
    EXPECT_EQ(log_entries(*app, "tx").size(), std::size(cases) - 1);
    auto activity = events_named(*app, "sim-activity");
    ASSERT_EQ(activity.size(), 1u + 1u + 1u + 2u + 4u + 2u);
    EXPECT_EQ(activity[3]["space"], "D");
    EXPECT_EQ(activity[3]["address"], 2);
    EXPECT_EQ(activity[3]["value"], 0x1234);
}

TEST_F(CnetSlaveLine, OurOwnCnetMaster) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_NO_FATAL_FAILURE(open(pty.a()));
    auto master_app = std::make_shared<RecordingApp>();
    SessionManager masters;
    ASSERT_TRUE(
        open_session(masters, master_app, "ls_cnet", CnetMaster{test_serial(pty.b()), 1000, true}));
    ASSERT_TRUE(sim_write(manager, "ls_cnet", "M", 100, 0x00FF));

    auto read =
        call_cnet(master_app, masters, "ls_cnet",
                  {{"stationNo", 32}, {"command", "rss"}, {"devices", {"%MW100", "%MW101"}}});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ((*read)["values"].dump(), R"(["00FF","0000"])");
    EXPECT_TRUE((*read)["nakCode"].is_null());
    auto bit = call_cnet(master_app, masters, "ls_cnet",
                         {{"stationNo", 32}, {"command", "rss"}, {"devices", {"%MX100.0"}}});
    ASSERT_TRUE(bit) << bit.error();
    EXPECT_EQ((*bit)["values"].dump(), R"(["00"])");

    // A byte block is bytes both ways.
    ASSERT_TRUE(call_cnet(master_app, masters, "ls_cnet",
                          {{"stationNo", 32},
                           {"command", "wsb"},
                           {"device", "%MB10"},
                           {"count", 2},
                           {"values", {"11", "22"}}}));
    auto bytes = call_cnet(master_app, masters, "ls_cnet",
                           {{"stationNo", 32}, {"command", "rsb"}, {"device", "%MB10"}, {"count", 2}});
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ((*bytes)["values"].dump(), R"(["1122"])");
    auto one = call_cnet(master_app, masters, "ls_cnet",
                         {{"stationNo", 32}, {"command", "rss"}, {"devices", {"%MB11"}}});
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ((*one)["values"].dump(), R"(["22"])");
    EXPECT_EQ(sim_read(manager, "ls_cnet", "M", 5, 1)->dump(), "[8721]");

    auto write = call_cnet(master_app, masters, "ls_cnet",
                           {{"stationNo", 32},
                            {"command", "wsb"},
                            {"device", "%MW200"},
                            {"count", 2},
                            {"values", {"1234", "5678"}}});
    ASSERT_TRUE(write) << write.error();
    EXPECT_TRUE((*write)["nakCode"].is_null());
    EXPECT_EQ(sim_read(manager, "ls_cnet", "M", 200, 2)->dump(), "[4660,22136]");

    auto nak =
        call_cnet(master_app, masters, "ls_cnet",
                  {{"stationNo", 32}, {"command", "rsb"}, {"device", "%MW0"}, {"count", 61}});
    ASSERT_TRUE(nak) << nak.error();
    EXPECT_EQ((*nak)["nakCode"], "1232");
    auto monitor = call_cnet(master_app, masters, "ls_cnet",
                             {{"stationNo", 32}, {"command", "monitorExecute"}, {"regNo", 1}});
    ASSERT_TRUE(monitor) << monitor.error();
    EXPECT_EQ((*monitor)["nakCode"], "0090");
    auto registration = call_cnet(master_app, masters, "ls_cnet",
                                  {{"stationNo", 32}, {"command", "monitorRegister"}, {"regNo", 31},
                                   {"devices", {"%MW0"}}});
    ASSERT_TRUE(registration) << registration.error();
    EXPECT_EQ((*registration)["nakCode"], "0090");
    close_session(masters, "ls_cnet");
}

TEST(CnetSlaveOpen, FailuresLeaveNothingOpen) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto app = std::make_shared<RecordingApp>();
    SessionManager manager;
    auto missing =
        open_session(manager, app, "ls_cnet", CnetSlave{test_serial("/dev/no-such-port"), 5, true});
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error().display().rfind("시리얼 포트를 열 수 없습니다: /dev/no-such-port (", 0),
        0u);
    refuse_worker_thread_starts_for_test(1);
    auto refused = open_session(manager, app, "ls_cnet", CnetSlave{test_serial(pty.a()), 5, true});
    ASSERT_FALSE(refused);
    EXPECT_EQ(connection_states(*app).back()["detail"], refused.error().display());
    EXPECT_TRUE(manager.ids().empty());
    // The port was closed with the refused thread's body.
    ASSERT_TRUE(open_session(manager, app, "ls_cnet", CnetSlave{test_serial(pty.a()), 5, true}));
    EXPECT_EQ(connection_states(*app).back()["detail"], "Cnet 슬레이브 시뮬레이터 시작 (국번 5)");
    close_session(manager, "ls_cnet");
}
