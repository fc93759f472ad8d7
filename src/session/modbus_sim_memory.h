#pragma once
// The Modbus simulator's memory (four tables of 65,536 entries behind one
// mutex) and the request handler that answers a peer's PDU from it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "core/app_handle.h"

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

// Always answers: a normal reply PDU or a two-byte exception. The writes it
// performs are reported as sim-activity events once the lock is released.
std::vector<std::uint8_t> handle_slave_pdu(ModbusSimMemory& memory,
                                           std::span<const std::uint8_t> pdu, AppHandle& app,
                                           std::string_view session_id);

}  // namespace ostrada
