#include "commands/commands.h"
#include "session/events.h"
#include "session/session_manager.h"

namespace ostrada {

CommandResult connect_session(const AppPtr& app, SessionManager& manager,
                              const std::string& session_id, SessionConfig config) {
    auto opened = open_session(manager, app, session_id, config);
    if (!opened) return fail(opened.error().display());
    return ojson(nullptr);
}

CommandResult disconnect_session(const AppPtr& app, SessionManager& manager,
                                 const std::string& session_id) {
    close_session(manager, session_id);
    emit_connection_state(*app, session_id, ConnectionState::Disconnected, std::nullopt,
                          std::nullopt);
    return ojson(nullptr);
}

}  // namespace ostrada
