/*
 * Checks how read_session_config turns a parsed JSON value into a SessionConfig variant, or
 * refuses it with one exact message. A value is taken either as an object whose "kind" names the
 * variant, or as an array whose first element is the kind and whose remaining elements are the
 * fields in order. Accepted texts must compare equal to a hand-built variant, and refused texts
 * must match the error text character for character, including the " at `path`" suffix that names
 * the offending field. kSerial, with_serial and serial() supply one shared set of serial settings,
 * written once as JSON text and once as the struct it should read as.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "session/session_config_reader.h"

using namespace ostrada;
using Json = nlohmann::json;

namespace {

// A member, not a whole object, so it can be pasted among other members; its five values are the
// ones serial() builds.
const char* kSerial =
    R"("serial": {"port": "/dev/ttyUSB0", "baudRate": 9600, "dataBits": 8, "parity": "even", "stopBits": 1})";

// The rest must be a comma-separated member list without braces; for example,
// with_serial(R"("kind": "x")") gives {"serial": {...}, "kind": "x"}. Position in the text does
// not matter once parsed, because nlohmann::json keeps object keys in sorted order.
std::string with_serial(const std::string& rest) {
    return "{" + std::string(kSerial) + ", " + rest + "}";
}

// Fields in the order port, baud rate, data bits, parity, stop bits, which is also the element
// order of the array form of serial settings used by the "COM3" case.
SerialSettings serial() {
    return {"/dev/ttyUSB0", 9600, 8, SerialParity::Even, 1};
}

// Bounds are inclusive: a time-out of 3600000 ms and 100 retries both pass. Values of the wrong
// kind's keys, and unknown keys, are ignored rather than type-checked.
TEST(SessionConfigReader, AcceptedForms) {
    struct Case {
        std::string text;
        // The variant the text must read as, including which alternative holds it.
        SessionConfig want;
    } cases[] = {
        {with_serial(R"("kind": "modbusRtuMaster", "timeoutMs": 1000, "retries": 3)"),
         ModbusRtuMaster{serial(), 1000, 3}},
        {with_serial(R"("kind": "modbusRtuSlave", "unitId": 255)"), ModbusRtuSlave{serial(), 255}},
        {R"({"kind": "modbusTcpClient", "host": "127.0.0.1", "port": 502, "timeoutMs": 1000})",
         ModbusTcpClient{"127.0.0.1", 502, 1000, TcpFraming::Mbap}},
        {R"({"kind": "modbusTcpClient", "host": "", "port": 65535, "timeoutMs": 0, "framing": "rtu"})",
         ModbusTcpClient{"", 65535, 0, TcpFraming::Rtu}},
        {R"({"kind": "modbusTcpClient", "host": "h", "port": 1, "timeoutMs": 1, "framing": {"rtu": null}})",
         ModbusTcpClient{"h", 1, 1, TcpFraming::Rtu}},
        {R"({"kind": "modbusTcpClient", "host": "h", "port": 1, "timeoutMs": 1, "framing": {"rtu": {}}})",
         ModbusTcpClient{"h", 1, 1, TcpFraming::Rtu}},
        {R"({"kind": "modbusTcpServer", "bindHost": "0.0.0.0", "port": 502, "unitId": 1})",
         ModbusTcpServer{"0.0.0.0", 502, 1}},
        // The bounds themselves: one hour, a hundred retries.
        {with_serial(R"("kind": "cnetMaster", "timeoutMs": 3600000, "useBcc": true)"),
         CnetMaster{serial(), 3'600'000, true}},
        {with_serial(R"("kind": "modbusRtuMaster", "timeoutMs": 3600000, "retries": 100)"),
         ModbusRtuMaster{serial(), 3'600'000, 100}},
        // Keys of other kinds and unknown keys are skipped whatever their value.
        {with_serial(
             R"("kind": "cnetSlave", "stationNo": 5, "useBcc": false, "unitId": "x", "retries": -1,
                       "zzz": {"kind": 0})"),
         CnetSlave{serial(), 5, false}},
        // Values that fit their type pass, whatever they mean.
        {R"({"kind": "modbusRtuSlave", "unitId": 0,
             "serial": {"port": "", "baudRate": 0, "dataBits": 9, "parity": {"odd": null}, "stopBits": 0}})",
         ModbusRtuSlave{{"", 0, 9, SerialParity::Odd, 0}, 0}},
        // The array forms.
        {R"(["modbusTcpServer", "0.0.0.0", 502, 1])", ModbusTcpServer{"0.0.0.0", 502, 1}},
        {R"(["modbusTcpClient", "h", 7, 9])", ModbusTcpClient{"h", 7, 9, TcpFraming::Mbap}},
        {R"(["modbusTcpClient", "h", 7, 9, "rtu"])", ModbusTcpClient{"h", 7, 9, TcpFraming::Rtu}},
        {R"(["cnetSlave", ["COM3", 19200, 7, "none", 2], 1, true])",
         CnetSlave{{"COM3", 19200, 7, SerialParity::None, 2}, 1, true}},
    };
    // ASSERT_TRUE stops the test at the first text that is refused, showing the text and the
    // reader's message.
    for (const auto& c : cases) {
        // Json::parse throws on malformed text, so every case must be valid JSON; the reader only
        // sees parsed values.
        auto r = read_session_config(Json::parse(c.text));
        ASSERT_TRUE(r) << c.text << ": " << r.error().text();
        EXPECT_EQ(r.value(), c.want) << c.text;
        // Equality already fails on a different alternative, but comparing the indices on their
        // own shows which alternative was read when the kinds differ.
        EXPECT_EQ(r->index(), c.want.index());
    }
}

TEST(SessionConfigReader, Refusals) {
    // The six kind names in the order the reader lists them, appended to every unknown-variant
    // message. Matching is case-sensitive: "ModbusRtuMaster" is refused.
    const std::string kinds =
        "expected one of `modbusRtuMaster`, `modbusRtuSlave`, `modbusTcpClient`, "
        "`modbusTcpServer`, `cnetMaster`, "
        "`cnetSlave`";
    // A complete TCP client member list without braces. The framing cases append to it, and the
    // port case cuts it just before "port": client.substr(0, client.find("\"port\"")) keeps
    // `"kind": "modbusTcpClient", "host": "h", ` before the case supplies port 65536.
    const std::string client =
        R"("kind": "modbusTcpClient", "host": "h", "port": 1, "timeoutMs": 1)";
    struct Case {
        std::string text;
        // The whole message the reader must give, path included.
        std::string error;
    } cases[] = {
        // The value itself.
        {R"("modbusRtuMaster")",
         "invalid type: string \"modbusRtuMaster\", expected internally tagged enum SessionConfig"},
        {"null", "invalid type: null, expected internally tagged enum SessionConfig"},
        {"7", "invalid type: integer `7`, expected internally tagged enum SessionConfig"},
        // The tag.
        {R"({"host": "h"})", "missing field `kind`"},
        {"[]", "missing field `kind`"},
        {R"({"kind": "ModbusRtuMaster"})",
         "unknown variant `ModbusRtuMaster`, " + kinds + " at `kind`"},
        {R"(["tcp"])", "unknown variant `tcp`, " + kinds + " at `kind`"},
        {R"({"kind": 0})",
         "invalid type: integer `0`, expected a variant name of SessionConfig at `kind`"},
        // Field values.
        {with_serial(R"("kind": "modbusRtuSlave", "unitId": "1")"),
         "invalid type: string \"1\", expected u8 at `unitId`"},
        {"{" + client.substr(0, client.find("\"port\"")) + R"("port": 65536, "timeoutMs": 1})",
         "invalid value: integer `65536`, expected u16 at `port`"},
        {with_serial(R"("kind": "cnetMaster", "timeoutMs": 1000.0, "useBcc": true)"),
         "invalid type: floating point `1000.0`, expected u64 at `timeoutMs`"},
        // Past the bounds every request would still end, but days later.
        {with_serial(R"("kind": "cnetMaster", "timeoutMs": 3600001, "useBcc": true)"),
         "invalid value: integer `3600001`, expected a time-out in milliseconds from 0 to "
         "3600000 at `timeoutMs`"},
        {R"({"kind": "modbusTcpClient", "host": "h", "port": 1, "timeoutMs": 9007199254740992})",
         "invalid value: integer `9007199254740992`, expected a time-out in milliseconds from 0 "
         "to 3600000 at `timeoutMs`"},
        {with_serial(R"("kind": "modbusRtuMaster", "timeoutMs": 18446744073709551615, "retries": 0)"),
         "invalid value: integer `18446744073709551615`, expected a time-out in milliseconds "
         "from 0 to 3600000 at `timeoutMs`"},
        {with_serial(R"("kind": "modbusRtuMaster", "timeoutMs": 10, "retries": 101)"),
         "invalid value: integer `101`, expected a retry count from 0 to 100 at `retries`"},
        {with_serial(R"("kind": "modbusRtuMaster", "timeoutMs": 10, "retries": 4294967295)"),
         "invalid value: integer `4294967295`, expected a retry count from 0 to 100 at `retries`"},
        {with_serial(R"("kind": "modbusRtuMaster", "timeoutMs": 10, "retries": 4294967296)"),
         "invalid value: integer `4294967296`, expected u32 at `retries`"},
        {with_serial(R"("kind": "cnetMaster", "timeoutMs": 1, "useBcc": 1)"),
         "invalid type: integer `1`, expected a boolean at `useBcc`"},
        {R"({"kind": "cnetSlave", "stationNo": 1, "useBcc": true,
             "serial": {"port": "p", "baudRate": 1, "dataBits": 300, "parity": "none", "stopBits": 1}})",
         "invalid value: integer `300`, expected u8 at `serial.dataBits`"},
        {R"({"kind": "cnetSlave", "stationNo": 1, "useBcc": true,
             "serial": {"port": "p", "baudRate": 1, "dataBits": -1, "parity": "none", "stopBits": 1}})",
         "invalid value: integer `-1`, expected u8 at `serial.dataBits`"},
        {R"({"kind": "cnetSlave", "stationNo": 1, "useBcc": true,
             "serial": {"port": "p", "baudRate": 1, "dataBits": 8, "parity": "Even", "stopBits": 1}})",
         "unknown variant `Even`, expected one of `none`, `even`, `odd` at `serial.parity`"},
        {R"({"kind": "modbusRtuMaster", "serial": "COM3", "timeoutMs": 1, "retries": 1})",
         "invalid type: string \"COM3\", expected struct SerialSettings at `serial`"},
        {R"({"kind": "modbusRtuMaster", "serial": {"port": "p"}, "timeoutMs": 1, "retries": 1})",
         "missing field `baudRate` at `serial`"},
        {R"({"kind": "modbusRtuMaster", "serial": ["p", 1, 8, "none"], "timeoutMs": 1, "retries": 1})",
         "invalid length 4, expected struct SerialSettings with 5 elements at `serial`"},
        {R"({"kind": "modbusRtuMaster", "serial": ["p", 1, 8, "none", 1, 1], "timeoutMs": 1, "retries": 1})",
         "invalid length 6, expected struct SerialSettings with 5 elements at `serial`"},
        // framing.
        {"{" + client + R"(, "framing": "RTU"})",
         "unknown variant `RTU`, expected `mbap` or `rtu` at `framing`"},
        {"{" + client + R"(, "framing": {"rtu": 1}})",
         "invalid type: integer `1`, expected null or {} for unit variant `rtu` at `framing.rtu`"},
        {"{" + client + R"(, "framing": {"mbap": null, "rtu": null}})",
         "invalid value: map with 2 keys, expected a map with a single key naming a variant of "
         "TcpFraming at "
         "`framing`"},
        {"{" + client + R"(, "framing": null})",
         "invalid type: null, expected enum TcpFraming at `framing`"},
        // Order of checks: absent fields in table order, but only after every entry was read.
        {with_serial(R"("kind": "modbusRtuMaster")"), "missing field `timeoutMs`"},
        {R"({"kind": "modbusRtuMaster", "retries": "x"})",
         "invalid type: string \"x\", expected u32 at `retries`"},
        {R"({"kind": "modbusRtuMaster", "retries": 1})", "missing field `serial`"},
        // The first failing entry in key order wins ("retries" < "serial" < "timeoutMs").
        {R"({"kind": "modbusRtuMaster", "timeoutMs": -1, "serial": 5, "retries": 1.5})",
         "invalid type: floating point `1.5`, expected u32 at `retries`"},
        // Array forms.
        {R"(["modbusTcpServer", "0.0.0.0"])",
         "invalid length 1, expected struct variant SessionConfig::ModbusTcpServer with 3 "
         "elements"},
        {R"(["modbusTcpServer", "0.0.0.0", 502, 1, 9])",
         "invalid length 4, expected struct variant SessionConfig::ModbusTcpServer with 3 "
         "elements"},
        {R"(["modbusTcpClient", "h", 7])",
         "invalid length 2, expected struct variant SessionConfig::ModbusTcpClient with 4 "
         "elements"},
        {R"(["modbusRtuMaster"])",
         "invalid length 0, expected struct variant SessionConfig::ModbusRtuMaster with 3 "
         "elements"},
        {R"(["modbusRtuSlave", ["p", 1, 8, "none", 1]])",
         "invalid length 1, expected struct variant SessionConfig::ModbusRtuSlave with 2 elements"},
        {R"(["cnetMaster"])",
         "invalid length 0, expected struct variant SessionConfig::CnetMaster with 3 elements"},
        {R"(["cnetSlave"])",
         "invalid length 0, expected struct variant SessionConfig::CnetSlave with 3 elements"},
        // A server must listen where its peers can find it; a client's port 0 is the connect's affair.
        {R"({"kind": "modbusTcpServer", "bindHost": "127.0.0.1", "port": 0, "unitId": 1})",
         "invalid value: integer `0`, expected a listening port from 1 to 65535 (port 0 would "
         "listen on a port chosen by the system that no peer is told) at `port`"},
        {R"(["modbusTcpServer", "0.0.0.0", 0, 1])",
         "invalid value: integer `0`, expected a listening port from 1 to 65535 (port 0 would "
         "listen on a port chosen by the system that no peer is told) at `port`"},
        {R"({"kind": "modbusTcpServer", "bindHost": "0.0.0.0", "port": 70000, "unitId": 1})",
         "invalid value: integer `70000`, expected u16 at `port`"},
        {R"(["modbusTcpServer", 1, 502, 1])",
         "invalid type: integer `1`, expected a string at `bindHost`"},
        // A NUL would cut the name where the system reads it.
        {R"({"kind": "modbusTcpClient", "host": "127.0.0.1\u0000.example", "port": 1, "timeoutMs": 1})",
         "invalid value: string with a NUL character, expected a name without NUL characters at "
         "`host`"},
        {R"({"kind": "modbusTcpServer", "bindHost": "0.0.0.0\u0000x", "port": 502, "unitId": 1})",
         "invalid value: string with a NUL character, expected a name without NUL characters at "
         "`bindHost`"},
        {R"({"kind": "cnetSlave", "stationNo": 1, "useBcc": true,
             "serial": {"port": "/dev/ttyS0\u0000x", "baudRate": 1, "dataBits": 8, "parity": "none", "stopBits": 1}})",
         "invalid value: string with a NUL character, expected a name without NUL characters at "
         "`serial.port`"},
    };
    // ASSERT_FALSE stops at the first text that is wrongly accepted, before error() is touched.
    for (const auto& c : cases) {
        auto r = read_session_config(Json::parse(c.text));
        ASSERT_FALSE(r) << c.text;
        // Compared whole, so any change in the reader's wording, field order or path format fails
        // here.
        EXPECT_EQ(r.error().text(), c.error) << c.text;
    }
}

}  // namespace
