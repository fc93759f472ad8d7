#include "transport/serial_port_list.h"

#if defined(__linux__)

#include <cerrno>
#include <memory>

#include "transport/io_error.h"

#ifdef OSTRADA_HAVE_UDEV
#include <libudev.h>
#endif

namespace ostrada {

namespace {

// The serial core's UART type of a port it registered but found no chip for
// (PORT_UNKNOWN): the legacy ttyS placeholders that every PC kernel makes.
constexpr std::string_view kUnknownUart = "0";

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<SerialPortInfo> serial_port_from_tty(const TtyFacts& tty) {
    // An RFCOMM tty that is bound but not yet connected has no device above
    // it; it is still the Bluetooth serial port the operator set up.
    const bool rfcomm = starts_with(tty.sysname, "rfcomm");
    if (!tty.has_device && !rfcomm) return std::nullopt;
    if (tty.uart_type && *tty.uart_type == kUnknownUart) return std::nullopt;

    SerialPortInfo port;
    port.name = tty.devnode.empty() ? "/dev/" + tty.sysname : tty.devnode;
    port.kind = rfcomm ? SerialPortKind::Bluetooth : SerialPortKind::Unknown;
    // The nearest bus decides: a USB adapter hangs off a PCI host controller.
    for (const auto& sub : tty.parent_subsystems) {
        if (sub == "usb") {
            port.kind = SerialPortKind::Usb;
        } else if (sub == "pci") {
            port.kind = SerialPortKind::Pci;
        } else if (sub == "bluetooth") {
            port.kind = SerialPortKind::Bluetooth;
        } else {
            continue;
        }
        break;
    }
    if (port.kind == SerialPortKind::Usb) {
        auto known = [](const std::optional<std::string>& s) {
            return s && !s->empty() ? s : std::nullopt;
        };
        port.manufacturer = known(tty.usb_manufacturer);
        port.product = known(tty.usb_product);
    }
    return port;
}

bool may_be_serial_port(std::string_view syspath) {
    if (!starts_with(syspath, "/sys/devices/virtual/")) return true;
    const auto slash = syspath.rfind('/');
    return starts_with(syspath.substr(slash + 1), "rfcomm");
}

#ifdef OSTRADA_HAVE_UDEV

namespace {

struct UdevFree {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevFree>;

std::optional<std::string> text_or_none(const char* s) {
    if (!s) return std::nullopt;
    return std::string(s);
}

std::string errno_text(int code) {
    return IoError::from_errno(code).message;
}

TtyFacts facts_of(udev_device* dev) {
    TtyFacts f;
    if (const char* s = udev_device_get_sysname(dev)) f.sysname = s;
    if (const char* s = udev_device_get_devnode(dev)) f.devnode = s;
    f.uart_type = text_or_none(udev_device_get_sysattr_value(dev, "type"));
    // Parents belong to the child device; they are not unref'd here.
    udev_device* parent = udev_device_get_parent(dev);
    f.has_device = parent != nullptr;
    for (udev_device* p = parent; p; p = udev_device_get_parent(p)) {
        const char* sub = udev_device_get_subsystem(p);
        f.parent_subsystems.emplace_back(sub ? sub : "");
    }
    if (udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device")) {
        f.usb_manufacturer = text_or_none(udev_device_get_sysattr_value(usb, "manufacturer"));
        f.usb_product = text_or_none(udev_device_get_sysattr_value(usb, "product"));
    }
    return f;
}

}  // namespace

Result<std::vector<SerialPortInfo>, std::string> enumerate_serial_ports() {
    errno = 0;
    UdevPtr<udev> u(udev_new());
    if (!u) return fail(errno_text(errno ? errno : ENOMEM));
    UdevPtr<udev_enumerate> e(udev_enumerate_new(u.get()));
    if (!e) return fail(errno_text(errno ? errno : ENOMEM));
    if (int r = udev_enumerate_add_match_subsystem(e.get(), "tty"); r < 0)
        return fail(errno_text(-r));
    if (int r = udev_enumerate_scan_devices(e.get()); r < 0) return fail(errno_text(-r));

    std::vector<SerialPortInfo> ports;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
        const char* syspath = udev_list_entry_get_name(entry);
        if (!may_be_serial_port(syspath)) continue;
        // A device that went away between the scan and now is simply gone.
        UdevPtr<udev_device> dev(udev_device_new_from_syspath(u.get(), syspath));
        if (!dev) continue;
        if (auto port = serial_port_from_tty(facts_of(dev.get())))
            ports.push_back(std::move(*port));
    }
    return ports;
}

#else

Result<std::vector<SerialPortInfo>, std::string> enumerate_serial_ports() {
    return fail(std::string("built without libudev"));
}

#endif

}  // namespace ostrada

#endif
