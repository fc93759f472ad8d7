#pragma once
// A serial line over termios: opened exclusively, raw, with a read time-out.
// Reads return at once with what has arrived, wait up to the time-out for a
// first byte, and report a time-out as the TimedOut kind.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/result.h"
#include "session/session_config.h"
#include "session/session_error.h"
#include "transport/io_error.h"

namespace ostrada {

inline constexpr std::chrono::milliseconds kSerialPortTimeout{30};

class SerialPort {
  public:
    SerialPort() = default;
    explicit SerialPort(int fd) : fd_(fd) {}
    SerialPort(SerialPort&& o) noexcept : fd_(o.fd_), timeout_(o.timeout_) { o.fd_ = -1; }
    SerialPort& operator=(SerialPort&& o) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort();

    Result<std::size_t, IoError> read(std::span<std::uint8_t> buffer);
    Status<IoError> write_all(std::span<const std::uint8_t> bytes);
    Status<IoError> flush();
    Status<IoError> clear_input();
    Status<IoError> set_timeout(std::chrono::milliseconds timeout);

  private:
    int fd_ = -1;
    std::chrono::milliseconds timeout_ = kSerialPortTimeout;
};

// SerialOpen "{port} ({system message})" on failure.
SessionResult<SerialPort> open_serial_port(const SerialSettings& settings);

}  // namespace ostrada
