// Any frame through the Cnet slave's parser and, when it parses, served
// against one long-lived area memory, as the slave thread does it.
#include <cstddef>
#include <algorithm>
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
    // parsed request reaches the memory; every one gets an answer.
    auto reply = ostrada::serve_cnet_request(*request, request->station, memory, app, "fuzz");
    if (reply.size() < 4 || (reply[0] != 0x06 && reply[0] != 0x15)) __builtin_trap();
    // The reply repeats the request's letter as received, and a NAK its type
    // or register number before the code.
    if (reply[3] != request->letter) __builtin_trap();
    if (request->kind == ostrada::CnetSlaveRequest::Kind::Refused && reply[0] != 0x15)
        __builtin_trap();
    if (reply[0] == 0x15) {
        const std::size_t field = request->field.size();
        if (reply.size() < 4 + field + 5) __builtin_trap();
        if (!std::equal(request->field.begin(), request->field.end(), reply.begin() + 4,
                        [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            __builtin_trap();
        if (reply[4 + field + 4] != 0x03) __builtin_trap();
        if (reply.size() != 4 + field + 5 + (request->bcc ? 2 : 0)) __builtin_trap();
    }
    return 0;
}
