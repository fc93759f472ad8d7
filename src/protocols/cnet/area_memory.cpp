/*
 * Keeps one table of 16-bit words per area, created on first write, and maps a device reference
 * onto it as a bit, a byte or a run of big-endian words. Reading a missing area, or an index at or
 * past kCnetAreaWords, gives zero. A write past the end stores nothing and reports it. Bit and
 * byte writes read the word first so the other bits survive, and each stored word is appended to
 * written.
 */
#include "protocols/cnet/area_memory.h"

namespace ostrada {

std::uint16_t read_area_word(const CnetAreaMemory& memory, char32_t area, std::uint64_t index) {
    if (index >= kCnetAreaWords) return 0;
    auto it = memory.areas.find(area);
    // Reading never creates an area, so an area that was never written reads as zeros.
    if (it == memory.areas.end()) return 0;
    return (*it->second)[index];
}

bool write_area_word(CnetAreaMemory& memory, char32_t area, std::uint64_t index,
                     std::uint16_t value) {
    // Returns true when the index is out of range and nothing was stored, and false once the word
    // has been written.
    if (index >= kCnetAreaWords) return true;
    // operator[] inserts an empty pointer for a new area, which the next line fills.
    auto& table = memory.areas[area];
    if (!table) table = std::make_unique<CnetAreaMemory::Table>();  // value-initialised: zeros
    (*table)[index] = value;
    return false;
}

std::vector<std::uint8_t> read_device_image(const CnetAreaMemory& memory,
                                            const CnetDeviceRef& device) {
    using Kind = CnetDeviceRef::Kind;
    std::vector<std::uint8_t> out;
    switch (device.kind) {
        case Kind::Bit: {
            auto w = read_area_word(memory, device.area, device.word);
            // Example: bit 3 of the word 0x0008 gives 0x01.
            out.push_back((w >> device.bit) & 1 ? 0x01 : 0x00);
            break;
        }
        case Kind::Byte: {
            auto w = read_area_word(memory, device.area, device.word);
            // For the word 0x1234, the high byte is 0x12 and the low byte is 0x34.
            out.push_back(static_cast<std::uint8_t>(device.high ? w >> 8 : w & 0xFF));
            break;
        }
        case Kind::Word:
        case Kind::Words: {
            std::uint64_t n = device.kind == Kind::Word ? 1 : device.count;
            for (std::uint64_t i = 0; i < n; ++i) {
                // A saturated position plus i must not wrap back into the table.
                std::uint64_t index =
                    device.word + i < device.word ? kCnetAreaWords : device.word + i;
                auto w = read_area_word(memory, device.area, index);
                out.push_back(static_cast<std::uint8_t>(w >> 8));
                out.push_back(static_cast<std::uint8_t>(w & 0xFF));
            }
            break;
        }
    }
    return out;
}

CnetImageWrite write_device_image(CnetAreaMemory& memory, const CnetDeviceRef& device,
                                  std::span<const std::uint8_t> data,
                                  std::vector<CnetWrittenWord>& written) {
    using Kind = CnetDeviceRef::Kind;
    auto store = [&](std::uint64_t index, std::uint16_t value) {
        if (write_area_word(memory, device.area, index, value)) return false;
        written.push_back({device.area, static_cast<std::uint32_t>(index), value});
        return true;
    };
    switch (device.kind) {
        case Kind::Bit: {
            auto w = read_area_word(memory, device.area, device.word);
            auto mask = static_cast<std::uint16_t>(1u << device.bit);
            // Empty data clears the bit.
            bool on = !data.empty() && data[0] != 0;
            w = on ? static_cast<std::uint16_t>(w | mask) : static_cast<std::uint16_t>(w & ~mask);
            return store(device.word, w) ? CnetImageWrite::Written : CnetImageWrite::OutOfRange;
        }
        case Kind::Byte: {
            auto w = read_area_word(memory, device.area, device.word);
            std::uint16_t b = data.empty() ? 0 : data[0];
            // Example: with high set, w of 0x1234 and b of 0xAB give 0xAB34.
            w = device.high ? static_cast<std::uint16_t>((w & 0x00FF) | (b << 8))
                            : static_cast<std::uint16_t>((w & 0xFF00) | b);
            return store(device.word, w) ? CnetImageWrite::Written : CnetImageWrite::OutOfRange;
        }
        case Kind::Word:
        case Kind::Words: {
            std::uint64_t n = device.kind == Kind::Word ? 1 : device.count;
            // Length is checked before any store, so short data changes nothing. A later
            // out-of-range word stops the loop, but the words before it stay stored and listed in
            // written.
            if (data.size() < 2 * n) return CnetImageWrite::ShortData;
            for (std::uint64_t i = 0; i < n; ++i) {
                std::uint64_t index =
                    device.word + i < device.word ? kCnetAreaWords : device.word + i;
                // The byte pair 0x12, 0x34 becomes 0x1234.
                auto v = static_cast<std::uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
                if (!store(index, v)) return CnetImageWrite::OutOfRange;
            }
            return CnetImageWrite::Written;
        }
    }
    // Reached only when kind matches no case above.
    return CnetImageWrite::Written;
}

}  // namespace ostrada
