/*
 * Turns a serial-port enumeration into the JSON array that list_serial_ports answers with. An
 * enumeration failure becomes a prefixed error text; otherwise each port, in the order listed,
 * becomes one entry that names its kind.
 */
#include "commands/ports.h"

namespace ostrada {

namespace {

const char* kind_name(SerialPortKind kind) {
    switch (kind) {
        case SerialPortKind::Usb:
            return "USB";
        case SerialPortKind::Pci:
            return "PCI";
        case SerialPortKind::Bluetooth:
            return "Bluetooth";
        case SerialPortKind::Unknown:
            return "Unknown";
    }
    // Reached only when kind holds a value outside the four enumerators.
    return "Unknown";
}

ojson text_or_null(const std::optional<std::string>& s) {
    return s ? ojson(*s) : ojson(nullptr);
}

}  // namespace

ojson port_list_entry(const SerialPortInfo& port) {
    const bool usb = port.kind == SerialPortKind::Usb;
    ojson entry = ojson::object();
    entry["portName"] = port.name;
    entry["portType"] = kind_name(port.kind);
    // Non-USB ports get null even when a manufacturer is known, so every entry keeps all four
    // keys.
    entry["manufacturer"] = usb ? text_or_null(port.manufacturer) : ojson(nullptr);
    entry["product"] = usb ? text_or_null(port.product) : ojson(nullptr);
    return entry;
}

CommandResult port_list_answer(Result<std::vector<SerialPortInfo>, std::string> listed) {
    if (!listed) return fail("포트 열거 실패: " + listed.error());
    ojson entries = ojson::array();
    for (const auto& port : *listed) entries.push_back(port_list_entry(port));
    return entries;
}

CommandResult list_serial_ports() {
    return port_list_answer(enumerate_serial_ports());
}

}  // namespace ostrada
