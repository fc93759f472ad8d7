#pragma once
// Which serial ports the machine has. The platform finds them; the rest of
// the back end sees only this list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrada {

enum class SerialPortKind { Usb, Pci, Bluetooth, Unknown };

struct SerialPortInfo {
    std::string name;  // what SerialSettings::port takes to open it
    SerialPortKind kind = SerialPortKind::Unknown;
    // USB ports only; nothing when the device reports none.
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    bool operator==(const SerialPortInfo&) const = default;
};

// The machine's serial ports in the platform's order, or the platform's
// error text. Opens no port.
Result<std::vector<SerialPortInfo>, std::string> enumerate_serial_ports();

// What Linux tells about one tty device, gathered from sysfs.
struct TtyFacts {
    std::string sysname;  // e.g. ttyUSB0
    std::string devnode;  // e.g. /dev/ttyUSB0
    // Whether the tty sits on a device. Consoles, virtual terminals and
    // pseudo-terminals do not.
    bool has_device = false;
    // The serial core's "type" attribute (the UART model), when it has one.
    std::optional<std::string> uart_type;
    // Subsystems of the tty's ancestors, nearest first.
    std::vector<std::string> parent_subsystems;
    // The strings of the USB device the tty belongs to, if any.
    std::optional<std::string> usb_manufacturer;
    std::optional<std::string> usb_product;
};

// The port a tty is, or nothing when it is not a serial port.
std::optional<SerialPortInfo> serial_port_from_tty(const TtyFacts& tty);

// Whether the tty at `syspath` (its sysfs device path) can be a serial port,
// told from the path alone. Virtual terminals, the console and pseudo-terminals
// live under /sys/devices/virtual/, which holds only ttys without a device
// above them: the bulk of a machine's ttys, each slow to read through udev. An
// RFCOMM tty not yet connected is virtual too, and still a port.
bool may_be_serial_port(std::string_view syspath);

}  // namespace ostrada
