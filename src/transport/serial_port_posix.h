#pragma once
// The POSIX back end of SerialPort: a termios device opened non-blocking,
// with poll() giving the time-out semantics.
#include <chrono>
#include <cstdint>
#include <optional>

#include "transport/serial_port.h"

namespace ostrada {

class PosixSerialDevice final : public SerialDevice {
  public:
    // Takes ownership of `fd`.
    explicit PosixSerialDevice(int fd) : fd_(fd) {}
    ~PosixSerialDevice() override;
    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

    Result<std::size_t, IoError> read(std::span<std::uint8_t> buf) override;
    Status<IoError> write_all(std::span<const std::uint8_t> data) override;
    Status<IoError> flush() override;
    Status<IoError> clear_input() override;
    Status<IoError> set_timeout(std::chrono::milliseconds timeout) override;
    std::chrono::milliseconds timeout() const override { return timeout_; }

    int fd() const { return fd_; }

  private:
    int fd_;
    std::chrono::milliseconds timeout_ = kSerialPortTimeout;
};

// The file descriptor of a port opened by this back end, or -1.
int posix_fd(const SerialPort& port);

// The control flags (c_cflag without the rate) a line's settings ask for:
// data bits, parity, stop bits, no modem control, receiver on.
std::uint32_t line_control_flags(const SerialSettings& settings);
// Makes the line raw with these control flags and this rate, 0 or an errno
// value.
int write_line_state(int fd, std::uint32_t control_flags, std::uint32_t rate);
// The rate the driver reports for the line, or nothing when it cannot say.
std::optional<std::uint32_t> line_rate(int fd);

}  // namespace ostrada
