/*
 * Writes each byte as two upper-case hex digits, high nibble first; {0x0A, 0xFF} gives "0AFF".
 */
#include "core/hex.h"

namespace ostrada {

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size() * 2, '\0');
    char* p = out.data();
    for (std::uint8_t b : bytes) {
        *p++ = hex_digit(b >> 4);
        *p++ = hex_digit(b);
    }
    return out;
}

}  // namespace ostrada
