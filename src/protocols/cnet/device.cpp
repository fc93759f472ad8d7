#include "protocols/cnet/device.h"

#include <limits>

namespace ostrada {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > kMax / a) return kMax;
    return a * b;
}
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return b > kMax - a ? kMax : a + b;
}

// One code point of UTF-8 at `i`; a byte that starts no valid sequence is
// returned alone as U+FFFD so that scanning always advances.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 0;
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return n == 1 ? b : 0xFFFD;
    }
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 0x2) {
            len = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    len = n;
    return cp;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
    // Leading: advance while the next code point is white space.
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t len = 0;
        if (!is_white_space(decode_at(s, begin, len))) break;
        begin += len;
    }
    // Trailing: find the last code point that is not white space.
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        std::size_t len = 0;
        bool ws = is_white_space(decode_at(s, i, len));
        i += len;
        if (!ws) end = i;
    }
    return s.substr(begin, end - begin);
}

// Upper case as the full Unicode mapping gives it, as far as it can matter
// here: only ASCII results can be valid, so beyond a-z just the few letters
// whose upper case is ASCII are mapped; every other character stays as it is
// (its upper case would be refused all the same).
std::string upper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 0;
        char32_t c = decode_at(s, i, len);
        const char* mapped = nullptr;
        switch (c) {
            case 0x0131:
                mapped = "I";
                break;  // dotless i
            case 0x017F:
                mapped = "S";
                break;  // long s
            case 0xFB00:
                mapped = "FF";
                break;  // ligatures
            case 0xFB01:
                mapped = "FI";
                break;
            case 0xFB02:
                mapped = "FL";
                break;
            case 0xFB03:
                mapped = "FFI";
                break;
            case 0xFB04:
                mapped = "FFL";
                break;
            case 0xFB05:
            case 0xFB06:
                mapped = "ST";
                break;
            default:
                break;
        }
        if (mapped) {
            out += mapped;
        } else if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else {
            out.append(s.substr(i, len));
        }
        i += len;
    }
    return out;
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
    std::string t = upper(trim(text));
    if (t.size() < 4 || t[0] != '%') return std::nullopt;
    if (t[1] < 'A' || t[1] > 'Z' || !is_size_type(t[2])) return std::nullopt;
    std::string_view address = std::string_view(t).substr(3);
    if (!valid_address_text(address)) return std::nullopt;
    return CnetDeviceText{t[1], t[2], std::string(address)};
}

std::uint64_t fold_address(std::string_view address_text) {
    std::uint64_t value = 0;
    std::size_t i = 0;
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
            ref.word = a / 16;
            ref.bit = static_cast<std::uint8_t>(a % 16);
            break;
        case 'B':
            ref.kind = CnetDeviceRef::Kind::Byte;
            ref.word = a / 2;
            ref.high = (a % 2) == 1;
            break;
        case 'W':
            ref.kind = CnetDeviceRef::Kind::Word;
            ref.word = a;
            break;
        case 'D':
            ref.kind = CnetDeviceRef::Kind::Words;
            ref.word = sat_mul(a, 2);
            ref.count = 2;
            break;
        default:  // 'L'
            ref.kind = CnetDeviceRef::Kind::Words;
            ref.word = sat_mul(a, 4);
            ref.count = 4;
            break;
    }
    return ref;
}

}  // namespace ostrada
