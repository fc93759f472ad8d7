#pragma once
// The line settings a serial port is opened with. They belong to the
// transport; the session configuration carries them unchanged.
#include <cstdint>
#include <string>

namespace ostrada {

enum class SerialParity { None, Even, Odd };

struct SerialSettings {
    std::string port;
    std::uint32_t baudRate = 0;
    std::uint8_t dataBits = 8;
    SerialParity parity = SerialParity::None;
    std::uint8_t stopBits = 1;
    bool operator==(const SerialSettings&) const = default;
};

}  // namespace ostrada
