#pragma once
// Byte strings written the way frames are read in tests: "01 03 00" or "010300".
#include <cstdint>
#include <string_view>
#include <vector>

namespace ostrada::test {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view hex);

}  // namespace ostrada::test
