/*
 * Forwards each port operation to the owned device, and fails with a "serial port is not open"
 * error when the port holds none, as a default-constructed or moved-from port does.
 */
#include "transport/serial_port.h"


namespace ostrada {

namespace {

// Kind Other and code 0, so callers branching on kind see no time-out or closed connection.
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

// read_serial_frame ignores this failure; its next read then reports the closed port.
Status<IoError> SerialPort::set_timeout(std::chrono::milliseconds timeout) {
    if (!device_) return fail(closed_port());
    return device_->set_timeout(timeout);
}

}  // namespace ostrada
