#include "commands/commands.h"
#include "json/args.h"
#include "protocols/cnet/master.h"
#include "protocols/modbus/master.h"

namespace ostrada {

void modbus_request(const AppPtr& app, SessionManager& manager, const std::string& session_id,
                    const nlohmann::json& request, CommandDone done) {
    auto req = read_modbus_request(request);
    if (!req) return done(fail(json::invalid_args_text("modbus_request", "request", req.error())));
    run_modbus_request(app, manager, session_id, *req, [done = std::move(done)](auto result) {
        if (!result) return done(fail(std::move(result).error()));
        done(CommandResult(to_json(*result)));
    });
}

void cnet_request(const AppPtr& app, SessionManager& manager, const std::string& session_id,
                  const nlohmann::json& request, CommandDone done) {
    auto req = read_cnet_request(request);
    if (!req) return done(fail(json::invalid_args_text("cnet_request", "request", req.error())));
    run_cnet_request(app, manager, session_id, *req, [done = std::move(done)](auto result) {
        if (!result) return done(fail(std::move(result).error()));
        done(CommandResult(to_json(*result)));
    });
}

}  // namespace ostrada
