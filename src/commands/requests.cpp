#include "commands/commands.h"

namespace ostrada {

void modbus_request(const AppPtr&, SessionManager&, const std::string&, const nlohmann::json&, CommandDone done) {
    done(not_built_yet("modbus_request"));
}
void cnet_request(const AppPtr&, SessionManager&, const std::string&, const nlohmann::json&, CommandDone done) {
    done(not_built_yet("cnet_request"));
}

}  // namespace ostrada
