#pragma once
// Cnet device variables (%MW100, %MX10.3, ...): the text syntax and how a
// device resolves to word positions of a simulator area.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrada {

struct CnetDeviceText {
    char area = 'M';      // 'A' to 'Z'
    char sizeType = 'W';  // 'X', 'B', 'W', 'D' or 'L'
    std::string addressText;
};

// Nothing when the text (after trimming and upper-casing) is not
// '%', an area letter, a size type and one to three dotted decimal parts.
std::optional<CnetDeviceText> parse_cnet_device(std::string_view text);

// Folds the dotted parts into one number (each part shifts the value left by
// eight bits). Saturates at the 64-bit maximum, digits of an overlong part
// included, so that no address can wrap back into the table.
std::uint64_t fold_address(std::string_view address_text);

struct CnetDeviceRef {
    enum class Kind { Bit, Byte, Word, Words };
    Kind kind = Kind::Word;
    char area = 'M';
    std::uint64_t word = 0;  // may lie past the table; never wrapped
    std::uint8_t bit = 0;    // Bit: 0 = least significant
    bool high = false;       // Byte: the high half of the word
    std::uint8_t count = 1;  // Words: 2 (D) or 4 (L)
};

std::optional<CnetDeviceRef> resolve_cnet_device(std::string_view text);

}  // namespace ostrada
