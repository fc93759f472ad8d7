#pragma once
// What one connect_session asks for: one of six session kinds with its settings.
#include <cstdint>
#include <string>
#include <variant>

#include "transport/serial_settings.h"

namespace ostrada {

enum class TcpFraming { Mbap, Rtu };

// The most a master may be configured to wait and to retry. Every request
// ends within (1 + retries) attempts of at most the time-out each, so these
// bound how long a request can run: past them a mistyped value would keep a
// request (and its session's queue) going for days.
inline constexpr std::uint64_t kMaxTimeoutMs = 3'600'000;  // one hour
inline constexpr std::uint32_t kMaxRetries = 100;

struct ModbusRtuMaster {
    SerialSettings serial;
    std::uint64_t timeoutMs = 0;
    std::uint32_t retries = 0;
    bool operator==(const ModbusRtuMaster&) const = default;
};
struct ModbusRtuSlave {
    SerialSettings serial;
    std::uint8_t unitId = 0;
    bool operator==(const ModbusRtuSlave&) const = default;
};
struct ModbusTcpClient {
    std::string host;
    std::uint16_t port = 0;
    std::uint64_t timeoutMs = 0;
    TcpFraming framing = TcpFraming::Mbap;
    bool operator==(const ModbusTcpClient&) const = default;
};
struct ModbusTcpServer {
    std::string bindHost;
    std::uint16_t port = 0;
    std::uint8_t unitId = 0;
    bool operator==(const ModbusTcpServer&) const = default;
};
struct CnetMaster {
    SerialSettings serial;
    std::uint64_t timeoutMs = 0;
    bool useBcc = false;
    bool operator==(const CnetMaster&) const = default;
};
struct CnetSlave {
    SerialSettings serial;
    std::uint8_t stationNo = 0;
    bool useBcc = false;
    bool operator==(const CnetSlave&) const = default;
};

// The variant index is the kind's tag (0 to 5), in the order of the kind names.
using SessionConfig =
    std::variant<ModbusRtuMaster, ModbusRtuSlave, ModbusTcpClient, ModbusTcpServer, CnetMaster, CnetSlave>;

}  // namespace ostrada
