/*
 * Trims Unicode white space and applies the full upper-case mapping to UTF-8 text, the two steps
 * that `cnet_prepare_text` chains. Upper-casing first looks a code point up in kUpperSpecials, for
 * characters that map to as many as three code points, and then in kUpperRanges, runs of code
 * points shifted by a fixed delta. Both lookups are binary searches, so the included tables must
 * be sorted by `code` and by `first`. Invalid UTF-8 is kept byte for byte by both steps.
 */
#include "wire/cnet/text.h"

#include <algorithm>
#include <iterator>

namespace ostrada {

namespace {

// A range maps `count` code points, `first`, `first + stride` and so on, by adding `delta` to
// each.
struct UpperRange {
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t stride;
    std::int32_t delta;
};
// Slots of `upper` that hold 0 are unused and are not written out.
struct UpperSpecial {
    std::uint32_t code;
    std::uint32_t upper[3];
};

#include "wire/cnet/unicode_upper_table.inc"

// The White_Space property of the Unicode character database.
bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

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
    // When c lies below every range, it is kept as it is.
    if (next != std::begin(kUpperRanges)) {
        const UpperRange& r = *std::prev(next);
        const std::uint32_t offset = c - r.first;
        // With first 0x100, stride 2 and count 3, c = 0x104 has offset 4, which is the third
        // entry, and maps. c = 0x103 has offset 3, which falls between entries, so it is kept.
        if (offset % r.stride == 0 && offset / r.stride < r.count) {
            // The sum is taken in 64 bits so that a negative delta is added before the value is
            // narrowed back.
            append_utf8(out, static_cast<std::uint32_t>(static_cast<std::int64_t>(c) + r.delta));
            return;
        }
    }
    append_utf8(out, c);
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
    // Starting with `begin` past `end` makes an empty or all-white-space text return an empty
    // view.
    std::size_t begin = text.size(), end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Step d = decode_utf8_at(text, pos);
        // An invalid sequence counts as non-white-space, so it is kept inside the trimmed text.
        if (!d.ok || !is_white_space(d.code)) {
            begin = std::min(begin, pos);
            end = pos + d.length;
        }
        pos += d.length;
    }
    if (begin >= end) return {};
    return text.substr(begin, end - begin);
}

std::string unicode_upper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        // ASCII is mapped directly, without decoding or a table lookup.
        if (b < 0x80) {
            out.push_back(b >= 'a' && b <= 'z' ? static_cast<char>(b - 0x20)
                                               : static_cast<char>(b));
            ++pos;
            continue;
        }
        const Utf8Step d = decode_utf8_at(text, pos);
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
