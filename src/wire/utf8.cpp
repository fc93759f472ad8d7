/*
 * Strict UTF-8 decoding, one code point at a time, with the validity check and the lossy copy
 * built on it. is_valid_utf8 and utf8_lossy both walk the bytes with decode_utf8_at and advance by
 * each step's length, so an ill-formed subpart is passed over as one unit. append_utf8 is the
 * encoder.
 */
#include "wire/utf8.h"

namespace ostrada {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// pos must be below s.size(), because the first byte is read unchecked.
Utf8Step decode_utf8_at(std::span<const std::uint8_t> s, std::size_t pos) {
    const std::uint8_t b = s[pos];
    if (b < 0x80) return {true, b, 1};
    std::size_t need;
    char32_t code;
    std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    // Bytes 0x80 to 0xC1 and 0xF5 up fall to the last branch: continuation bytes cannot start a
    // sequence, and C0 or C1 would only give overlong forms.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        code = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;  // no overlong forms
        if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        code = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {false, 0, 1};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // A sequence cut off by the end returns the bytes taken so far, so E2 82 at the end is one
        // ill-formed part of length 2.
        if (pos + i >= s.size()) return {false, 0, i};
        const std::uint8_t c = s[pos + i];
        const std::uint8_t min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
        // The bad byte is not counted, so it starts the next step. E2 41 gives length 1, and then
        // A decodes on its own.
        if (c < min || c > max) return {false, 0, i};
        code = (code << 6) | (c & 0x3F);
    }
    // For example, C3 A9 gives (0x03 << 6) | 0x29 = U+00E9 with length 2.
    return {true, code, need + 1};
}

Utf8Step decode_utf8_at(std::string_view text, std::size_t pos) {
    return decode_utf8_at(bytes_of(text), pos);
}

// Picks the form by magnitude, so U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Step d = decode_utf8_at(bytes, pos);
        if (!d.ok) return false;
        pos += d.length;
    }
    return true;
}

bool is_valid_utf8(std::string_view text) {
    return is_valid_utf8(bytes_of(text));
}

// Each step either copies its valid bytes as they stand or writes the 3-byte U+FFFD for the whole
// ill-formed part, whatever that part's length.
std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Utf8Step d = decode_utf8_at(bytes, pos);
        if (d.ok)
            out.append(reinterpret_cast<const char*>(bytes.data() + pos), d.length);
        else
            out.append("\xEF\xBF\xBD");
        pos += d.length;
    }
    return out;
}

std::string utf8_lossy(std::string_view text) {
    return utf8_lossy(bytes_of(text));
}

}  // namespace ostrada
