#pragma once
// Bytes as text for the log, the command results and the Cnet frames: upper
// case, two characters a byte, nothing between them.
#include <cstdint>
#include <span>
#include <string>

namespace ostrada {

std::string to_hex(std::span<const std::uint8_t> bytes);

// The upper-case hexadecimal digit of a value 0 to 15.
inline char hex_digit(unsigned v) {
    return "0123456789ABCDEF"[v & 0x0F];
}

}  // namespace ostrada
