// The Modbus RTU slave session on a pseudo-terminal pair, against a
// libmodbus RTU master, mbpoll and pymodbus, and raw frames for what no real
// master sends.
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "master_fixture.h"
#include "process.h"
#include "wire/modbus/codec.h"
#include "session/session_manager.h"
#include "session/worker_thread.h"
#include "sim_test_support.h"

using namespace ostrada;
using namespace ostrada::test;
using json = nlohmann::json;

namespace {

// Runs a ModbusRtuSlave session for unit 1 on pty end a and drives it from end b. Raw frames
// through RawLine cover unit ids, broadcast, bad CRC and shared-line timing, and libmodbus, mbpoll
// and a pymodbus script act as real masters. The fixture opens the session in SetUp and closes it
// in TearDown. sim_read and sim_write reach the slave's memory directly, so tests preload values
// and check what writes left behind. The comm-log lines and sim-activity events the app records
// show what the slave received, sent and changed.
struct RtuSlave : ::testing::Test {
    PtyPair pty;
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
    SessionManager manager;

    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        auto r = open_session(manager, app, "modbus_rtu", ModbusRtuSlave{test_serial(pty.a()), 1});
        ASSERT_TRUE(r) << r.error().display();
    }
    void TearDown() override { close_session(manager, "modbus_rtu"); }

    // Returns the values from start as json, or an empty json after recording a failure.
    json read(const std::string& space, std::uint32_t start, std::uint32_t count) {
        auto r = sim_read(manager, "modbus_rtu", space, start, count);
        EXPECT_TRUE(r) << r.error();
        return r ? json::parse(r->dump()) : json();
    }
    std::vector<std::string> lines() { return comm_log_lines(*app); }
};

}  // namespace

TEST_F(RtuSlave, OpensConnectedWithItsDetail) {
    // There are two connection-state payloads, and the second, compared as exact JSON text, says
    // connected with a null clientCount.
    auto states = app->payloads("connection-state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(
        states[1],
        R"({"sessionId":"modbus_rtu","state":"connected","detail":"Modbus RTU 슬레이브 시뮬레이터 시작","clientCount":null})");
}

TEST_F(RtuSlave, RawFramesUnitIdsBroadcastAndBadCrc) {
    RawLine line(pty.b());
    ASSERT_TRUE(line.ok());
    // The documented exchange, one rx and one tx entry.
    line.write({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A});
    // A read of one holding register at 0 is answered with byte count 02 and value 0000.
    EXPECT_EQ(line.read_reply(), (Bytes{0x01, 0x03, 0x02, 0x00, 0x00, 0xB8, 0x44}));
    // The log entries may land after the reply is read, so the test waits for both before
    // comparing.
    ASSERT_TRUE(wait_events(*app, "comm-log", 2));
    EXPECT_EQ(lines(), (std::vector<std::string>{"rx 010300000001840A", "tx 0103020000B844"}));
    app->clear();

    // Another unit id: no reply, only its rx entry.
    line.write({0x02, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x39});
    EXPECT_TRUE(line.read_reply(400).empty());
    // A broadcast write changes the memory and gets no reply.
    line.write({0x00, 0x06, 0x00, 0x05, 0x12, 0x34, 0x95, 0x6D});
    EXPECT_TRUE(line.read_reply(400).empty());
    // The broadcast to unit 0 wrote 0x1234 to holding 5, although nothing was sent back.
    EXPECT_EQ(read("holding", 5, 1), json::array({0x1234}));
    // A wrong CRC, and a frame of three bytes.
    line.write({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0B});
    // The last CRC byte is 0x0B instead of 0x0A. Read low byte first, the received CRC is 0x0B84
    // against the computed 0x0A84.
    EXPECT_TRUE(line.read_reply(400).empty());
    line.write({0x01, 0x03, 0x00});
    // Three bytes cannot hold a unit id, a function code and a two-byte CRC, so the frame is
    // reported too short and gets no answer.
    EXPECT_TRUE(line.read_reply(400).empty());
    ASSERT_TRUE(wait_events(*app, "comm-log", 6));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "rx 0203000000018439",
                           "rx 000600051234956D",
                           "rx 010300000001840B",
                           "error 프레임 오류: CRC 오류 (수신 0x0B84, 계산 0x0A84)",
                           "rx 010300",
                           "error 프레임 오류: 프레임이 너무 짧습니다 (3 바이트)",
                       }));
    // Since the clear, only the broadcast write changed memory, so there is one sim-activity event
    // and it carries 0x1234.
    auto activity = events_named(*app, "sim-activity");
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0]["value"], 0x1234);
}

// A line shared with unit 18: its request, its reply 2 ms later, and a
// request to this unit 5 ms after that, well inside the 30 ms of silence
// that would otherwise end one merged frame. Each is a frame of its own,
// and this unit's request is answered.
TEST_F(RtuSlave, OnASharedLineARequestCloseAfterAnotherUnitsReplyIsServed) {
    // Holding 0 is 0x0102, so this unit's answer is 03 02 01 02.
    ASSERT_TRUE(sim_write(manager, "modbus_rtu", "holding", 0, 0x0102));
    RawLine line(pty.b());
    ASSERT_TRUE(line.ok());
    const auto with_crc = [](std::uint8_t unit, const Bytes& pdu) { return rtu_frame(unit, pdu); };
    struct Case {
        const char* what;
        Bytes request;
        Bytes reply;
    } cases[] = {
        {"a read", with_crc(18, {0x03, 0x00, 0x00, 0x00, 0x01}), with_crc(18, {0x03, 0x02, 0x00, 0x2A})},
        {"a multiple write", with_crc(18, {0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02}),
         with_crc(18, {0x10, 0x00, 0x01, 0x00, 0x02})},
        {"an exception", with_crc(18, {0x03, 0xFF, 0xFF, 0x00, 0x02}), with_crc(18, {0x83, 0x02})},
    };
    const Bytes ours = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    const Bytes answer = rtu_frame(1, Bytes{0x03, 0x02, 0x01, 0x02});
    for (const auto& c : cases) {
        app->clear();
        line.write(c.request);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        line.write(c.reply);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        line.write(ours);
        // There are four log lines: each of the three received frames is its own rx entry, and the
        // answer is one tx.
        EXPECT_EQ(line.read_reply(), answer) << c.what;
        ASSERT_TRUE(wait_events(*app, "comm-log", 4)) << c.what;
        EXPECT_EQ(lines(), (std::vector<std::string>{"rx " + hex_of(c.request), "rx " + hex_of(c.reply),
                                                     "rx " + hex_of(ours), "tx " + hex_of(answer)}))
            << c.what;
    }
}

TEST_F(RtuSlave, MultipleWritesAreCheckedAgainstTheirQuantity) {
    ASSERT_TRUE(sim_write(manager, "modbus_rtu", "coil", 100, 1));
    ASSERT_TRUE(sim_write(manager, "modbus_rtu", "holding", 1, 0x5A5A));
    ASSERT_TRUE(sim_write(manager, "modbus_rtu", "holding", 3, 0x5A5A));
    RawLine line(pty.b());
    ASSERT_TRUE(line.ok());
    // check_multiple_writes sends each write's PDU through the first callback and reads memory
    // through the second. It returns the number of sim-activity events the writes should raise,
    // which is compared at the end.
    const std::size_t events = check_multiple_writes(
        [&](const MultipleWrite& w) {
            line.write(rtu_frame(1, w.pdu));
            EXPECT_EQ(line.read_reply(), rtu_frame(1, w.reply)) << w.what;
        },
        [&](const char* area, int address, int count) { return read(area, address, count); });
    EXPECT_EQ(events_named(*app, "sim-activity").size(), events);
}

TEST_F(RtuSlave, LibmodbusMaster) {
    // Input 3 = 777 and discrete input 2 set, both read back below through libmodbus.
    ASSERT_EQ(sim_write(manager, "modbus_rtu", "input", 3, 777).ok(), true);
    ASSERT_EQ(sim_write(manager, "modbus_rtu", "discreteInput", 2, 1).ok(), true);
    modbus_t* ctx = modbus_new_rtu(pty.b().c_str(), 19200, 'N', 8, 1);
    ASSERT_TRUE(ctx);
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 1, 0);
    ASSERT_EQ(modbus_connect(ctx), 0);
    std::uint16_t regs[4] = {};
    std::uint8_t bits[4] = {};
    EXPECT_EQ(modbus_read_input_registers(ctx, 3, 1, regs), 1);
    EXPECT_EQ(regs[0], 777);
    EXPECT_EQ(modbus_read_input_bits(ctx, 0, 4, bits), 4);
    // Discrete inputs 0 to 3 come back as 0, 0, 1, 0: only input 2 is set.
    EXPECT_EQ(std::vector<int>(bits, bits + 4), (std::vector<int>{0, 0, 1, 0}));
    const std::uint16_t values[2] = {0xCAFE, 42};
    EXPECT_EQ(modbus_write_registers(ctx, 10, 2, values), 2);
    EXPECT_EQ(modbus_write_bit(ctx, 9, 1), 1);
    EXPECT_EQ(modbus_read_registers(ctx, 10, 2, regs), 2);
    EXPECT_EQ(regs[1], 42);
    EXPECT_EQ(modbus_read_bits(ctx, 9, 1, bits), 1);
    EXPECT_EQ(bits[0], 1);
    // Address 65535 with quantity 2 runs past the last address. The slave answers with an
    // exception, and libmodbus maps it to errno EMBXILADD.
    EXPECT_EQ(modbus_read_registers(ctx, 65535, 2, regs), -1);
    EXPECT_EQ(errno, EMBXILADD);
    // Broadcast: this libmodbus still waits for an answer, which never comes.
    modbus_set_slave(ctx, 0);
    // 300 ms bounds the wait for the broadcast, which gets no answer.
    modbus_set_response_timeout(ctx, 0, 300000);
    EXPECT_EQ(modbus_write_register(ctx, 20, 99), -1);
    modbus_close(ctx);
    modbus_free(ctx);
    // 0xCAFE written above reads back as 51966.
    EXPECT_EQ(read("holding", 10, 2), json::parse("[51966,42]"));
    EXPECT_EQ(read("coil", 9, 1), json::array({1}));
    // Waits up to 2 s for at least four sim-activity events before holding 20 is read, where the
    // unanswered broadcast wrote 99.
    ASSERT_TRUE(app->wait_for(
        [](const std::vector<RecordedEvent>& ev) {
            return std::count_if(ev.begin(), ev.end(),
                                 [](auto& e) { return e.name == "sim-activity"; }) >= 4;
        },
        std::chrono::milliseconds(2000)));
    EXPECT_EQ(read("holding", 20, 1), json::array({99}));
}

// The same table as the TCP server's, from a libmodbus RTU master.
TEST_F(RtuSlave, StandardExceptionCodesForALibmodbusMaster) {
    ASSERT_TRUE(sim_write(manager, "modbus_rtu", "coil", 100, 1));
    ASSERT_TRUE(sim_write(manager, "modbus_rtu", "holding", 1, 0x5A5A));
    modbus_t* ctx = modbus_new_rtu(pty.b().c_str(), 19200, 'N', 8, 1);
    ASSERT_TRUE(ctx);
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 1, 0);
    ASSERT_EQ(modbus_connect(ctx), 0);
    check_standard_exceptions(
        [&](const Bytes& pdu) {
            // Prepends unit 1, and libmodbus adds the CRC when it sends the raw request.
            Bytes req{0x01};
            req.insert(req.end(), pdu.begin(), pdu.end());
            if (modbus_send_raw_request(ctx, req.data(), static_cast<int>(req.size())) < 0)
                return Bytes{};
            std::uint8_t rsp[MODBUS_RTU_MAX_ADU_LENGTH];
            // n > 3 guarantees at least one PDU byte between the unit id and the CRC. A failed
            // send or receive is passed on as an empty reply.
            const int n = modbus_receive_confirmation(ctx, rsp);
            return n > 3 ? Bytes(rsp + 1, rsp + n - 2) : Bytes{};  // no unit id, no CRC
        },
        [&](const char* area, int address, int count) { return read(area, address, count); });
    modbus_close(ctx);
    modbus_free(ctx);
}

TEST_F(RtuSlave, MbpollAndPymodbus) {
    ASSERT_TRUE(sim_write(manager, "modbus_rtu", "holding", 0, 321).ok());
    // mbpoll's -r is a one-based reference, so -r 1 reads holding 0 and prints it as [1]. -t 4
    // selects holding registers and -1 polls once.
    auto reader = Child::spawn({"mbpoll", "-m", "rtu", "-b", "19200", "-d", "8", "-P", "none", "-a",
                                "1", "-r", "1", "-c", "2", "-t", "4", "-1", pty.b()});
    std::string out;
    while (auto l = reader.read_line(std::chrono::milliseconds(5000))) out += *l + "\n";
    EXPECT_EQ(reader.wait(std::chrono::milliseconds(5000)), 0) << out;
    EXPECT_NE(out.find("[1]: \t321"), std::string::npos) << out;
    auto writer = Child::spawn({"mbpoll", "-m", "rtu", "-b", "19200", "-d", "8", "-P", "none", "-a",
                                "1", "-r", "50", "-t", "4", "-1", pty.b(), "5", "6"});
    out.clear();
    while (auto l = writer.read_line(std::chrono::milliseconds(5000))) out += *l + "\n";
    EXPECT_EQ(writer.wait(std::chrono::milliseconds(5000)), 0) << out;
    EXPECT_EQ(read("holding", 49, 2), json::parse("[5,6]")) << out;

    ASSERT_TRUE(sim_write(manager, "modbus_rtu", "input", 2, 4242).ok());
    ASSERT_TRUE(sim_write(manager, "modbus_rtu", "discreteInput", 1, 1).ok());
    // The script prints one JSON line with what it read and whether it got an exception. Holding
    // 30 to 33 must afterwards be 7, 8, 9, 10.
    auto py = Child::spawn({"/usr/bin/python3",
                            std::string(OSTRADA_SOURCE_DIR) + "/tests/peers/sim_pymodbus_client.py",
                            "rtu", pty.b()});
    auto line = py.read_line(std::chrono::milliseconds(20000));
    ASSERT_TRUE(line) << "no answer from the pymodbus client";
    auto got = json::parse(*line);
    EXPECT_EQ(got["input"], json::parse("[0,0,4242]")) << *line;
    EXPECT_EQ(got["holding"], json::parse("[7,8,9]")) << *line;
    EXPECT_EQ(got["coils"], json::parse("[true,false,true]")) << *line;
    EXPECT_EQ(got["exception"], true) << *line;
    EXPECT_EQ(read("holding", 30, 4), json::parse("[7,8,9,10]"));
}

TEST_F(RtuSlave, StopsPromptlyAndFreesThePort) {
    // Closing must return within 400 ms.
    const auto t0 = std::chrono::steady_clock::now();
    close_session(manager, "modbus_rtu");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));
    // The port can be opened again at once.
    auto again = open_session(manager, app, "modbus_rtu", ModbusRtuSlave{test_serial(pty.a()), 1});
    EXPECT_TRUE(again) << (again ? "" : again.error().display());
}

TEST(RtuSlaveOpen, FailuresLeaveNothingOpen) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    auto app = std::make_shared<RecordingApp>();
    SessionManager manager;
    // A path that does not exist fails to open. The error text starts with the port name, and
    // rfind at 0 checks only that prefix.
    auto missing = open_session(manager, app, "modbus_rtu",
                                ModbusRtuSlave{test_serial("/dev/no-such-port"), 1});
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error().display().rfind("시리얼 포트를 열 수 없습니다: /dev/no-such-port (", 0),
        0u);
    // The worker thread refused: the port is closed again and can be opened.
    refuse_worker_thread_starts_for_test(1);
    auto refused =
        open_session(manager, app, "modbus_rtu", ModbusRtuSlave{test_serial(pty.a()), 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "시뮬레이터 작업 스레드를 시작할 수 없습니다");
    // The refusal is shown as a disconnected state carrying the same text, and no session is left
    // registered.
    EXPECT_EQ(connection_states(*app).back()["state"], "disconnected");
    EXPECT_EQ(connection_states(*app).back()["detail"], refused.error().display());
    EXPECT_TRUE(manager.ids().empty());
    // A normal open afterwards succeeds, so the refused attempt closed the port again.
    EXPECT_TRUE(open_session(manager, app, "modbus_rtu", ModbusRtuSlave{test_serial(pty.a()), 1}));
    close_session(manager, "modbus_rtu");
}
