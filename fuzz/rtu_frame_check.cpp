// Any received RTU frame through the slave's checks and, when it passes,
// served against one long-lived memory. A reply only ever goes to the frame's
// own unit (never a broadcast) and carries a correct CRC.
#include <cstddef>
#include <cstdint>

#include "null_app.h"
#include "wire/modbus/codec.h"
#include "protocols/modbus/slave.h"

using ostrada::fuzz::NullApp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto memory = ostrada::new_modbus_sim_memory();
    static NullApp app;
    auto reply = ostrada::serve_rtu_frame({data, size}, 1, *memory, app, "fuzz");
    if (!reply) return 0;
    if (size < 4 || data[0] != 1 || reply->size() < 5 || (*reply)[0] != 1) __builtin_trap();
    const auto n = reply->size();
    const std::uint16_t crc = ostrada::modbus_crc16(std::span(*reply).first(n - 2));
    if ((*reply)[n - 2] != (crc & 0xFF) || (*reply)[n - 1] != (crc >> 8)) __builtin_trap();
    return 0;
}
