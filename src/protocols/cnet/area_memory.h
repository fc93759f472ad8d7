#pragma once
// The Cnet simulator's memory: one table of 65,536 sixteen-bit words per
// device area, created on its first write. Every size type is a view onto
// those words.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "wire/cnet/device.h"

namespace ostrada {

inline constexpr std::size_t kCnetAreaWords = 65536;

struct CnetAreaMemory {
    using Table = std::array<std::uint16_t, kCnetAreaWords>;

    // Taken by the one thread or command that touches the areas, for the
    // whole of its work; the functions below take no lock themselves.
    std::mutex mutex;
    // Keyed by the area letter; sim_write may name any character as an area.
    std::map<char32_t, std::unique_ptr<Table>> areas;
};

// 0 for an area never written or an index past the table; creates nothing.
std::uint16_t read_area_word(const CnetAreaMemory& memory, char32_t area, std::uint64_t index);

// True ("out of range") when index is past the table: nothing written, no
// area created. Otherwise creates the area if needed and stores the word.
bool write_area_word(CnetAreaMemory& memory, char32_t area, std::uint64_t index,
                     std::uint16_t value);

// The bytes a peer reads for one device: 1 for a bit or a byte, 2 per word,
// big-endian, lowest word first. Words past the table read as 0.
std::vector<std::uint8_t> read_device_image(const CnetAreaMemory& memory,
                                            const CnetDeviceRef& device);

struct CnetWrittenWord {
    char area;
    std::uint32_t word;
    std::uint16_t value;
};

enum class CnetImageWrite {
    Written,
    ShortData,   // a word device given fewer bytes than it needs
    OutOfRange,  // a word store past the table; earlier words stay written
};

// Writes one device's data image and appends every word stored (a bit or a
// byte stores its whole word) to `written`.
CnetImageWrite write_device_image(CnetAreaMemory& memory, const CnetDeviceRef& device,
                                  std::span<const std::uint8_t> data,
                                  std::vector<CnetWrittenWord>& written);

}  // namespace ostrada
