/*
 * Drives handle_slave_pdu directly against a fresh simulator memory and checks three things: the
 * reply bytes, the stored tables and the sim-activity events. Each test gets its own Fixture,
 * which holds a new memory and a LockCheckingApp bound to it. serve sends a PDU under the session
 * id "modbus_tcp", and activity parses each recorded sim-activity payload as JSON. Malformed or
 * out-of-range requests must come back as two-byte exception replies (the function code with 0x80
 * set, then 01, 02 or 03) that change nothing and emit nothing. Valid reads and writes are checked
 * at the table edges and at the protocol's largest quantities.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocols/modbus/request_handler.h"
#include "recording_app.h"

using namespace ostrada;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Records sim-activity and checks, at every emit, that the memory's lock is free.
class LockCheckingApp : public RecordingApp {
  public:
    explicit LockCheckingApp(ModbusSimMemory& m) : memory_(m) {}
    void emit(std::string_view event, std::string payload) override {
        // A successful try_lock means nothing held the memory mutex while this event was emitted,
        // and the lock is released at once. A failed try_lock counts an emit made while the
        // handler still held it.
        if (memory_.mutex.try_lock()) {
            memory_.mutex.unlock();
        } else {
            ++emitted_under_lock;
        }
        RecordingApp::emit(event, std::move(payload));
    }
    // The write tests require this to stay 0, so every sim-activity event must be sent after the
    // handler has let go of the memory lock.
    int emitted_under_lock = 0;

  private:
    // This is held by reference, so the memory must outlive the app. Fixture declares memory
    // before app so that the memory exists when the app binds to it.
    ModbusSimMemory& memory_;
};

struct Fixture : ::testing::Test {
    // Each test starts from its own memory, so the table checks in one test never see another
    // test's writes.
    std::shared_ptr<ModbusSimMemory> memory = new_modbus_sim_memory();
    LockCheckingApp app{*memory};
    // The session id passed here is the sessionId that every activity payload carries.
    Bytes serve(const Bytes& pdu) { return handle_slave_pdu(*memory, pdu, app, "modbus_tcp"); }
    std::vector<nlohmann::json> activity() {
        std::vector<nlohmann::json> out;
        // Each payload must be valid JSON text, because json::parse throws on anything else and
        // the test then fails.
        for (auto& p : app.payloads("sim-activity")) out.push_back(nlohmann::json::parse(p));
        return out;
    }
};

}  // namespace

using HandleSlavePdu = Fixture;

TEST_F(HandleSlavePdu, ExceptionRules) {
    // Each reply pairs the function code (0x80 for an empty frame) with an exception code. 01
    // covers an empty frame, unknown function codes and frames too short for their function, such
    // as a four-byte FC 3 or an FC 16 whose byte count of 10 has only 4 data bytes behind it.
    struct Case {
        Bytes pdu;
        Bytes reply;
    } cases[] = {
        {{}, {0x80, 0x01}},
        {{0x00}, {0x80, 0x01}},
        {{0x07}, {0x87, 0x01}},
        {{0x0E, 0, 0, 0, 1}, {0x8E, 0x01}},
        {{0x2B, 0x0E, 0x01, 0x00}, {0xAB, 0x01}},
        {{0x11}, {0x91, 0x01}},
        {{0x03, 0x00, 0x00, 0x00}, {0x83, 0x01}},  // four bytes
        {{0x05, 0x00, 0x00, 0xFF}, {0x85, 0x01}},
        {{0x0F, 0x00, 0x00, 0x00, 0x08}, {0x8F, 0x01}},      // no byte count
        {{0x10, 0, 0, 0, 5, 10, 0, 1, 0, 2}, {0x90, 0x01}},  // byte count 10, 4 data bytes
        // An address range past the table: 02.
        {{0x01, 0xF8, 0x31, 0x07, 0xD0}, {0x81, 0x02}},  // 2,000 bits from 63,537
        {{0x02, 0xFF, 0xFF, 0x00, 0x02}, {0x82, 0x02}},
        {{0x04, 0xFF, 0x84, 0x00, 0x7D}, {0x84, 0x02}},  // 65,412 + 125 = 65,537
        {{0x10, 0xFF, 0xFF, 0x00, 0x02, 0x04, 0, 1, 0, 2}, {0x90, 0x02}},
        {{0x0F, 0xFF, 0xFF, 0x00, 0x02, 0x01, 0x03}, {0x8F, 0x02}},
        // A quantity of 0 or over the function's maximum: 03, also where the
        // range would run past the table.
        {{0x01, 0x00, 0x00, 0x00, 0x00}, {0x81, 0x03}},
        {{0x01, 0x00, 0x00, 0x07, 0xD1}, {0x81, 0x03}},  // 2,001
        {{0x02, 0x00, 0x00, 0x00, 0x00}, {0x82, 0x03}},
        {{0x02, 0xFF, 0xFF, 0x07, 0xD1}, {0x82, 0x03}},
        {{0x03, 0x00, 0x00, 0x00, 0x00}, {0x83, 0x03}},
        {{0x03, 0x00, 0x00, 0x00, 0x7E}, {0x83, 0x03}},  // 126
        {{0x04, 0x00, 0x00, 0x00, 0x00}, {0x84, 0x03}},
        {{0x04, 0xFF, 0xFF, 0x00, 0x7E}, {0x84, 0x03}},
        {{0x0F, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x8F, 0x03}},
        {{0x0F, 0xFF, 0xFF, 0x00, 0x00, 0x00}, {0x8F, 0x03}},
        {[] {  // 1,969 coils in the 247 bytes they need
             // 0x07B1 is 1,969, one more coil than FC 15 allows. ceil(1,969 / 8) = 247 bytes, so
             // the byte count agrees and only the quantity limit can produce the 03.
             Bytes p = {0x0F, 0x00, 0x00, 0x07, 0xB1, 247};
             // The data is filled with 0xFF, so a write that slipped through would set coils from
             // address 0, which the coil check below would catch.
             p.resize(6 + 247, 0xFF);
             return p;
         }(),
         {0x8F, 0x03}},
        {{0x10, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x90, 0x03}},
        {[] {  // 124 registers in the 248 bytes they need
             // 0x7C is 124 registers, one over FC 16's limit of 123. 124 × 2 = 248 bytes, so here
             // too only the quantity is wrong.
             Bytes p = {0x10, 0x00, 0x00, 0x00, 0x7C, 248};
             p.resize(6 + 248, 0xFF);
             return p;
         }(),
         {0x90, 0x03}},
        // FC 5 with a value that is neither FF 00 nor 00 00.
        {{0x05, 0xFF, 0xFF, 0x12, 0x34}, {0x85, 0x03}},
        {{0x05, 0xFF, 0xFF, 0x00, 0xFF}, {0x85, 0x03}},
        {{0x05, 0xFF, 0xFF, 0xFF, 0xFF}, {0x85, 0x03}},
        {{0x05, 0xFF, 0xFF, 0x00, 0x01}, {0x85, 0x03}},
    };
    // Coil 65535 is set so that an FC 5 case at 0xFFFF, if it were taken as an off value, would
    // show up as a cleared coil afterwards.
    memory->coils[65535] = 1;
    // Each failure is labelled with the printed PDU, so the failing case can be found in the
    // table.
    for (const auto& c : cases) EXPECT_EQ(serve(c.pdu), c.reply) << ::testing::PrintToString(c.pdu);
    // Nothing was written by any of them, and no event was sent.
    EXPECT_EQ(memory->holding[65535], 0);
    EXPECT_EQ(memory->coils[65535], 1);
    // 2,000 coils and 124 registers cover every address from 0 that an FC 1, 15 or 16 case could
    // have touched.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(memory->coils[i], 0) << i;
    for (int i = 0; i < 124; ++i) ASSERT_EQ(memory->holding[i], 0) << i;
    EXPECT_TRUE(activity().empty());
}

TEST_F(HandleSlavePdu, ReadsServeTheirTablesAtTheEdges) {
    // 63,536 + 2,000 − 1 = 65,535, so the read ends on the last coil. Coils are set at both ends
    // to check where the first and last bits land.
    memory->coils[63536] = 1;
    memory->coils[65535] = 1;
    memory->discreteInputs[3] = 1;
    memory->holding[65535] = 0xBEEF;
    memory->input[7] = 0x1234;
    auto bits = serve({0x01, 0xF8, 0x30, 0x07, 0xD0});  // 2,000 coils from 63,536
    // 2,000 bits pack into 250 bytes, after the function code and the byte count.
    ASSERT_EQ(bits.size(), 2u + 250u);
    EXPECT_EQ(bits[1], 250);
    // Bits are packed lowest first: coil 63,536 is bit 0 of the first data byte (0x01), and coil
    // 65,535 is bit 7 of the 250th (0x80).
    EXPECT_EQ(bits[2], 0x01);
    EXPECT_EQ(bits[251], 0x80);
    // Ten inputs need two bytes. Input 3 is bit 3 of the first byte, giving 0x08, and inputs 8 and
    // 9 leave the second byte at 0.
    EXPECT_EQ(serve({0x02, 0x00, 0x00, 0x00, 0x0A}), (Bytes{0x02, 0x02, 0x08, 0x00}));
    EXPECT_EQ(serve({0x03, 0xFF, 0xFF, 0x00, 0x01}), (Bytes{0x03, 0x02, 0xBE, 0xEF}));
    // A trailing byte after a complete FC 4 request is ignored rather than refused.
    EXPECT_EQ(serve({0x04, 0x00, 0x07, 0x00, 0x01, 0xAA}), (Bytes{0x04, 0x02, 0x12, 0x34}));
    // 0x7D is 125, FC 3's maximum, which gives 250 data bytes.
    auto regs = serve({0x03, 0x00, 0x00, 0x00, 0x7D});
    EXPECT_EQ(regs.size(), 2u + 250u);
    EXPECT_TRUE(activity().empty());
}

TEST_F(HandleSlavePdu, SingleWritesEchoTheStoredState) {
    // FC 5 with FF 00 sets the coil and 00 00 clears it. Each reply echoes the request as stored.
    EXPECT_EQ(serve({0x05, 0x00, 0x0A, 0xFF, 0x00}), (Bytes{0x05, 0x00, 0x0A, 0xFF, 0x00}));
    EXPECT_EQ(memory->coils[10], 1);
    EXPECT_EQ(serve({0x05, 0x00, 0x0A, 0x00, 0x00}), (Bytes{0x05, 0x00, 0x0A, 0x00, 0x00}));
    EXPECT_EQ(memory->coils[10], 0);
    EXPECT_EQ(serve({0x06, 0xFF, 0xFF, 0xAB, 0xCD}), (Bytes{0x06, 0xFF, 0xFF, 0xAB, 0xCD}));
    EXPECT_EQ(memory->holding[65535], 0xABCD);
    auto a = activity();
    ASSERT_EQ(a.size(), 3u);
    auto raw = app.payloads("sim-activity");
    // The raw text fixes both the key order and the formatting. The 0xABCD register value appears
    // in decimal as 43981.
    EXPECT_EQ(raw.at(0), R"({"sessionId":"modbus_tcp","space":"coil","address":10,"value":1})");
    EXPECT_EQ(a[1]["value"], 0);
    EXPECT_EQ(raw.at(2),
              R"({"sessionId":"modbus_tcp","space":"holding","address":65535,"value":43981})");
    // None of the three writes emitted while the memory lock was held.
    EXPECT_EQ(app.emitted_under_lock, 0);
}

TEST_F(HandleSlavePdu, MultipleWrites) {
    // Quantity 10, data CD 01: 1 0 1 1 0 0 1 1 1 0 at 19 to 28, ten events in order.
    EXPECT_EQ(serve({0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01}),
              (Bytes{0x0F, 0x00, 0x13, 0x00, 0x0A}));
    // 0x13 is address 19. CD is 11001101, read lowest bit first as 1 0 1 1 0 0 1 1 for coils 19 to
    // 26; 01 then gives coil 27 = 1 and coil 28 = 0.
    const int expect[] = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0};
    auto a = activity();
    ASSERT_EQ(a.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(memory->coils[19 + i], expect[i]);
        EXPECT_EQ(a[i]["address"], 19 + i);
        EXPECT_EQ(a[i]["value"], expect[i]);
        EXPECT_EQ(a[i]["space"], "coil");
    }
    // Clearing the recorded events here makes the counts below cover only the FC 16 writes.
    app.clear();

    // FC 16 takes as many registers as its quantity says; data past the byte count is ignored.
    EXPECT_EQ(serve({0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02, 0xEE}),
              (Bytes{0x10, 0x00, 0x01, 0x00, 0x02}));
    // The data is 00 0A and then 01 02, so register 1 holds 10 and register 2 holds 0x0102 = 258.
    // The trailing 0xEE leaves register 3 at 0.
    EXPECT_EQ(memory->holding[1], 10);
    EXPECT_EQ(memory->holding[2], 258);
    EXPECT_EQ(memory->holding[3], 0);
    // Two registers from 0xFFFE end exactly on the last address, 65535.
    EXPECT_EQ(serve({0x10, 0xFF, 0xFE, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02}),
              (Bytes{0x10, 0xFF, 0xFE, 0x00, 0x02}));
    auto regs = activity();
    // There are two events from each FC 16 write, and the fourth is at 65535.
    ASSERT_EQ(regs.size(), 4u);
    EXPECT_EQ(regs[3]["address"], 65535);
    EXPECT_EQ(regs[3]["space"], "holding");
    app.clear();

    // The largest quantities the protocol allows are served.
    Bytes coils = {0x0F, 0x00, 0x00, 0x07, 0xB0, 246};
    // 0x07B0 is 1,968 coils in 246 bytes, the largest FC 15 request.
    coils.resize(6 + 246, 0xFF);
    EXPECT_EQ(serve(coils), (Bytes{0x0F, 0x00, 0x00, 0x07, 0xB0}));
    // Coil 1,967 is the last one written, and coil 1,968 stays untouched.
    EXPECT_EQ(memory->coils[1967], 1);
    EXPECT_EQ(memory->coils[1968], 0);
    // 0x7B is 123 registers in 246 bytes, each register being 0x0101.
    Bytes registers = {0x10, 0x00, 0x00, 0x00, 0x7B, 246};
    registers.resize(6 + 246, 0x01);
    EXPECT_EQ(serve(registers), (Bytes{0x10, 0x00, 0x00, 0x00, 0x7B}));
    EXPECT_EQ(memory->holding[122], 0x0101);
    EXPECT_EQ(memory->holding[123], 0);
    // Every coil and every register written produces its own event.
    EXPECT_EQ(activity().size(), 1968u + 123u);
    EXPECT_EQ(app.emitted_under_lock, 0);
}

// A multiple write whose byte count is not the one its quantity needs carries
// values that are not in the frame: it is refused with 03 and writes nothing.
TEST_F(HandleSlavePdu, MultipleWritesWhoseByteCountDisagreesAreRefused) {
    // The tables are pre-filled, so any partial write would appear as a changed coil or register.
    for (int i = 0; i < 65536; ++i) memory->coils[i] = 1;
    for (int i = 0; i < 200; ++i) memory->holding[i] = 0x5A5A;
    // Every case carries a byte count other than ceil(quantity / 8) for coils or quantity × 2 for
    // registers. 0xFFFF coils would need 8,192 bytes and 0x80 = 128 registers would need 256, and
    // neither fits in a one-byte count.
    struct Case {
        const char* what;
        Bytes pdu;
    } cases[] = {
        {"65,535 coils, no data", {0x0F, 0x00, 0x00, 0xFF, 0xFF, 0x00}},
        {"20 coils in one byte", {0x0F, 0x00, 0x64, 0x00, 0x14, 0x01, 0x0F}},
        {"8 coils in two bytes", {0x0F, 0x00, 0x64, 0x00, 0x08, 0x02, 0x0F, 0x01}},
        {"1 coil with no byte", {0x0F, 0x00, 0x64, 0x00, 0x01, 0x00}},
        {"5 registers in two", {0x10, 0x00, 0x01, 0x00, 0x05, 0x04, 0x00, 0x0A, 0x01, 0x02}},
        {"1 register in three bytes", {0x10, 0x00, 0x05, 0x00, 0x01, 0x03, 0x00, 0x07, 0x09}},
        {"2 registers in one", {0x10, 0x00, 0x05, 0x00, 0x02, 0x02, 0x00, 0x07}},
        {"1 register with none", {0x10, 0x00, 0x05, 0x00, 0x01, 0x00}},
        // a quantity no byte count can carry, at the end of the table
        {"128 registers", {0x10, 0xFF, 0xFF, 0x00, 0x80, 0x00}},
    };
    for (const auto& c : cases) {
        // The expected reply is built from each case's own function code with 0x80 set, followed
        // by 03.
        const Bytes refused = {static_cast<std::uint8_t>(c.pdu[0] | 0x80), 0x03};
        EXPECT_EQ(serve(c.pdu), refused) << c.what;
    }
    // The whole coil table is checked, because the 65,535-coil case could have reached any
    // address.
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(memory->coils[i], 1) << i;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(memory->holding[i], 0x5A5A) << i;
    EXPECT_TRUE(activity().empty());
}
