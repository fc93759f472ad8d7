/*
 * Parses Cnet device text and resolves it to word positions of an area. parse_cnet_device checks
 * the trimmed, upper-cased text. fold_address turns its dotted decimal address into one number.
 * resolve_cnet_device combines the two and scales that number by the size type's width in words.
 * All of this arithmetic saturates at the 64-bit maximum instead of wrapping.
 */
#include "wire/cnet/device.h"

#include <limits>

#include "wire/cnet/text.h"

namespace ostrada {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Returns kMax when a*b would overflow; the a != 0 test keeps the division defined. For example, a
// = 2^63 and b = 2 gives kMax.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > kMax / a) return kMax;
    return a * b;
}
// Returns kMax when a+b would pass the 64-bit maximum, else the exact sum.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return b > kMax - a ? kMax : a + b;
}

bool is_size_type(char c) {
    return c == 'X' || c == 'B' || c == 'W' || c == 'D' || c == 'L';
}

bool valid_address_text(std::string_view t) {
    int parts = 1;
    bool digit_in_part = false;
    for (char c : t) {
        if (c >= '0' && c <= '9') {
            digit_in_part = true;
        } else if (c == '.') {
            if (!digit_in_part || ++parts > 3) return false;
            digit_in_part = false;
        } else {
            return false;
        }
    }
    return digit_in_part;
}

}  // namespace

std::optional<CnetDeviceText> parse_cnet_device(std::string_view text) {
    std::string t = cnet_prepare_text(text);
    // A size of at least four leaves room for '%', the area letter, the size type and at least one
    // address character.
    if (t.size() < 4 || t[0] != '%') return std::nullopt;
    if (t[1] < 'A' || t[1] > 'Z' || !is_size_type(t[2])) return std::nullopt;
    std::string_view address = std::string_view(t).substr(3);
    if (!valid_address_text(address)) return std::nullopt;
    return CnetDeviceText{t[1], t[2], std::string(address)};
}

std::uint64_t fold_address(std::string_view address_text) {
    std::uint64_t value = 0;
    std::size_t i = 0;
    // The <= makes a final pass after the last dot. "10.3" folds to 10 and then to 10*256+3 =
    // 2563; i then steps to 5 and the loop ends. An empty text makes one pass and gives 0.
    while (i <= address_text.size()) {
        std::uint64_t part = 0;
        while (i < address_text.size() && address_text[i] != '.') {
            part = sat_add(sat_mul(part, 10), static_cast<std::uint64_t>(address_text[i] - '0'));
            ++i;
        }
        value = sat_add(sat_mul(value, 256), part);
        ++i;  // past the dot, or past the end
    }
    return value;
}

std::optional<CnetDeviceRef> resolve_cnet_device(std::string_view text) {
    auto parsed = parse_cnet_device(text);
    if (!parsed) return std::nullopt;
    std::uint64_t a = fold_address(parsed->addressText);
    CnetDeviceRef ref;
    ref.area = parsed->area;
    switch (parsed->sizeType) {
        case 'X':
            ref.kind = CnetDeviceRef::Kind::Bit;
            // Sixteen bits to a word, so an address of 35 lands on word 2, bit 3.
            ref.word = a / 16;
            ref.bit = static_cast<std::uint8_t>(a % 16);
            break;
        case 'B':
            ref.kind = CnetDeviceRef::Kind::Byte;
            // Two bytes to a word, and an odd address takes the high half: 5 gives word 2, high.
            ref.word = a / 2;
            ref.high = (a % 2) == 1;
            break;
        case 'W':
            ref.kind = CnetDeviceRef::Kind::Word;
            ref.word = a;
            break;
        case 'D':
            ref.kind = CnetDeviceRef::Kind::Words;
            // Two words starting at a*2, so %MD3 covers words 6 and 7. The saturating multiply
            // keeps a huge address from wrapping to a small word.
            ref.word = sat_mul(a, 2);
            ref.count = 2;
            break;
        // Only 'L' reaches here, because parse_cnet_device accepts just the five size types.
        default:  // 'L'
            ref.kind = CnetDeviceRef::Kind::Words;
            ref.word = sat_mul(a, 4);
            ref.count = 4;
            break;
    }
    return ref;
}

}  // namespace ostrada
