#include "commands/commands.h"

namespace ostrada {

CommandResult connect_session(const AppPtr&, SessionManager&, const std::string&, SessionConfig) {
    return not_built_yet("connect_session");
}
CommandResult disconnect_session(const AppPtr&, SessionManager&, const std::string&) {
    return not_built_yet("disconnect_session");
}

}  // namespace ostrada
