/*
 * Builds the readers that turn the JSON `config` argument into a SessionConfig: a tagged union
 * keyed by "kind" whose six alternatives are records, each field read by its own reader. Several
 * field readers narrow the generic rules: names containing NUL are refused, a server's port 0 is
 * refused, and time-outs and retry counts are capped at kMaxTimeoutMs and kMaxRetries. Each reader
 * is a function-local static built on its first call and returned by reference, so later calls
 * reuse the same object. read_session_config just hands the value to the union reader.
 */
#include "session/session_config_reader.h"

namespace ostrada {

using json::Record;

const json::UnitEnum<SerialParity>& serial_parity_reader() {
    // Built once, on the first call; C++ makes that initialisation thread-safe. Only the three
    // strings listed map to a parity.
    static const json::UnitEnum<SerialParity> r(
        "SerialParity",
        {{"none", SerialParity::None}, {"even", SerialParity::Even}, {"odd", SerialParity::Odd}});
    return r;
}

const json::UnitEnum<TcpFraming>& tcp_framing_reader() {
    static const json::UnitEnum<TcpFraming> r(
        "TcpFraming", {{"mbap", TcpFraming::Mbap}, {"rtu", TcpFraming::Rtu}});
    return r;
}

namespace {

// A name handed to the system (a device path, a host to resolve, an address
// to bind) ends at its first NUL there, so a name with one would open, reach
// or bind something other than what was asked for.
json::ReadResult<std::string> read_system_name(const json::Value& v) {
    auto name = json::read_text(v);
    // A failed text read is passed back unchanged; only a successfully read string is searched for
    // NUL, so "COM3" passes and a string with an embedded NUL is refused.
    if (name && name.value().find('\0') != std::string::npos)
        return fail(json::invalid_value("string with a NUL character",
                                        "a name without NUL characters"));
    return name;
}

const Record<SerialSettings>& serial_settings_reader() {
    // Only `port` gets a custom reader; the numeric fields use their default readers, which check
    // only that the value fits the field's type.
    static const auto r = Record<SerialSettings>("SerialSettings")
                              .field("port", &SerialSettings::port, read_system_name)
                              .field("baudRate", &SerialSettings::baudRate)
                              .field("dataBits", &SerialSettings::dataBits)
                              .field("parity", &SerialSettings::parity, serial_parity_reader())
                              .field("stopBits", &SerialSettings::stopBits);
    return r;
}

// A server asked for port 0 would listen on a port that the system picks and
// that nobody is told, so peers could never reach it while the page reports
// it listening. Every other value keeps the plain u16 rule.
json::ReadResult<std::uint16_t> read_listening_port(const json::Value& v) {
    auto port = json::read_integer<std::uint16_t>(v);
    // Values outside 0 to 65535 already fail inside read_integer with its own message, so only 0
    // is left to refuse here.
    if (port && port.value() == 0)
        return fail(json::invalid_value(
            "integer `0`",
            "a listening port from 1 to 65535 (port 0 would listen on a port chosen by the "
            "system that no peer is told)"));
    return port;
}

// A number within the width of its field and at most `max`; the message
// names the bound and what it bounds.
template <class I, auto Max>
json::ReadResult<I> read_at_most(const json::Value& v, const char* what) {
    auto n = json::read_integer<I>(v);
    // Example: 3600001 fits a uint64_t, so read_integer succeeds, but it exceeds 3,600,000 and is
    // refused with "a time-out in milliseconds from 0 to 3600000". Negative or over-wide values
    // fail earlier, in read_integer.
    if (n && n.value() > Max)
        return fail(json::invalid_value("integer `" + std::to_string(n.value()) + "`",
                                        std::string(what) + " from 0 to " + std::to_string(Max)));
    return n;
}

json::ReadResult<std::uint64_t> read_timeout_ms(const json::Value& v) {
    return read_at_most<std::uint64_t, kMaxTimeoutMs>(v, "a time-out in milliseconds");
}

json::ReadResult<std::uint32_t> read_retries(const json::Value& v) {
    // 100 retries is accepted and 101 refused; with the time-out cap, this bounds a request at 101
    // attempts of at most one hour each.
    return read_at_most<std::uint32_t, kMaxRetries>(v, "a retry count");
}

template <class A>
Record<A> variant(const char* name) {
    // Every alternative record reports its errors under "SessionConfig" plus its own name.
    return Record<A>::variant_of("SessionConfig", name);
}

const json::TaggedUnion<SessionConfig>& session_config_reader() {
    // Fetched on every call but used only the first time `r` is built; the four serial
    // alternatives share this one SerialSettings record.
    const auto& serial = serial_settings_reader();
    // Only `framing` may be absent, defaulting to Mbap. Host and bindHost go through the NUL
    // check, and only the server's port goes through the non-zero rule. unitId and stationNo are
    // checked only for fitting in a byte.
    static const auto r =
        json::TaggedUnion<SessionConfig>("SessionConfig", "kind")
            .alternative("modbusRtuMaster", variant<ModbusRtuMaster>("ModbusRtuMaster")
                                                .field("serial", &ModbusRtuMaster::serial, serial)
                                                .field("timeoutMs", &ModbusRtuMaster::timeoutMs,
                                                       read_timeout_ms)
                                                .field("retries", &ModbusRtuMaster::retries,
                                                       read_retries))
            .alternative("modbusRtuSlave", variant<ModbusRtuSlave>("ModbusRtuSlave")
                                               .field("serial", &ModbusRtuSlave::serial, serial)
                                               .field("unitId", &ModbusRtuSlave::unitId))
            .alternative("modbusTcpClient", variant<ModbusTcpClient>("ModbusTcpClient")
                                                .field("host", &ModbusTcpClient::host, read_system_name)
                                                .field("port", &ModbusTcpClient::port)
                                                .field("timeoutMs", &ModbusTcpClient::timeoutMs,
                                                       read_timeout_ms)
                                                .field_or("framing", &ModbusTcpClient::framing,
                                                          TcpFraming::Mbap, tcp_framing_reader()))
            .alternative("modbusTcpServer", variant<ModbusTcpServer>("ModbusTcpServer")
                                                .field("bindHost", &ModbusTcpServer::bindHost, read_system_name)
                                                .field("port", &ModbusTcpServer::port, read_listening_port)
                                                .field("unitId", &ModbusTcpServer::unitId))
            .alternative("cnetMaster", variant<CnetMaster>("CnetMaster")
                                           .field("serial", &CnetMaster::serial, serial)
                                           .field("timeoutMs", &CnetMaster::timeoutMs, read_timeout_ms)
                                           .field("useBcc", &CnetMaster::useBcc))
            .alternative("cnetSlave", variant<CnetSlave>("CnetSlave")
                                          .field("serial", &CnetSlave::serial, serial)
                                          .field("stationNo", &CnetSlave::stationNo)
                                          .field("useBcc", &CnetSlave::useBcc));
    return r;
}

}  // namespace

json::ReadResult<SessionConfig> read_session_config(const nlohmann::json& value) {
    // Returns the union reader's result, success or failure, without further checks.
    return session_config_reader().read(value);
}

}  // namespace ostrada
