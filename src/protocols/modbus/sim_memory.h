#pragma once
// The Modbus simulator's memory: four tables of 65,536 entries behind one
// mutex, shared by the session, its worker threads and the memory commands.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrada {

inline constexpr std::size_t kModbusTableSize = 65536;

struct ModbusSimMemory {
    // Held only while tables are read or written; never while an event is sent.
    std::mutex mutex;
    std::vector<std::uint8_t> coils = std::vector<std::uint8_t>(kModbusTableSize);
    std::vector<std::uint8_t> discreteInputs = std::vector<std::uint8_t>(kModbusTableSize);
    std::vector<std::uint16_t> holding = std::vector<std::uint16_t>(kModbusTableSize);
    std::vector<std::uint16_t> input = std::vector<std::uint16_t>(kModbusTableSize);
};

std::shared_ptr<ModbusSimMemory> new_modbus_sim_memory();

}  // namespace ostrada
