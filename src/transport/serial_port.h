#pragma once
// Serial lines: opening a port with the line settings of a SerialSettings and
// the port's read/write operations with their time-out semantics. Frames are
// gathered from a port in transport/framing.h.
//
// `SerialPort` is a movable value owning one open device. The device itself
// sits behind `SerialDevice`, so each platform brings its own back end (the
// POSIX one is in serial_port_posix.*) and tests can bring a fake one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "transport/io_error.h"
#include "transport/serial_settings.h"

namespace ostrada {

// Every read waits at most this long for a first byte; every write call waits
// at most this long for room. The frame reader and the exchange rely on it to
// tell the end of a frame (a read that brings nothing).
inline constexpr std::chrono::milliseconds kSerialPortTimeout{30};
// Size of one read from the device.
inline constexpr std::size_t kSerialReadBuffer = 512;
// How long `read_serial_frame` waits on a quiet line before it returns with
// nothing, so that a slave loop gets to look at its stop flag.
inline constexpr std::chrono::milliseconds kSerialQuietReturn{200};
// The longest frame `read_serial_frame` gathers. It holds the longest request
// the slaves parse: a Modbus RTU frame is at most 256 bytes, and a Cnet
// write-individual request of 255 blocks, each a 255-character name and 16
// data characters, is 69,626 bytes with its BCC. A line that keeps talking
// past this bound has its frame ended here; the bytes after it begin the next
// frame, so nothing is lost and the call always returns.
inline constexpr std::size_t kMaxSerialFrame = 68 * 1024;

// One open serial device, as a platform back end provides it.
class SerialDevice {
  public:
    virtual ~SerialDevice() = default;
    // Returns at once with what has arrived (at most buf.size() bytes); when
    // nothing has, waits up to the time-out for a first byte and returns as
    // soon as one comes. Nothing within the time-out is IoError::Kind::TimedOut.
    virtual Result<std::size_t, IoError> read(std::span<std::uint8_t> buf) = 0;
    // Hands every byte to the device. A call that takes no byte within the
    // time-out fails with "failed to write whole buffer".
    virtual Status<IoError> write_all(std::span<const std::uint8_t> data) = 0;
    // Waits until the written bytes have left.
    virtual Status<IoError> flush() = 0;
    // Drops bytes received but not yet read.
    virtual Status<IoError> clear_input() = 0;
    virtual Status<IoError> set_timeout(std::chrono::milliseconds timeout) = 0;
    virtual std::chrono::milliseconds timeout() const = 0;
};

// An open serial port. Dropping it closes the device; a moved-from port is
// closed and every operation on it fails.
class SerialPort {
  public:
    SerialPort() = default;
    explicit SerialPort(std::unique_ptr<SerialDevice> device) : device_(std::move(device)) {}
    SerialPort(SerialPort&&) noexcept = default;
    SerialPort& operator=(SerialPort&&) noexcept = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool is_open() const { return device_ != nullptr; }
    SerialDevice* device() const { return device_.get(); }

    Result<std::size_t, IoError> read(std::span<std::uint8_t> buf);
    Status<IoError> write_all(std::span<const std::uint8_t> data);
    Status<IoError> flush();
    Status<IoError> clear_input();
    Status<IoError> set_timeout(std::chrono::milliseconds timeout);

  private:
    std::unique_ptr<SerialDevice> device_;
};

// The device path a configured port name opens on this platform: on POSIX
// the name as listed (a device node such as /dev/ttyUSB0), unchanged; a
// Windows back end prefixes "\\.\" unless the name begins with a back-slash.
std::string serial_device_path(const std::string& port);

// Opens `settings.port` exclusively with its line settings and the 30 ms
// time-out. Failure: the system's message for it, the device closed again.
Result<SerialPort, IoError> open_serial_port(const SerialSettings& settings);

}  // namespace ostrada
