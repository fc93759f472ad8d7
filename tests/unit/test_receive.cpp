// The byte source and the receive machine on their own: each framing's
// frames complete, split across receives, silent, garbled, cut off by a
// closing peer, and arriving after the deadline; the carry-over of a server's
// read-ahead; the tag check; and the socket source on a real socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "wire/modbus/codec.h"
#include "wire/framing.h"
#include "transport/receive.h"
#include "transport/tcp.h"

namespace ostrada {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A source that plays a script: each step is bytes (handed out as the
// receive's `max` allows, the rest kept for the next receive), a quiet
// receive, or the peer closing. After the script the source stays quiet.
class ScriptedSource final : public ByteSource {
  public:
    struct Step {
        Got got;
        Bytes bytes;
    };
    explicit ScriptedSource(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}

    Got receive(Bytes& into, std::size_t max, SteadyTime) override {
        ++receives;
        if (steps_.empty()) return Got::Quiet;
        Step& step = steps_.front();
        if (step.got != Got::Data) {
            const Got got = step.got;
            steps_.pop_front();
            if (got == Got::Failed) return failed(IoError::custom("line broke"));
            return got;
        }
        const std::size_t n = std::min(max, step.bytes.size());
        into.insert(into.end(), step.bytes.begin(), step.bytes.begin() + static_cast<long>(n));
        step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<long>(n));
        if (step.bytes.empty()) steps_.pop_front();
        return Got::Data;
    }
    Status<IoError> send(std::span<const std::uint8_t> bytes, std::size_t& taken) override {
        taken = bytes.size();
        return Unit{};
    }
    void discard_pending() override { steps_.clear(); }

    // Bytes the machine left in the source.
    std::size_t left() const {
        std::size_t n = 0;
        for (const auto& s : steps_) n += s.bytes.size();
        return n;
    }
    int receives = 0;

  private:
    std::deque<Step> steps_;
};

using Step = ScriptedSource::Step;

Step data(Bytes b) {
    return {Got::Data, std::move(b)};
}
Step quiet() {
    return {Got::Quiet, {}};
}
Step closed() {
    return {Got::Closed, {}};
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes first(const Bytes& b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<long>(n));
}
Bytes from(const Bytes& b, std::size_t n) {
    return Bytes(b.begin() + static_cast<long>(n), b.end());
}

const Bytes kPdu{0x03, 0x02, 0x00, 0x2A};
const Bytes kRtu = rtu_frame(1, kPdu);       // 7 bytes
const Bytes kMbap = mbap_frame(5, 1, kPdu);  // 11 bytes
const Bytes kRtuRequest = rtu_frame(1, Bytes{0x03, 0x00, 0x0A, 0x00, 0x01});
const Bytes kCnet{0x06, '2', '0', 'R', 'S', 'S', '0', '1', '0', '2', '0', '0', 'F', 'F', 0x03};
const Bytes kTrailing{0xAA, 0xBB};

enum class Role { Reply, Request };

struct Case {
    const char* name;
    const Framing* framing;
    Role role;
    std::vector<Step> script;
    bool pastDeadline;  // the deadline has passed when the first byte is there
    Gathered expected;
    Bytes frame;  // what the gather hands over with Frame
};

std::vector<Case> cases() {
    const Bytes fc8{0x01, 0x08, 0x00};  // a function whose reply length no rule tells
    return {
        // complete: cut to the length; an MBAP reply takes no byte beyond its frame.
        {"RtuSerialComplete",
         &kRtuFraming,
         Role::Reply,
         {data(cat(kRtu, kTrailing))},
         false,
         Gathered::Frame,
         kRtu},
        {"MbapComplete",
         &kMbapFraming,
         Role::Reply,
         {data(cat(kMbap, kTrailing))},
         false,
         Gathered::Frame,
         kMbap},
        {"RtuTcpComplete",
         &kRtuOverTcpFraming,
         Role::Reply,
         {data(cat(kRtu, kTrailing))},
         false,
         Gathered::Frame,
         kRtu},
        {"CnetComplete",
         &kCnetFraming,
         Role::Reply,
         {data(cat(kCnet, kTrailing))},
         false,
         Gathered::Frame,
         kCnet},
        {"RtuRequestComplete",
         &kRtuFraming,
         Role::Request,
         {data(kRtuRequest)},
         false,
         Gathered::Frame,
         kRtuRequest},
        // split: the parts come in separate receives, with no quiet between.
        {"RtuSerialSplit",
         &kRtuFraming,
         Role::Reply,
         {data(first(kRtu, 1)), data(from(kRtu, 1))},
         false,
         Gathered::Frame,
         kRtu},
        {"MbapSplitInHeader",
         &kMbapFraming,
         Role::Reply,
         {data(first(kMbap, 3)), data(from(kMbap, 3))},
         false,
         Gathered::Frame,
         kMbap},
        {"RtuTcpSplit",
         &kRtuOverTcpFraming,
         Role::Reply,
         {data(first(kRtu, 2)), data(from(kRtu, 2))},
         false,
         Gathered::Frame,
         kRtu},
        {"CnetSplit",
         &kCnetFraming,
         Role::Reply,
         {data(first(kCnet, 9)), data(from(kCnet, 9))},
         false,
         Gathered::Frame,
         kCnet},
        // silent: nothing until the deadline.
        {"RtuSerialSilent", &kRtuFraming, Role::Reply, {}, false, Gathered::Nothing, {}},
        {"MbapSilent", &kMbapFraming, Role::Reply, {}, false, Gathered::Nothing, {}},
        {"RtuTcpSilent", &kRtuOverTcpFraming, Role::Reply, {}, false, Gathered::Nothing, {}},
        {"CnetSilent", &kCnetFraming, Role::Request, {}, false, Gathered::Nothing, {}},
        // garbage: what no rule completes ends by silence (a line) or the
        // deadline (RTU over TCP) and is handed over for the checks to judge;
        // an MBAP frame that stops short is out of step.
        {"RtuSerialGarbage",
         &kRtuFraming,
         Role::Reply,
         {data(fc8), quiet()},
         false,
         Gathered::Frame,
         fc8},
        {"MbapGarbage",
         &kMbapFraming,
         Role::Reply,
         {data(first(kMbap, 8)), quiet()},
         false,
         Gathered::Stalled,
         {}},
        {"RtuTcpGarbage",
         &kRtuOverTcpFraming,
         Role::Reply,
         {data(fc8), quiet()},
         false,
         Gathered::Frame,
         fc8},
        {"CnetGarbage",
         &kCnetFraming,
         Role::Reply,
         {data(first(kCnet, 5)), quiet()},
         false,
         Gathered::Frame,
         first(kCnet, 5)},
        // Two requests in one read on a line: not one sound request, so silence ends it.
        {"RtuRequestTwoInOneRead",
         &kRtuFraming,
         Role::Request,
         {data(cat(kRtuRequest, kTrailing)), quiet()},
         false,
         Gathered::Frame,
         cat(kRtuRequest, kTrailing)},
        {"RtuRequestBadCrc",
         &kRtuFraming,
         Role::Request,
         {data(cat(first(kRtuRequest, 7), {0x00})), quiet()},
         false,
         Gathered::Frame,
         cat(first(kRtuRequest, 7), {0x00})},
        // closed: a frame without a length field is what came; MBAP needs its whole frame.
        {"MbapClosedInBody",
         &kMbapFraming,
         Role::Reply,
         {data(first(kMbap, 9)), closed()},
         false,
         Gathered::Closed,
         {}},
        {"MbapClosedBeforeAny",
         &kMbapFraming,
         Role::Request,
         {closed()},
         false,
         Gathered::Closed,
         {}},
        {"RtuTcpClosedInFrame",
         &kRtuOverTcpFraming,
         Role::Reply,
         {data(first(kRtu, 4)), closed()},
         false,
         Gathered::Frame,
         first(kRtu, 4)},
        {"RtuTcpClosedBeforeAny",
         &kRtuOverTcpFraming,
         Role::Reply,
         {closed()},
         false,
         Gathered::Closed,
         {}},
        {"RtuSerialFailed",
         &kRtuFraming,
         Role::Reply,
         {data(first(kRtu, 2)), {Got::Failed, {}}},
         false,
         Gathered::Failed,
         {}},
        // late: the first byte is there but the deadline has passed. On a
        // line the deadline is not looked at once a byte came; RTU over TCP
        // ends at it with what has come; an MBAP frame waits its gap.
        {"RtuSerialLate",
         &kRtuFraming,
         Role::Reply,
         {data(first(kRtu, 2)), data(from(kRtu, 2))},
         true,
         Gathered::Frame,
         kRtu},
        {"MbapLate",
         &kMbapFraming,
         Role::Reply,
         {data(first(kMbap, 7)), data(from(kMbap, 7))},
         true,
         Gathered::Frame,
         kMbap},
        {"RtuTcpLate",
         &kRtuOverTcpFraming,
         Role::Reply,
         {data(first(kRtu, 2)), data(from(kRtu, 2))},
         true,
         Gathered::Frame,
         first(kRtu, 2)},
        {"CnetLate",
         &kCnetBccFraming,
         Role::Reply,
         {data(first(kCnet, 3)), data(from(kCnet, 3)), data({'A', 'B'})},
         true,
         Gathered::Frame,
         cat(kCnet, {'A', 'B'})},
    };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GatherTable : public ::testing::TestWithParam<Case> {};

TEST_P(GatherTable, EndsWhereItsFramingSays) {
    const Case& c = GetParam();
    ScriptedSource source(c.script);
    Receiver receiver(source);
    const auto now = Clock::now();
    const ReceiveWait wait{c.pastDeadline ? now - 1ms : now + 1s, 100ms};
    const FrameRule rule =
        c.role == Role::Reply ? reply_rule(*c.framing) : request_rule(*c.framing);
    Bytes frame;
    EXPECT_EQ(receiver.gather(rule, wait, frame), c.expected);
    if (c.expected == Gathered::Frame) {
        EXPECT_EQ(frame, c.frame);
    }
    if (c.expected == Gathered::Failed) {
        EXPECT_EQ(source.failure().message, "line broke");
    }
}

INSTANTIATE_TEST_SUITE_P(Framings, GatherTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Receiver, AnMbapReplyLeavesTheBytesBeyondItInTheSource) {
    ScriptedSource source({data(cat(kMbap, kTrailing))});
    Receiver receiver(source);
    Bytes frame;
    ASSERT_EQ(receiver.gather(reply_rule(kMbapFraming), {Clock::now() + 1s, 100ms}, frame),
              Gathered::Frame);
    EXPECT_EQ(source.left(), kTrailing.size());
    EXPECT_EQ(receiver.pending(), 0u);
}

// A server reads ahead: two requests in one receive are two frames, and a
// request that stops short (the accept thread's turn does not wait) is kept
// whole for the next gather, which finishes it.
TEST(Receiver, ReadAheadCarriesBytesOverToTheNextFrame) {
    const Bytes second = mbap_frame(6, 1, kPdu);
    ScriptedSource source(
        {data(cat(cat(kMbap, second), first(kMbap, 4))), quiet(), data(from(kMbap, 4))});
    Receiver receiver(source, true);
    const FrameRule rule = request_rule(kMbapFraming);
    Bytes frame;
    ASSERT_EQ(receiver.gather(rule, {Clock::now() + 1s, 100ms}, frame), Gathered::Frame);
    EXPECT_EQ(frame, kMbap);
    ASSERT_EQ(receiver.gather(rule, {Clock::now() + 1s, 100ms}, frame), Gathered::Frame);
    EXPECT_EQ(frame, second);
    EXPECT_EQ(source.receives, 1);
    EXPECT_EQ(receiver.gather(rule, {Clock::now(), 0ms}, frame), Gathered::Stalled);
    EXPECT_EQ(receiver.pending(), 4u);
    ASSERT_EQ(receiver.gather(rule, {Clock::now() + 1s, 100ms}, frame), Gathered::Frame);
    EXPECT_EQ(frame, kMbap);
}

TEST(Receiver, AReplyToAnotherRequestIsPassedOverAndTheWaitGoesOn) {
    const Bytes request = mbap_frame(5, 1, Bytes{0x03, 0x00, 0x00, 0x00, 0x01});
    const Bytes stale = mbap_frame(4, 1, kPdu);
    ScriptedSource source({data(stale), data(kMbap)});
    Receiver receiver(source);
    std::vector<std::string> notes;
    Bytes reply;
    ASSERT_EQ(receiver.gather_reply(kMbapFraming, request, {Clock::now() + 1s, 100ms}, reply,
                                    [&](const std::string& n, const Bytes&) { notes.push_back(n); }),
              Gathered::Frame);
    EXPECT_EQ(reply, kMbap);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind(
                  "다른 요청의 늦은 응답을 건너뜁니다 (트랜잭션 ID 0004, 기다리는 ID 0005)", 0),
              0u)
        << notes[0];
}

TEST(Receiver, DiscardKeepsWhatItDroppedAndDrainStopsAtQuiet) {
    ScriptedSource late({data({0x01, 0x02}), quiet(), data({0x03}), closed(), data({0x09})});
    Receiver receiver(late);
    EXPECT_EQ(receiver.discard_until(Clock::now() + 1s), (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(late.left(), 1u);  // the close ends the discard

    ScriptedSource talk({data({0x01}), data({0x02}), quiet(), data({0x07})});
    Receiver drainer(talk);
    drainer.drain(0ms, Clock::now() + 1s);
    EXPECT_EQ(talk.left(), 1u);  // what comes after the quiet is the next frame's
}

// The system's errors map to what a receive answers in one place.
TEST(ByteSource, ErrorsMapToOneAnswer) {
    const struct {
        IoError::Kind kind;
        std::optional<Got> got;
    } table[] = {
        {IoError::Kind::Interrupted, std::nullopt}, {IoError::Kind::WouldBlock, Got::Quiet},
        {IoError::Kind::TimedOut, Got::Quiet},      {IoError::Kind::ConnectionClosed, Got::Closed},
        {IoError::Kind::Other, Got::Failed},
    };
    for (const auto& row : table)
        EXPECT_EQ(got_from_error(IoError::custom("x", row.kind)), row.got)
            << static_cast<int>(row.kind);
    EXPECT_EQ(got_from_error(IoError::from_errno(ECONNRESET)), Got::Failed);
}

// The socket source on a real connected pair: data as it comes (at most
// `max`), quiet once the deadline has passed, closed when the peer shuts down.
TEST(ByteSource, SocketReceivesDataQuietAndClosed) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Socket near(fds[0]), far(fds[1]);
    SocketSource source(near);
    const Bytes sent{1, 2, 3, 4, 5};
    ASSERT_TRUE(socket_send_all(far, sent));
    Bytes into{9};
    EXPECT_EQ(source.receive(into, 3, Clock::now() + 1s), Got::Data);
    EXPECT_EQ(into, (Bytes{9, 1, 2, 3}));
    source.discard_pending();
    const auto start = Clock::now();
    EXPECT_EQ(source.receive(into, 16, start + 40ms), Got::Quiet);
    EXPECT_GE(Clock::now() - start, 40ms);
    EXPECT_EQ(into.size(), 4u);
    ASSERT_EQ(::shutdown(far.fd(), SHUT_WR), 0);
    EXPECT_EQ(source.receive(into, 16, Clock::now() + 1s), Got::Closed);
    // The other direction still carries a send.
    EXPECT_TRUE(source.send(Bytes{7}));
}

}  // namespace
}  // namespace ostrada
