/*
 * Validates UTF-8, converts bytes to UTF-8 with U+FFFD replacements, trims Unicode white space and
 * uppercases text for the CNET protocol. Every public function walks its input with decode_at,
 * which returns either one well-formed code point or one maximal ill-formed subpart, so each
 * function advances by the same lengths. Uppercasing looks a code point up first in
 * kUpperSpecials, whose entries can map to several code points, then in the strided kUpperRanges.
 * cnet_prepare_text trims first and then uppercases, returning an owned string.
 */
#include "protocols/cnet/text.h"

#include <algorithm>
#include <iterator>

namespace ostrada {

namespace {

// A run of `count` code points from `first`, spaced `stride` apart, each uppercased by adding
// `delta`; with first 0x100, stride 2 and count 3 it covers 0x100, 0x102 and 0x104, but not 0x101.
struct UpperRange {
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t stride;
    std::int32_t delta;
};
// A code point whose uppercase is up to three code points; a zero in `upper` is an unused slot.
// The table must be sorted by `code` for the lower_bound search.
struct UpperSpecial {
    std::uint32_t code;
    std::uint32_t upper[3];
};

#include "protocols/cnet/unicode_upper_table.inc"

// One step of UTF-8 decoding at `pos`: the code point and the bytes it took,
// or, for an ill-formed sequence, ok = false and the length of its maximal
// subpart (at least 1), so that each such subpart is replaced once.
struct Decoded {
    bool ok;
    std::uint32_t code;
    std::size_t length;
};

// Requires pos < n. The loop returns at the first bad continuation byte with the count taken so
// far: for E0 80, 0x80 is below the 0xA0 bound, so the result is {false, 0, 1} and 0x80 becomes
// its own subpart on the next step.
Decoded decode_at(const std::uint8_t* s, std::size_t n, std::size_t pos) {
    const std::uint8_t b = s[pos];
    if (b < 0x80) return {true, b, 1};
    std::size_t need;
    std::uint32_t code;
    std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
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
        // C0, C1, F5 to FF and bare continuation bytes 80 to BF never start a sequence.
        return {false, 0, 1};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // A sequence cut off by the end of input: for a final E2 82 this returns length 2,
        // covering the lead byte and the one valid continuation byte.
        if (pos + i >= n) return {false, 0, i};
        const std::uint8_t c = s[pos + i];
        // Only the second byte has the narrowed bounds; later continuation bytes accept 80 to BF.
        const std::uint8_t min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
        if (c < min || c > max) return {false, 0, i};
        code = (code << 6) | (c & 0x3F);
    }
    return {true, code, need + 1};
}

Decoded decode_at(std::string_view s, std::size_t pos) {
    return decode_at(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), pos);
}

// Encodes by the code point's range; U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t c) {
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

// The White_Space property of the Unicode character database.
bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Code points in neither table are appended unchanged. Both tables must be sorted ascending, by
// `code` and by `first`.
void append_upper(std::string& out, std::uint32_t c) {
    const auto special =
        std::lower_bound(std::begin(kUpperSpecials), std::end(kUpperSpecials), c,
                         [](const UpperSpecial& s, std::uint32_t v) { return s.code < v; });
    if (special != std::end(kUpperSpecials) && special->code == c) {
        for (std::uint32_t u : special->upper)
            if (u != 0) append_utf8(out, u);
        return;
    }
    // The last range starting at or before c; ranges never interleave.
    const auto next =
        std::upper_bound(std::begin(kUpperRanges), std::end(kUpperRanges), c,
                         [](std::uint32_t v, const UpperRange& r) { return v < r.first; });
    if (next != std::begin(kUpperRanges)) {
        const UpperRange& r = *std::prev(next);
        const std::uint32_t offset = c - r.first;
        if (offset % r.stride == 0 && offset / r.stride < r.count) {
            // `delta` may be negative, so the sum is taken in 64 bits before narrowing.
            append_utf8(out, static_cast<std::uint32_t>(static_cast<std::int64_t>(c) + r.delta));
            return;
        }
    }
    append_utf8(out, c);
}

}  // namespace

// Empty input is valid.
bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Decoded d = decode_at(bytes.data(), bytes.size(), pos);
        if (!d.ok) return false;
        pos += d.length;
    }
    return true;
}

bool is_valid_utf8(std::string_view text) {
    return is_valid_utf8(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The reserve covers input that is all well-formed. The output can grow beyond it, because each
// ill-formed subpart, even a single byte, becomes the three-byte U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Decoded d = decode_at(bytes.data(), bytes.size(), pos);
        if (d.ok)
            out.append(reinterpret_cast<const char*>(bytes.data() + pos), d.length);
        else
            out.append("\xEF\xBF\xBD");
        pos += d.length;
    }
    return out;
}

// Returns a view into `text`, valid only while `text` is. `begin` ends at the first non-white code
// point and `end` just past the last one. Ill-formed bytes count as non-white.
std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = text.size(), end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = decode_at(text, pos);
        if (!d.ok || !is_white_space(d.code)) {
            begin = std::min(begin, pos);
            end = pos + d.length;
        }
        pos += d.length;
    }
    // Empty or all-white input leaves begin at text.size() and end at 0, which gives an empty
    // view.
    if (begin >= end) return {};
    return text.substr(begin, end - begin);
}

std::string unicode_upper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        // ASCII takes a fast path that changes only a to z.
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(b >= 'a' && b <= 'z' ? static_cast<char>(b - 0x20)
                                               : static_cast<char>(b));
            ++pos;
            continue;
        }
        const Decoded d = decode_at(text, pos);
        if (d.ok)
            append_upper(out, d.code);
        else
            out.append(text.substr(pos, d.length));
        pos += d.length;
    }
    return out;
}

std::string cnet_prepare_text(std::string_view text) {
    return unicode_upper(trim_unicode_white_space(text));
}

}  // namespace ostrada
