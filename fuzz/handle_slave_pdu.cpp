// Any PDU against one long-lived memory: the handler must always answer with
// a well-formed reply and never touch memory outside its tables.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "null_app.h"
#include "protocols/modbus/request_handler.h"

using ostrada::fuzz::NullApp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto memory = ostrada::new_modbus_sim_memory();
    static NullApp app;
    const std::vector<std::uint8_t> pdu(data, data + size);
    auto reply = ostrada::handle_slave_pdu(*memory, pdu, app, "fuzz");
    // A reply always names the request's function: as is, or as an exception.
    if (reply.size() < 2) __builtin_trap();
    if (size > 0 && (reply[0] & 0x7F) != (data[0] & 0x7F)) __builtin_trap();
    if ((reply[0] & 0x80) && reply.size() != 2) __builtin_trap();
    // A multiple write is served only when its byte count carries exactly
    // the quantity it names, all of it in the frame.
    if (!(reply[0] & 0x80) && (pdu[0] == 0x0F || pdu[0] == 0x10)) {
        const std::size_t quantity = static_cast<std::size_t>(pdu[3] << 8 | pdu[4]);
        const std::size_t needed = pdu[0] == 0x0F ? (quantity + 7) / 8 : 2 * quantity;
        if (pdu[5] != needed || size < 6 + needed) __builtin_trap();
        if (reply.size() != 5 || reply[3] != pdu[3] || reply[4] != pdu[4]) __builtin_trap();
    }
    return 0;
}
