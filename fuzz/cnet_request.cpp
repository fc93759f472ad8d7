// Any frame through the Cnet slave's parser and, when it parses, served
// against one long-lived area memory, as the slave thread does it.
#include <cstddef>
#include <cstdint>

#include "null_app.h"
#include "protocols/cnet/slave.h"

using ostrada::fuzz::NullApp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ostrada::CnetAreaMemory memory;
    static NullApp app;
    auto request = ostrada::parse_cnet_request({data, size});
    if (!request) return 0;
    // Served as our own station whatever the frame names, so that every
    // parsed request reaches the memory.
    auto reply = ostrada::serve_cnet_request(*request, request->station, memory, app, "fuzz");
    if (reply.size() < 4 || (reply[0] != 0x06 && reply[0] != 0x15)) __builtin_trap();
    return 0;
}
