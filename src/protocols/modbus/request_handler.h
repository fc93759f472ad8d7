#pragma once
// The simulated device's answer to one request PDU, served from its memory.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "protocols/modbus/sim_memory.h"

namespace ostrada {

// Always answers: a normal reply PDU or a two-byte exception. The writes it
// performs are reported as sim-activity events once the lock is released.
std::vector<std::uint8_t> handle_slave_pdu(ModbusSimMemory& memory,
                                           std::span<const std::uint8_t> pdu, AppHandle& app,
                                           std::string_view session_id);

}  // namespace ostrada
