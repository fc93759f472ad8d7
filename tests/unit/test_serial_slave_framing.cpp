// How the serial slaves end a request: at once when it is whole and sound by
// its own rule, by silence otherwise; and what they log when their port fails.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <variant>

#include "bytes.h"
#include "master_fixture.h"
#include "process.h"
#include "wire/cnet/codec.h"
#include "protocols/cnet/slave.h"
#include "wire/modbus/codec.h"
#include "protocols/modbus/slave.h"
#include "wire/framing.h"
#include "session/serial_slave_loop.h"
#include "session/session_manager.h"
#include "session/worker_thread.h"
#include "transport/receive.h"

using namespace ostrada;
using namespace ostrada::test;
using namespace std::chrono_literals;

namespace {

// A line played from a script: each read takes the next chunk (or error);
// once the script is used up every read is a quiet slice.
class ScriptedLine : public SerialDevice {
  public:
    using Step = std::variant<Bytes, IoError>;
    explicit ScriptedLine(std::deque<Step> script) : script_(std::move(script)) {}

    Result<std::size_t, IoError> read(std::span<std::uint8_t> buf) override {
        ++reads;
        note("read");
        if (script_.empty()) {
            std::this_thread::sleep_for(1ms);
            return fail(IoError::custom("quiet", IoError::Kind::TimedOut));
        }
        Step step = std::move(script_.front());
        script_.pop_front();
        if (auto* e = std::get_if<IoError>(&step)) return fail(std::move(*e));
        auto& bytes = std::get<Bytes>(step);
        std::copy(bytes.begin(), bytes.end(), buf.begin());
        return bytes.size();
    }
    Status<IoError> write_all(std::span<const std::uint8_t>) override {
        note("write");
        return Unit{};
    }
    Status<IoError> flush() override { return Unit{}; }
    Status<IoError> clear_input() override { return Unit{}; }
    Status<IoError> set_timeout(std::chrono::milliseconds) override { return Unit{}; }
    std::chrono::milliseconds timeout() const override { return kSerialPortTimeout; }

    // The first operations on the line, in order ("read", "write").
    std::vector<std::string> first_ops() const {
        std::lock_guard lock(mu_);
        return ops_;
    }

    int reads = 0;

  private:
    void note(const char* op) {
        std::lock_guard lock(mu_);
        if (ops_.size() < 4) ops_.push_back(op);
    }
    mutable std::mutex mu_;
    std::vector<std::string> ops_;
    std::deque<Step> script_;
};

Bytes with_crc(Bytes b) {
    const std::uint16_t crc = modbus_crc16(b);
    b.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    return b;
}

Bytes cnet(std::string_view text, bool bcc) {
    // Room for the whole frame first: growing a one-byte vector here makes
    // g++ 12 warn of a copy out of bounds that cannot happen.
    Bytes b;
    b.reserve(text.size() + 4);
    b.push_back(kCnetEnq);
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(kCnetEot);
    if (bcc) {
        const std::string sum = cnet_bcc(b);
        b.insert(b.end(), sum.begin(), sum.end());
    }
    return b;
}

bool wait_tx(RecordingApp& app) {
    return app.wait_for(
        [](const std::vector<RecordedEvent>& ev) {
            return std::any_of(ev.begin(), ev.end(), [](const RecordedEvent& e) {
                return e.payload.find("\"tx\"") != std::string::npos;
            });
        },
        5s);
}

const Bytes kReadHolding = bytes_of("01 03 00 00 00 01 84 0A");
const Bytes kWriteRegisters = with_crc(bytes_of("01 10 00 01 00 02 04 00 0A 01 02"));

struct EndCase {
    const char* name;
    FrameLength rule;
    Bytes gathered;
    std::optional<std::size_t> end;
};

TEST(RequestEnd, IsKnownOnlyForAWholeSoundRequest) {
    Bytes bad_crc = kReadHolding;
    bad_crc.back() ^= 0xFF;
    Bytes bad_bcc = cnet("20rSS0106%MW100", true);
    bad_bcc.back() = '0' + (bad_bcc.back() == '0');
    const EndCase cases[] = {
        {"FC 3 whole", &rtu_request_end, kReadHolding, 8},
        {"FC 3 and a byte more", &rtu_request_end, [] { auto b = kReadHolding; b.push_back(0); return b; }(), 8},
        {"FC 3 short", &rtu_request_end, Bytes(kReadHolding.begin(), kReadHolding.end() - 1), std::nullopt},
        {"FC 3 bad CRC", &rtu_request_end, bad_crc, std::nullopt},
        {"FC 6", &rtu_request_end, with_crc(bytes_of("01 06 00 01 00 03")), 8},
        {"FC 16 by its byte count", &rtu_request_end, kWriteRegisters, 13},
        {"FC 16 before its byte count", &rtu_request_end, bytes_of("01 10 00 01 00 02"), std::nullopt},
        {"FC 15 with byte count 0", &rtu_request_end, with_crc(bytes_of("01 0F 00 00 00 00 00")), 9},
        {"FC 8: length unknown", &rtu_request_end, with_crc(bytes_of("01 08 00 00 12 34")), std::nullopt},
        {"exception bit: not a request", &rtu_request_end, with_crc(bytes_of("01 83 02")), std::nullopt},
        {"one byte", &rtu_request_end, bytes_of("01"), std::nullopt},
        {"Cnet upper case ends at EOT", &cnet_request_end, cnet("20RSS0106%MW100", false), 17},
        {"Cnet lower case with its BCC", &cnet_request_end, cnet("20rSS0106%MW100", true), 19},
        {"Cnet lower case, BCC still coming", &cnet_request_end,
         [] { auto b = cnet("20rSS0106%MW100", true); b.pop_back(); return b; }(), std::nullopt},
        {"Cnet wrong BCC", &cnet_request_end, bad_bcc, std::nullopt},
        {"Cnet without EOT", &cnet_request_end, bytes_of("05 32 30 52"), std::nullopt},
        {"Cnet not starting with ENQ", &cnet_request_end,
         [] { auto b = cnet("20RSS0106%MW100", false); b[0] = 0x06; return b; }(), std::nullopt},
        {"Cnet EOT right after ENQ", &cnet_request_end, bytes_of("05 04"), 2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rule(c.gathered), c.end) << c.name;
}

struct FrameCase {
    const char* name;
    FrameLength rule;
    std::deque<ScriptedLine::Step> chunks;
    Bytes frame;
    int reads;  // a whole request is handed over without one more (quiet) read
};

TEST(SlaveRequestFrame, EndsAtOnceWhenWholeAndBySilenceOtherwise) {
    const Bytes two = [] {
        Bytes b = kReadHolding;
        b.insert(b.end(), kReadHolding.begin(), kReadHolding.end());
        return b;
    }();
    Bytes bad_crc = kReadHolding;
    bad_crc[7] ^= 1;
    const Bytes cnet_bcc_frame = cnet("20rSS0106%MW100", true);
    const Bytes cnet_plain = cnet("20RSS0106%MW100", false);
    FrameCase cases[] = {
        {"RTU whole in one read", &rtu_request_end, {kReadHolding}, kReadHolding, 1},
        {"RTU in two pieces",
         &rtu_request_end,
         {Bytes(kReadHolding.begin(), kReadHolding.begin() + 3),
          Bytes(kReadHolding.begin() + 3, kReadHolding.end())},
         kReadHolding,
         2},
        {"RTU FC 16", &rtu_request_end, {kWriteRegisters}, kWriteRegisters, 1},
        // Two requests in one read: the line carries more than one frame, and
        // silence ends it as before.
        {"RTU two requests in one read", &rtu_request_end, {two}, two, 2},
        {"RTU bad CRC", &rtu_request_end, {bad_crc}, bad_crc, 2},
        {"RTU without the rule", nullptr, {kReadHolding}, kReadHolding, 2},
        {"Cnet with BCC", &cnet_request_end, {cnet_bcc_frame}, cnet_bcc_frame, 1},
        {"Cnet BCC in a later read",
         &cnet_request_end,
         {Bytes(cnet_bcc_frame.begin(), cnet_bcc_frame.end() - 2),
          Bytes(cnet_bcc_frame.end() - 2, cnet_bcc_frame.end())},
         cnet_bcc_frame,
         2},
        {"Cnet without BCC", &cnet_request_end, {cnet_plain}, cnet_plain, 1},
    };
    for (auto& c : cases) {
        auto device = std::make_unique<ScriptedLine>(c.chunks);
        ScriptedLine& line = *device;
        SerialPort port(std::move(device));
        auto frame = read_serial_frame(port, c.rule);
        ASSERT_TRUE(frame.ok() && frame->has_value()) << c.name;
        EXPECT_EQ(**frame, c.frame) << c.name;
        EXPECT_EQ(line.reads, c.reads) << c.name;
    }
}

// What a line that several units share carries, as other units' traffic
// and this unit's requests: unit 0x12's request and reply, then ours.
const Bytes kOtherRead = with_crc(bytes_of("12 03 00 00 00 01"));      // 8 bytes
const Bytes kOtherReply = with_crc(bytes_of("12 03 02 00 2A"));        // 7 bytes
const Bytes kOtherWrite = with_crc(bytes_of("12 10 00 01 00 02 04 00 0A 01 02"));
const Bytes kOtherWriteReply = with_crc(bytes_of("12 10 00 01 00 02"));  // 8 bytes
const Bytes kOtherException = with_crc(bytes_of("12 83 02"));           // 5 bytes
const Bytes kOtherBits = with_crc(bytes_of("12 01 01 05"));             // 6 bytes

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(SharedRtuLine, FramesEndAtARequestsOrAReplysLength) {
    Bytes bad = kOtherReply;
    bad.back() ^= 1;
    const EndCase cases[] = {
        {"a request", &rtu_line_frame_end, kReadHolding, 8},
        {"another unit's request", &rtu_line_frame_end, kOtherRead, 8},
        {"a request of FC 16", &rtu_line_frame_end, kOtherWrite, 13},
        {"an exception", &rtu_line_frame_end, kOtherException, 5},
        // A reply shorter than a request of its function waits for the
        // request's CRC (or for silence): its first bytes may be a request's.
        {"a read reply alone", &rtu_line_frame_end, kOtherReply, std::nullopt},
        {"a bits reply alone", &rtu_line_frame_end, kOtherBits, std::nullopt},
        {"split: a read reply alone", &rtu_line_split, kOtherReply, 7},
        // An FC 16 reply is 8 bytes, a request of FC 16 longer: the request's
        // CRC decides once it is there, so 8 bytes alone wait (for silence).
        {"an FC 16 reply alone", &rtu_line_frame_end, kOtherWriteReply, std::nullopt},
        {"an FC 16 reply and a request", &rtu_line_frame_end,
         cat({kOtherWriteReply, kReadHolding, kReadHolding, kReadHolding}), 8},
        {"a read reply and then a request", &rtu_line_frame_end, cat({kOtherReply, kReadHolding}), 7},
        {"a read reply, its CRC broken", &rtu_line_frame_end, bad, std::nullopt},
        {"a request still coming", &rtu_line_frame_end,
         Bytes(kReadHolding.begin(), kReadHolding.begin() + 6), std::nullopt},
        // Silence: the first frame of what came.
        {"split: an FC 16 reply and a request", &rtu_line_split, cat({kOtherWriteReply, kReadHolding}), 8},
        {"split: a reply and a request", &rtu_line_split, cat({kOtherReply, kReadHolding}), 7},
        {"split: a request and a reply", &rtu_line_split, cat({kOtherRead, kOtherReply}), 8},
        {"split: noise", &rtu_line_split, bytes_of("12 03 00 00 01"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rule(c.gathered), c.end) << c.name;
}

// The RTU slave's loop on a scripted line: other units' frames close before
// a request to this unit, in one read or in several, and every frame gets
// its own "rx" entry; this unit's request is answered.
TEST(SharedRtuLine, ARequestRightAfterOtherUnitsTrafficIsServed) {
    const Bytes ours = kReadHolding;  // unit 1
    const std::string answer = "tx 0103020000B844";
    struct Case {
        const char* name;
        std::deque<ScriptedLine::Step> chunks;
        std::vector<Bytes> frames;
    } cases[] = {
        {"request, reply, ours: three reads", {kOtherRead, kOtherReply, ours},
         {kOtherRead, kOtherReply, ours}},
        {"reply and ours in one read", {kOtherRead, cat({kOtherReply, ours})},
         {kOtherRead, kOtherReply, ours}},
        {"all in one read", {cat({kOtherRead, kOtherReply, ours})}, {kOtherRead, kOtherReply, ours}},
        {"FC 16 and its reply, then ours", {kOtherWrite, kOtherWriteReply, ours},
         {kOtherWrite, kOtherWriteReply, ours}},
        {"an exception, then ours", {cat({kOtherRead, kOtherException, ours})},
         {kOtherRead, kOtherException, ours}},
        {"a bits reply, then ours", {kOtherBits, ours}, {kOtherBits, ours}},
    };
    for (const auto& c : cases) {
        SerialPort port(std::make_unique<ScriptedLine>(c.chunks));
        auto app = std::make_shared<RecordingApp>();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        std::thread loop([&, port = std::move(port)]() mutable {
            run_rtu_slave(std::move(port), new_modbus_sim_memory(), stop, 1, "s", app);
        });
        const bool answered = wait_tx(*app);
        *stop = true;
        loop.join();
        EXPECT_TRUE(answered) << c.name;
        std::vector<std::string> expect;
        for (const auto& f : c.frames) expect.push_back("rx " + hex_of(f));
        expect.push_back(answer);
        EXPECT_EQ(comm_log_lines(*app), expect) << c.name;
    }
}

// The slaves answer a whole request without waiting for the line to fall
// quiet first: the reply is written before the line is read again.
TEST(SerialSlaves, AnswerAWholeRequestAtOnce) {
    struct Case {
        const char* name;
        Bytes request;
        void (*run)(SerialPort, std::shared_ptr<std::atomic<bool>>, std::shared_ptr<AppHandle>);
    } cases[] = {
        {"modbus rtu", kReadHolding,
         [](SerialPort port, std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<AppHandle> app) {
             run_rtu_slave(std::move(port), new_modbus_sim_memory(), stop, 1, "s", app);
         }},
        {"cnet", cnet("20rSS0106%MW100", true),
         [](SerialPort port, std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<AppHandle> app) {
             run_cnet_slave(std::move(port), std::make_shared<CnetAreaMemory>(), stop, 0x20, false,
                            "s", app);
         }},
    };
    for (const auto& c : cases) {
        auto device = std::make_unique<ScriptedLine>(std::deque<ScriptedLine::Step>{c.request});
        ScriptedLine& line = *device;
        auto app = std::make_shared<RecordingApp>();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        std::thread loop([&, port = SerialPort(std::move(device))]() mutable {
            c.run(std::move(port), stop, app);
        });
        const bool answered = wait_tx(*app);
        const auto ops = line.first_ops();  // the line lives as long as the loop
        *stop = true;
        loop.join();
        ASSERT_TRUE(answered) << c.name;
        ASSERT_GE(ops.size(), 2u) << c.name;
        EXPECT_EQ(ops[0], "read") << c.name;
        EXPECT_EQ(ops[1], "write") << c.name;
    }
}

TEST(SlaveReadErrors, ARunOfFailuresIsLoggedOnceAndTheRecoveryOnce) {
    std::deque<ScriptedLine::Step> script;
    for (int i = 0; i < 5; ++i) script.push_back(IoError::from_errno(EIO));
    script.push_back(kReadHolding);
    SerialPort port(std::make_unique<ScriptedLine>(std::move(script)));
    auto app = std::make_shared<RecordingApp>();
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        run_serial_slave_loop(port, stop, *app, "s", kRtuFraming,
                              [](std::span<const std::uint8_t>) { return std::nullopt; });
    });
    const bool saw_rx = app->wait_for(
        [](const std::vector<RecordedEvent>& ev) {
            return std::any_of(ev.begin(), ev.end(), [](const RecordedEvent& e) {
                return e.payload.find("\"rx\"") != std::string::npos;
            });
        },
        5s);
    stop = true;
    loop.join();
    ASSERT_TRUE(saw_rx);
    EXPECT_EQ(comm_log_lines(*app),
              (std::vector<std::string>{"error 입출력 오류: " + IoError::from_errno(EIO).message,
                                        "info 시리얼 포트 읽기가 복구되었습니다",
                                        "rx " + hex_of(kReadHolding)}));
}

// The adapter under a running slave goes away (socat, which holds the other
// end of the pty, ends): one "error" entry with the system's text, however
// often the loop retries.
TEST(SlaveReadErrors, AVanishedDeviceIsReportedOnce) {
    struct Kind {
        const char* name;
        SessionConfig (*config)(const std::string& port);
    } kinds[] = {
        {"modbus rtu slave",
         [](const std::string& p) -> SessionConfig { return ModbusRtuSlave{test_serial(p), 1}; }},
        {"cnet slave",
         [](const std::string& p) -> SessionConfig { return CnetSlave{test_serial(p), 0x20, false}; }},
    };
    for (const auto& k : kinds) {
        auto pty = std::make_unique<PtyPair>();
        ASSERT_TRUE(pty->ok());
        auto app = std::make_shared<RecordingApp>();
        SessionManager manager;
        auto opened = open_session(manager, app, "s", k.config(pty->a()));
        ASSERT_TRUE(opened) << opened.error().display();
        pty.reset();
        const bool logged = app->wait_for(
            [](const std::vector<RecordedEvent>& ev) {
                return std::any_of(ev.begin(), ev.end(), [](const RecordedEvent& e) {
                    return e.payload.find("\"error\"") != std::string::npos;
                });
            },
            5s);
        // The loop keeps retrying every few milliseconds meanwhile.
        std::this_thread::sleep_for(10 * kSerialReadErrorPause);
        close_session(manager, "s");
        ASSERT_TRUE(logged) << k.name;
        std::vector<std::string> errors;
        for (const auto& l : comm_log_lines(*app))
            if (l.rfind("error ", 0) == 0) errors.push_back(l);
        EXPECT_EQ(errors, std::vector<std::string>{"error 입출력 오류: " +
                                                   IoError::from_errno(EIO).message})
            << k.name;
    }
}

}  // namespace
