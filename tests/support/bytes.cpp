/*
 * Turns hex text into bytes, two digits to a byte, skipping whitespace; letters may be either
 * case.
 */
#include "bytes.h"

#include <cctype>

namespace ostrada::test {

Bytes bytes_of(std::string_view hex) {
    Bytes out;
    int hi = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            // "1F" gives 1*16+15 = 31; a lone final digit is never pushed.
            out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

}  // namespace ostrada::test
