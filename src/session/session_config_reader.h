#pragma once
// Reads the `config` argument of connect_session into a SessionConfig.
#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "session/session_config.h"

namespace ostrada {

// Pure: checks the value's shape and the width of every number, nothing else.
// `framing` is the one field that may be left out ("mbap").
json::ReadResult<SessionConfig> read_session_config(const nlohmann::json& value);

// The readers of the two enumerations, also for callers that write them back.
const json::UnitEnum<SerialParity>& serial_parity_reader();
const json::UnitEnum<TcpFraming>& tcp_framing_reader();

}  // namespace ostrada

namespace ostrada::json {

// So that read<SessionConfig> and the argument readers take it like any type.
template <>
struct Reader<SessionConfig> {
    static ReadResult<SessionConfig> read(const Value& v) { return read_session_config(v); }
};

}  // namespace ostrada::json
