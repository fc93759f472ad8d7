#pragma once
// UTF-8 as the back end reads it: strict decoding (no overlong forms, no
// surrogates, nothing above U+10FFFF) and the lossy reading in which each
// maximal ill-formed subpart becomes one U+FFFD, as browsers do.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ostrada {

// One decoding step at `pos` (which must be inside the text): the code point
// and the bytes it took, or ok = false and the length of the maximal
// ill-formed subpart there (at least 1).
struct Utf8Step {
    bool ok;
    char32_t code;
    std::size_t length;
};

Utf8Step decode_utf8_at(std::span<const std::uint8_t> bytes, std::size_t pos);
Utf8Step decode_utf8_at(std::string_view text, std::size_t pos);

void append_utf8(std::string& out, char32_t code);

bool is_valid_utf8(std::span<const std::uint8_t> bytes);
bool is_valid_utf8(std::string_view text);

// Valid UTF-8 unchanged; each maximal ill-formed subpart becomes U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
std::string utf8_lossy(std::string_view text);

}  // namespace ostrada
