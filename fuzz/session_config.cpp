// read_session_config on arbitrary JSON: it must answer every value with a
// config or an error text, and never crash, hang or throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/parse.h"
#include "session/session_config_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed =
        ostrada::json::parse_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    auto r = ostrada::read_session_config(parsed.value());
    if (!r && r.error().message.empty()) std::abort();  // every refusal says why
    return 0;
}
