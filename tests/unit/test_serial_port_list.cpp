/*
 * Checks the serial port listing: serial_port_from_tty turns what was gathered about one tty into
 * a port entry or nothing, may_be_serial_port decides from a sysfs path whether a tty is read
 * further, port_list_answer turns entries or an enumeration failure into a JSON array or an error
 * text, and list_serial_ports lists this machine's ports end to end. Most cases are fixed data, so
 * they run the same on any machine; only the last test depends on the machine's own devices.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/ports.h"
#include "transport/serial_port_list.h"

using namespace ostrada;

TEST(SerialPortList, WhichTtysArePortsAndOfWhatKind) {
    using K = SerialPortKind;
    using S = std::optional<std::string>;
    // Each case pairs the facts about one tty with the entry it must give, where nullopt means the
    // tty is not a port at all.
    struct Case {
        TtyFacts tty;
        // The rfcomm1 case shows the expected entry still carries /dev/rfcomm1 though its gathered
        // device path is empty.
        std::optional<SerialPortInfo> port;
    } cases[] = {
        // A USB adapter sits on a PCI host controller: the nearer bus counts.
        {{"ttyUSB0",
          "/dev/ttyUSB0",
          true,
          std::nullopt,
          {"usb-serial", "usb", "usb", "pci"},
          "FTDI",
          S()},
         SerialPortInfo{"/dev/ttyUSB0", K::Usb, "FTDI", S()}},
        {{"ttyACM0", "/dev/ttyACM0", true, std::nullopt, {"usb", "usb", "pci"}, "", "Modem"},
         SerialPortInfo{"/dev/ttyACM0", K::Usb, S(), "Modem"}},
        {{"ttyS4", "/dev/ttyS4", true, "4", {"pci", "pci"}, S(), S()},
         SerialPortInfo{"/dev/ttyS4", K::Pci, S(), S()}},
        {{"rfcomm0", "/dev/rfcomm0", true, std::nullopt, {"bluetooth", "bluetooth"}, S(), S()},
         SerialPortInfo{"/dev/rfcomm0", K::Bluetooth, S(), S()}},
        // Bound but not connected: no device above it yet.
        {{"rfcomm1", "", false, std::nullopt, {}, S(), S()},
         SerialPortInfo{"/dev/rfcomm1", K::Bluetooth, S(), S()}},
        {{"ttyS0", "/dev/ttyS0", true, "4", {"pnp"}, S(), S()},
         SerialPortInfo{"/dev/ttyS0", K::Unknown, S(), S()}},
        {{"ttyAMA0", "/dev/ttyAMA0", true, "0x41", {"amba", "platform"}, S(), S()},
         SerialPortInfo{"/dev/ttyAMA0", K::Unknown, S(), S()}},
        // A legacy placeholder without a UART behind it.
        {{"ttyS1", "/dev/ttyS1", true, "0", {"platform"}, S(), S()}, std::nullopt},
        // Virtual terminals, the console, pseudo-terminals.
        {{"tty0", "/dev/tty0", false, std::nullopt, {}, S(), S()}, std::nullopt},
        {{"ptmx", "/dev/ptmx", false, std::nullopt, {}, S(), S()}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The sysname is printed on failure, since several cases share a kind or a path prefix.
        EXPECT_EQ(serial_port_from_tty(c.tty), c.port) << c.tty.sysname;
    }
}

TEST(SerialPortList, OnlyTtysWithADeviceOrRfcommAreReadFurther) {
    // The cases show only a virtual device directly under /sys/devices is skipped, with rfcomm as
    // the one exception.
    const struct {
        const char* syspath;
        bool read;
    } cases[] = {
        {"/sys/devices/virtual/tty/tty0", false},
        {"/sys/devices/virtual/tty/console", false},
        {"/sys/devices/virtual/tty/ptmx", false},
        // Bound but not connected: virtual, and a port all the same.
        {"/sys/devices/virtual/tty/rfcomm0", true},
        {"/sys/devices/pnp0/00:04/tty/ttyS0", true},
        {"/sys/devices/platform/serial8250/tty/ttyS1", true},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", true},
        // "virtual" as a name further down is no virtual device.
        {"/sys/devices/platform/virtual/tty/ttyAMA0", true},
    };
    for (const auto& c : cases) EXPECT_EQ(may_be_serial_port(c.syspath), c.read) << c.syspath;
}

TEST(SerialPortList, EntriesHaveEveryKeyInOrderAndNamesOnlyForUsb) {
    // The two ttyUSB0 entries differ only in product, which shows the answer keeps input order and
    // repeats rather than sorting or merging.
    std::vector<SerialPortInfo> ports = {
        {"/dev/ttyUSB0", SerialPortKind::Usb, "Prolific", std::nullopt},
        {"/dev/ttyS4", SerialPortKind::Pci, "Exar", "XR17V35X"},  // not USB: dropped
        {"/dev/rfcomm0", SerialPortKind::Bluetooth, std::nullopt, std::nullopt},
        {"/dev/ttyS0", SerialPortKind::Unknown, std::nullopt, std::nullopt},
        {"/dev/ttyUSB0", SerialPortKind::Usb, "Prolific",
         "USB-Serial"},  // neither sorted nor deduplicated
    };
    auto answer = port_list_answer(ports);
    ASSERT_TRUE(answer.ok());
    // The dump also pins key order: portName, portType, manufacturer, product, with absent values
    // written as null rather than left out.
    EXPECT_EQ(
        answer->dump(),
        R"([{"portName":"/dev/ttyUSB0","portType":"USB","manufacturer":"Prolific","product":null},)"
        R"({"portName":"/dev/ttyS4","portType":"PCI","manufacturer":null,"product":null},)"
        R"({"portName":"/dev/rfcomm0","portType":"Bluetooth","manufacturer":null,"product":null},)"
        R"({"portName":"/dev/ttyS0","portType":"Unknown","manufacturer":null,"product":null},)"
        R"({"portName":"/dev/ttyUSB0","portType":"USB","manufacturer":"Prolific","product":"USB-Serial"}])");

    // An empty list is still a success and gives an empty array, not an error.
    auto none = port_list_answer(std::vector<SerialPortInfo>{});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->dump(), "[]");

    // A failed enumeration keeps the system's message and only puts the fixed listing-failure text
    // in front of it.
    auto failed = port_list_answer(fail(std::string("No such file or directory (os error 2)")));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "포트 열거 실패: No such file or directory (os error 2)");
}

// The machine may have no ports, in which case the loop checks nothing and the test passes on the
// array shape alone.
TEST(SerialPortList, ThisMachinesPortsAreDeviceNodes) {
    auto answer = list_serial_ports();
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_TRUE(answer->is_array());
    for (const auto& entry : *answer) {
        ASSERT_EQ(entry.size(), 4u) << entry.dump();
        EXPECT_EQ(entry.begin().key(), "portName");
        const std::string name = entry["portName"];
        // stat must succeed and report a character device, so a name that is not an existing
        // device node fails here.
        struct stat st {};
        EXPECT_EQ(stat(name.c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << name;
        const std::string type = entry["portType"];
        EXPECT_TRUE(type == "USB" || type == "PCI" || type == "Bluetooth" || type == "Unknown");
    }
}
