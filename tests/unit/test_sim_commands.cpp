/*
 * Drives sim_read and sim_write against sessions placed directly into a SessionManager. It checks
 * address ranges, value truncation and space names for a Modbus simulator and a Cnet simulator,
 * and the errors for a session that is not a simulator or does not exist. Each helper turns a
 * result into its JSON dump or into "error: " plus the message, so one string comparison covers
 * both outcomes.
 */
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "protocols/cnet/area_memory.h"
#include "protocols/modbus/sim_memory.h"
#include "session/session.h"
#include "session/session_manager.h"

using namespace ostrada;

namespace {

// Sessions put straight into the map: the commands only need their memories.
struct SimCommands : ::testing::Test {
    SessionManager manager;
    std::shared_ptr<ModbusSimMemory> modbus = new_modbus_sim_memory();
    std::shared_ptr<CnetAreaMemory> cnet = std::make_shared<CnetAreaMemory>();

    void SetUp() override {
        // Both simulators share one stop flag, which these tests never set.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        manager.insert("modbus_tcp", make_session(ModbusSimulator{modbus, {}, stop}));
        manager.insert("ls_cnet", make_session(CnetSimulator{cnet, {}, stop}));
        // This master session exists only for the simulator commands to refuse.
        manager.insert("modbus_rtu", make_session(Master{}));
    }
    std::string read(const std::string& id, const std::string& space, std::uint32_t start,
                     std::uint32_t count) {
        auto r = sim_read(manager, id, space, start, count);
        return r ? r->dump() : "error: " + r.error();
    }
    std::string write(const std::string& id, const std::string& space, std::uint32_t address,
                      std::int64_t v) {
        auto r = sim_write(manager, id, space, address, v);
        return r ? r->dump() : "error: " + r.error();
    }
};

}  // namespace

TEST_F(SimCommands, ModbusSpacesAndRanges) {
    // A coil stores any nonzero value as 1.
    EXPECT_EQ(write("modbus_tcp", "coil", 0, 7), "null");
    EXPECT_EQ(read("modbus_tcp", "coil", 0, 1), "[1]");
    // -3 is nonzero, so the last discrete input, 65535, becomes 1. A read of 5 from 65534 is cut
    // at the end of the 65536-entry space and returns two values.
    EXPECT_EQ(write("modbus_tcp", "discreteInput", 65535, -3), "null");
    EXPECT_EQ(read("modbus_tcp", "discreteInput", 65534, 5), "[0,1]");
    // Registers keep the low 16 bits: 70000 - 65536 = 4464, -1 becomes 65535 and 65536 becomes 0.
    EXPECT_EQ(write("modbus_tcp", "input", 5, 70000), "null");
    EXPECT_EQ(read("modbus_tcp", "input", 5, 1), "[4464]");
    EXPECT_EQ(write("modbus_tcp", "holding", 1, -1), "null");
    EXPECT_EQ(write("modbus_tcp", "holding", 2, 65536), "null");
    EXPECT_EQ(read("modbus_tcp", "holding", 0, 3), "[0,65535,0]");
    EXPECT_EQ(modbus->holding[1], 65535);  // the same memory the peers see

    // From 65530 only 65530 to 65535 exist, so a count of 10 gives 6 values.
    auto all = sim_read(manager, "modbus_tcp", "holding", 65530, 10);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 6u);
    EXPECT_EQ(sim_read(manager, "modbus_tcp", "holding", 0, 4294967295u)->size(), 65536u);
    // A start equal to the space size is an empty read, not an error; one past it is out of range.
    EXPECT_EQ(read("modbus_tcp", "holding", 65536, 5), "[]");
    EXPECT_EQ(read("modbus_tcp", "coil", 9, 0), "[]");
    EXPECT_EQ(read("modbus_tcp", "holding", 65537, 1),
              "error: 잘못된 요청: 시작 주소가 범위를 벗어났습니다");
    // Modbus space names are case-sensitive, unlike Cnet areas.
    EXPECT_EQ(read("modbus_tcp", "Holding", 0, 1), "error: 잘못된 요청: 알 수 없는 영역: Holding");
    EXPECT_EQ(write("modbus_tcp", "", 0, 1), "error: 잘못된 요청: 알 수 없는 영역: ");
    EXPECT_EQ(write("modbus_tcp", "holding", 65536, 1),
              "error: 잘못된 요청: 주소가 범위를 벗어났습니다");
}

TEST_F(SimCommands, CnetAreas) {
    EXPECT_EQ(read("ls_cnet", "D", 0, 3), "[0,0,0]");
    // Reading an area that does not exist yet yields zeros without adding the area to the map.
    EXPECT_TRUE(cnet->areas.empty());  // a read creates nothing
    // Only the first character names the area and case is ignored, so "d" and "Dxyz" both reach D.
    // 0x1234 reads back as 4660.
    EXPECT_EQ(write("ls_cnet", "d", 65535, 0x1234), "null");
    // Unlike Modbus, a read past 65535 is not cut short: the addresses beyond give 0, so four
    // values come back.
    EXPECT_EQ(read("ls_cnet", "Dxyz", 65534, 4), "[0,4660,0,0]");
    // An empty name selects area M, as the read of "m" at 3 shows; -1 is stored as 65535.
    EXPECT_EQ(write("ls_cnet", "", 3, -1), "null");
    EXPECT_EQ(read("ls_cnet", "m", 3, 1), "[65535]");
    EXPECT_EQ(write("ls_cnet", "한", 0, 9), "null");  // any first character is an area
    EXPECT_EQ(read("ls_cnet", "한글", 0, 1), "[9]");
    EXPECT_EQ(read("ls_cnet", "M", 0, 0), "[]");
    // A failed write must not create the area it named.
    EXPECT_EQ(write("ls_cnet", "Q", 65536, 1), "error: 잘못된 요청: 주소 범위를 벗어났습니다");
    EXPECT_EQ(cnet->areas.count(U'Q'), 0u);
    // A whole area in one call, and no more.
    EXPECT_EQ(sim_read(manager, "ls_cnet", "M", 0, 65536)->size(), 65536u);
    // At most 65536 values come back per call, whatever the start.
    EXPECT_EQ(read("ls_cnet", "M", 0, 65537),
              "error: 잘못된 요청: 한 번에 읽을 수 있는 값은 최대 65536개입니다");
    EXPECT_EQ(read("ls_cnet", "M", 4294967295u, 4294967295u),
              "error: 잘못된 요청: 한 번에 읽을 수 있는 값은 최대 65536개입니다");
    // A start at the top of the range with a small count still succeeds, with zeros.
    EXPECT_EQ(read("ls_cnet", "M", 4294967295u, 2), "[0,0]");
}

TEST_F(SimCommands, SessionsThatAreNoSimulator) {
    for (const char* id : {"modbus_rtu"}) {
        EXPECT_EQ(read(id, "holding", 0, 1),
                  "error: 이 세션은 시뮬레이터(슬레이브/서버) 모드가 아닙니다");
        EXPECT_EQ(write(id, "holding", 0, 1),
                  "error: 이 세션은 시뮬레이터(슬레이브/서버) 모드가 아닙니다");
    }
    // An unknown session id gives the not-connected error before the space is checked: "M" is no
    // Modbus space, yet that is not the error reported.
    EXPECT_EQ(read("nobody", "holding", 0, 1), "error: 세션이 연결되어 있지 않습니다: nobody");
    EXPECT_EQ(write("nobody", "M", 0, 1), "error: 세션이 연결되어 있지 않습니다: nobody");
}
