#pragma once
// The body of modbus_request: one request of a master or client session and
// its decoded answer.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "core/app_handle.h"
#include "wire/modbus/reply.h"
#include "core/result.h"

namespace ostrada {

class SessionManager;

struct ModbusResponse {
    std::optional<std::vector<std::uint16_t>> registers;
    std::optional<std::vector<bool>> bits;
    double elapsedMs = 0;
    std::string txHex;
    std::string rxHex;
};

// Keys in their fixed order: registers, bits, elapsedMs, txHex, rxHex.
nlohmann::ordered_json to_json(const ModbusResponse& r);

// The argument record under the key "request", as an object or an array.
json::ReadResult<ModbusRequest> read_modbus_request(const nlohmann::json& value);

using ModbusRequestDone = std::function<void(Result<ModbusResponse, std::string>)>;

// Calls `done` exactly once, possibly on another thread, with the response or
// the text the call is refused with.
void run_modbus_request(const std::shared_ptr<AppHandle>& app, SessionManager& manager,
                        const std::string& session_id, const ModbusRequest& request,
                        ModbusRequestDone done);

}  // namespace ostrada
