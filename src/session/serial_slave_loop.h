#pragma once
// The turn loop of the serial simulators (Modbus RTU slave, Cnet slave): read a
// frame by silence, log it, let the protocol serve it, send and log the reply.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "transport/serial_port.h"

namespace ostrada {

// The protocol's answer to one received frame; nothing when no reply goes out.
using SerialServe =
    std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t>)>;

// Runs until `stop` is set; each turn is bounded by one read_serial_frame. A
// read error is dropped without a log entry (after a short pause); a reply
// that cannot be written is dropped without one too; a flush error is ignored.
void run_serial_slave_loop(SerialPort& port, const std::atomic<bool>& stop, AppHandle& app,
                           std::string_view session_id, const SerialServe& serve);

}  // namespace ostrada
