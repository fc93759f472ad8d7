#include "transport/serial_port.h"

#include <algorithm>
#include <array>

namespace ostrada {

namespace {

IoError closed_port() {
    return IoError::custom("serial port is not open");
}

}  // namespace

Result<std::size_t, IoError> SerialPort::read(std::span<std::uint8_t> buf) {
    if (!device_) return fail(closed_port());
    return device_->read(buf);
}

Status<IoError> SerialPort::write_all(std::span<const std::uint8_t> data) {
    if (!device_) return fail(closed_port());
    return device_->write_all(data);
}

Status<IoError> SerialPort::flush() {
    if (!device_) return fail(closed_port());
    return device_->flush();
}

Status<IoError> SerialPort::clear_input() {
    if (!device_) return fail(closed_port());
    return device_->clear_input();
}

Status<IoError> SerialPort::set_timeout(std::chrono::milliseconds timeout) {
    if (!device_) return fail(closed_port());
    return device_->set_timeout(timeout);
}

SessionResult<std::optional<std::vector<std::uint8_t>>> read_serial_frame(SerialPort& port) {
    // A port that refuses the time-out keeps the one it has; the read below
    // still ends, so this is not worth failing the frame for.
    (void)port.set_timeout(kSerialPortTimeout);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> frame;
    std::array<std::uint8_t, kSerialReadBuffer> buf;
    for (;;) {
        // Never read past the bound: what is left stays in the device for
        // the next frame.
        const std::size_t room = std::min(buf.size(), kMaxSerialFrame - frame.size());
        auto got = port.read(std::span<std::uint8_t>(buf.data(), room));
        if (got.ok() && *got > 0) {
            frame.insert(frame.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*got));
            if (frame.size() >= kMaxSerialFrame) return std::optional(std::move(frame));
            continue;
        }
        const bool quiet = got.ok() || got.error().kind == IoError::Kind::TimedOut ||
                           got.error().kind == IoError::Kind::WouldBlock;
        if (!quiet) return fail(io_error_to_session_error(std::move(got).error()));
        if (!frame.empty()) return std::optional(std::move(frame));
        if (std::chrono::steady_clock::now() - start >= kSerialQuietReturn) {
            return std::optional<std::vector<std::uint8_t>>();
        }
    }
}

}  // namespace ostrada
