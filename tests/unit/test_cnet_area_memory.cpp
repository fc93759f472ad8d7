/*
 * Tests the Cnet device-name parser, the folding of dotted addresses, the mapping of a device onto
 * word positions, and the sparse per-area word memory with its device image reads and writes.
 * Names are parsed and resolved first. The resolved devices then drive reads and writes against a
 * CnetAreaMemory, and each written word is reported through a vector the caller owns.
 */
#include <gtest/gtest.h>

#include "wire/cnet/device.h"
#include "protocols/cnet/area_memory.h"

using namespace ostrada;
using Kind = CnetDeviceRef::Kind;

TEST(CnetDevice, SyntaxAcceptsAndRefuses) {
    // Accepted names may carry ASCII or Unicode blanks such as U+3000 and U+00A0 at either end, in
    // any letter case. Refused ones lack a size letter or an address, use an unknown size letter,
    // have malformed dot parts, inner blanks or signs, or use a non-ASCII area letter.
    for (const char* ok : {"%MW100", "%mw100", "  %mw100\t", "%MX10.3", "%IX0.1.2", "%ZL0",
                           "%AB65535", "\u3000%MW1\u00A0"}) {
        EXPECT_TRUE(parse_cnet_device(ok)) << ok;
    }
    for (const char* bad :
         {"%MW", "%M100", "%MQ1", "%MW1.2.3.4", "%MW1..2", "%MW1.x", "%MW 100", "MW100", "%1W1",
          "%MW+1", "%MW.1", "%MW1.", "", "%", "%MW-1", "%\xC3\xA9W1"}) {
        EXPECT_FALSE(parse_cnet_device(bad)) << bad;
    }
    auto d = parse_cnet_device(" %ix0.1.2 ");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->area, 'I');
    EXPECT_EQ(d->sizeType, 'X');
    EXPECT_EQ(d->addressText, "0.1.2");
    // Full upper-case mapping: the dotless i is an I, the fl ligature F and L.
    auto dotless = parse_cnet_device("%\u0131W1");
    ASSERT_TRUE(dotless);
    EXPECT_EQ(dotless->area, 'I');
    // U+FB02 upper-cases to the two letters F and L, which fill the area and size slots and leave
    // 7 as the address.
    auto lig = parse_cnet_device("%\uFB027");
    ASSERT_TRUE(lig);
    EXPECT_EQ(lig->area, 'F');
    EXPECT_EQ(lig->sizeType, 'L');
}

// Each dot part is multiplied in at base 256: 10.3 is 10*256+3 = 2563 and 0.1.2 is (0*256+1)*256+2
// = 258. A part of 256 carries, so 1.256 = 512 = 2.0. Any overflow, in the digits or in the
// multiply, gives the uint64 maximum, and leading zeros are ignored.
TEST(CnetDevice, FoldAddressSaturates) {
    EXPECT_EQ(fold_address("100"), 100u);
    EXPECT_EQ(fold_address("10.3"), 2563u);
    EXPECT_EQ(fold_address("0.1.2"), 258u);
    EXPECT_EQ(fold_address("1.256"), fold_address("2.0"));
    const auto max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(fold_address("18446744073709551615"), max);
    EXPECT_EQ(fold_address("18446744073709551616"), max);
    EXPECT_EQ(fold_address("99999999999999999999999999"), max);
    EXPECT_EQ(fold_address("72057594037927936.0"), max);  // 2^56 * 256 overflows
    EXPECT_EQ(fold_address("00000000000000000000000007"), 7u);
}

// The folded address is split by size letter. X divides by 16 into word and bit (100 = 6*16+4;
// 10.3 folds to 2563 = 160*16+3). B halves it, and an odd address takes the high byte. D doubles
// it for two words and L quadruples it for four.
TEST(CnetDevice, ResolvesBySizeType) {
    struct Case {
        const char* text;
        Kind kind;
        std::uint64_t word;
        int bit;
        bool high;
        int count;
    } cases[] = {
        {"%MW100", Kind::Word, 100, 0, false, 1},
        {"%MX100", Kind::Bit, 6, 4, false, 1},
        {"%MB5", Kind::Byte, 2, 0, true, 1},
        {"%MB4", Kind::Byte, 2, 0, false, 1},
        {"%MD10", Kind::Words, 20, 0, false, 2},
        {"%ML10", Kind::Words, 40, 0, false, 4},
        {"%MX10.3", Kind::Bit, 160, 3, false, 1},
        {"%IX0.1.2", Kind::Bit, 16, 2, false, 1},
        {"%MD32767", Kind::Words, 65534, 0, false, 2},
        {"%MD32768", Kind::Words, 65536, 0, false, 2},
    };
    for (const auto& c : cases) {
        auto r = resolve_cnet_device(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->kind, c.kind) << c.text;
        EXPECT_EQ(r->word, c.word) << c.text;
        if (c.kind == Kind::Bit) {
            EXPECT_EQ(r->bit, c.bit) << c.text;
        }
        if (c.kind == Kind::Byte) {
            EXPECT_EQ(r->high, c.high) << c.text;
        }
        if (c.kind == Kind::Words) {
            EXPECT_EQ(r->count, c.count) << c.text;
        }
    }
    EXPECT_FALSE(resolve_cnet_device("%MW 100"));
    // A huge double word saturates instead of wrapping to a small position.
    auto huge = resolve_cnet_device("%MD9223372036854775808");
    ASSERT_TRUE(huge);
    // 2^63 doubled is 2^64, one past the uint64 range, so the word is held at the maximum.
    EXPECT_EQ(huge->word, std::numeric_limits<std::uint64_t>::max());
}

// Reads never create an area. Each area spans words 0 to 65535: a write past that returns true and
// leaves the map empty, while a write inside returns false and creates the area.
TEST(CnetAreaMemory, AreasAppearOnFirstWriteOnly) {
    CnetAreaMemory m;
    EXPECT_EQ(read_area_word(m, 'D', 5), 0);
    EXPECT_TRUE(m.areas.empty());
    EXPECT_TRUE(write_area_word(m, 'D', 65536, 1));
    EXPECT_TRUE(m.areas.empty());
    EXPECT_FALSE(write_area_word(m, 'D', 65535, 0xBEEF));
    ASSERT_EQ(m.areas.size(), 1u);
    EXPECT_EQ(read_area_word(m, 'D', 65535), 0xBEEF);
    EXPECT_EQ(read_area_word(m, 'D', 0), 0);
    EXPECT_EQ(read_area_word(m, 'D', 65536), 0);
}

TEST(CnetAreaMemory, DataImages) {
    CnetAreaMemory m;
    std::vector<CnetWrittenWord> written;
    auto dev = [](const char* t) { return *resolve_cnet_device(t); };
    using B = std::vector<std::uint8_t>;

    // Bits: any non-zero first byte sets, zero or nothing clears; the rest of
    // the word is kept and the whole word is reported.
    ASSERT_FALSE(write_area_word(m, 'M', 1, 0xF000));
    // %MX17 is word 1, bit 1 (17 = 16+1), so setting it turns 0xF000 into 0xF002.
    EXPECT_EQ(write_device_image(m, dev("%MX17"), B{0x80}, written), CnetImageWrite::Written);
    EXPECT_EQ(read_area_word(m, 'M', 1), 0xF002);
    EXPECT_EQ(read_device_image(m, dev("%MX17")), B{0x01});
    EXPECT_EQ(write_device_image(m, dev("%MX17"), B{}, written), CnetImageWrite::Written);
    EXPECT_EQ(read_area_word(m, 'M', 1), 0xF000);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].word, 1u);
    EXPECT_EQ(written[0].value, 0xF002);

    // Bytes: one half of the word.
    EXPECT_EQ(write_device_image(m, dev("%MB5"), B{0xAB}, written), CnetImageWrite::Written);
    // %MB4 is the low byte of word 2 and only its first byte is used, so 0xFF is dropped and the
    // word reads 0xABCD.
    EXPECT_EQ(write_device_image(m, dev("%MB4"), B{0xCD, 0xFF}, written), CnetImageWrite::Written);
    EXPECT_EQ(read_area_word(m, 'M', 2), 0xABCD);
    EXPECT_EQ(read_device_image(m, dev("%MB5")), B{0xAB});

    // Words need their bytes; extra bytes are ignored.
    written.clear();
    EXPECT_EQ(write_device_image(m, dev("%MW10"), B{0x12}, written), CnetImageWrite::ShortData);
    EXPECT_EQ(write_device_image(m, dev("%MD5"), B{1, 2, 3}, written), CnetImageWrite::ShortData);
    EXPECT_TRUE(written.empty());
    // %ML1 resolves to words 4 to 7. Each pair of bytes is one big-endian word, 0x0001 to 0x0004,
    // and the ninth byte is ignored.
    EXPECT_EQ(write_device_image(m, dev("%ML1"), B{0, 1, 0, 2, 0, 3, 0, 4, 9}, written),
              CnetImageWrite::Written);
    EXPECT_EQ(read_device_image(m, dev("%ML1")), (B{0, 1, 0, 2, 0, 3, 0, 4}));
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[3].word, 7u);
    EXPECT_EQ(written[3].value, 4);

    // A double word straddling the end: the first word stays written.
    written.clear();
    EXPECT_EQ(write_device_image(m, dev("%MW65536"), B{1, 2}, written), CnetImageWrite::OutOfRange);
    auto straddle = dev("%MD32767");
    straddle.word = 65535;
    EXPECT_EQ(write_device_image(m, straddle, B{0x11, 0x22, 0x33, 0x44}, written),
              CnetImageWrite::OutOfRange);
    EXPECT_EQ(read_area_word(m, 'M', 65535), 0x1122);
    EXPECT_EQ(read_device_image(m, straddle), (B{0x11, 0x22, 0, 0}));
    // Bit 1048576 divided by 16 is word 65536, one past the area's end.
    EXPECT_EQ(write_device_image(m, dev("%MX1048576"), B{1}, written), CnetImageWrite::OutOfRange);
    // Reading a device of an unwritten area creates nothing.
    EXPECT_EQ(read_device_image(m, dev("%QL3")), B(8, 0));
    EXPECT_EQ(m.areas.count('Q'), 0u);
    auto far = dev("%MD9223372036854775808");
    // The saturated word lies past every area, yet the read still returns the device's four zero
    // bytes.
    EXPECT_EQ(read_device_image(m, far), B(4, 0));
}
