// Any PDU against one long-lived memory: the handler must always answer with
// a well-formed reply and never touch memory outside its tables.
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "session/modbus_sim_memory.h"

namespace {

class NullApp : public ostrada::AppHandle {
  public:
    void emit(std::string_view, std::string) override {}
    ostrada::Result<std::filesystem::path, std::string> app_data_dir() const override {
        return ostrada::fail(std::string("none"));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto memory = ostrada::new_modbus_sim_memory();
    static NullApp app;
    auto reply = ostrada::handle_slave_pdu(*memory, {data, size}, app, "fuzz");
    // A reply always names the request's function: as is, or as an exception.
    if (reply.size() < 2) __builtin_trap();
    if (size > 0 && (reply[0] & 0x7F) != (data[0] & 0x7F)) __builtin_trap();
    if ((reply[0] & 0x80) && reply.size() != 2) __builtin_trap();
    return 0;
}
