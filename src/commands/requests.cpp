/*
 * Turns a request's JSON into a typed Modbus or Cnet request, and runs one on a session. Each
 * reader wraps a parse error in the argument-error text that names its command and the "request"
 * argument. Each runner hands the outcome to the command's callback, passing a failure's error
 * through as it is and writing a success as JSON.
 */
#include "commands/commands.h"
#include "json/args.h"
#include "protocols/cnet/master.h"
#include "protocols/modbus/master.h"

namespace ostrada {

Result<ModbusRequest, std::string> read_modbus_request_arg(const nlohmann::json& request) {
    auto req = read_modbus_request(request);
    if (!req) return fail(json::invalid_args_text("modbus_request", "request", req.error()));
    return std::move(req).value();
}

Result<CnetRequest, std::string> read_cnet_request_arg(const nlohmann::json& request) {
    auto req = read_cnet_request(request);
    if (!req) return fail(json::invalid_args_text("cnet_request", "request", req.error()));
    return std::move(req).value();
}

// The callback owns `done`, so the answer goes out only when run_modbus_request reports its
// result, not when this function returns.
void modbus_request(const AppPtr& app, SessionManager& manager, const std::string& session_id,
                    const ModbusRequest& request, CommandDone done) {
    run_modbus_request(app, manager, session_id, request, [done = std::move(done)](auto result) {
        if (!result) return done(fail(std::move(result).error()));
        done(CommandResult(to_json(*result)));
    });
}

void cnet_request(const AppPtr& app, SessionManager& manager, const std::string& session_id,
                  const CnetRequest& request, CommandDone done) {
    run_cnet_request(app, manager, session_id, request, [done = std::move(done)](auto result) {
        if (!result) return done(fail(std::move(result).error()));
        done(CommandResult(to_json(*result)));
    });
}

}  // namespace ostrada
