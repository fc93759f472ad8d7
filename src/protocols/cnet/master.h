#pragma once
// The body of cnet_request: one LS Cnet request of a Cnet master session and
// its decoded answer. A NAK is an answer, not a failure.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "core/app_handle.h"
#include "wire/cnet/reply.h"
#include "core/result.h"

namespace ostrada {

class SessionManager;

struct CnetResponse {
    std::optional<std::vector<std::string>> values;
    double elapsedMs = 0;
    std::string txHex;
    std::string rxHex;
    std::optional<std::string> nakCode;
};

// Keys in their fixed order: values, elapsedMs, txHex, rxHex, nakCode.
nlohmann::ordered_json to_json(const CnetResponse& r);

json::ReadResult<CnetCommand> read_cnet_command(const nlohmann::json& value);
json::ReadResult<RegisterMode> read_register_mode(const nlohmann::json& value);
// The argument record under the key "request", as an object or an array.
json::ReadResult<CnetRequest> read_cnet_request(const nlohmann::json& value);

using CnetRequestDone = std::function<void(Result<CnetResponse, std::string>)>;

// Calls `done` exactly once, possibly on another thread, with the response or
// the text the call is refused with.
void run_cnet_request(const std::shared_ptr<AppHandle>& app, SessionManager& manager,
                      const std::string& session_id, const CnetRequest& request,
                      CnetRequestDone done);

}  // namespace ostrada
