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
    // FC 15 may write up to 65,535 coils with one event each, which would
    // spend every run on building events; the unit tests cover the large
    // counts, so here the quantity keeps to its low 12 bits.
    std::vector<std::uint8_t> pdu(data, data + size);
    if (size >= 5 && pdu[0] == 0x0F) pdu[3] &= 0x0F;
    auto reply = ostrada::handle_slave_pdu(*memory, pdu, app, "fuzz");
    // A reply always names the request's function: as is, or as an exception.
    if (reply.size() < 2) __builtin_trap();
    if (size > 0 && (reply[0] & 0x7F) != (data[0] & 0x7F)) __builtin_trap();
    if ((reply[0] & 0x80) && reply.size() != 2) __builtin_trap();
    return 0;
}
