/*
 * Opens and closes protocol sessions for the commands. open_session picks, at compile time, the
 * opener that matches the config's alternative and hands it to the manager's open_session as a
 * factory. connect_session turns a failure into its display text and answers null on success.
 * disconnect_session closes the session and then emits a Disconnected state.
 */
#include <type_traits>
#include <variant>

#include "commands/commands.h"
#include "protocols/cnet/simulator_open.h"
#include "protocols/modbus/simulator_open.h"
#include "session/events.h"
#include "session/session_manager.h"

namespace ostrada {

Status<SessionError> open_session(SessionManager& manager, const AppPtr& app,
                                  const std::string& session_id, const SessionConfig& config) {
    // The factory captures config, app and session_id by reference, so it may only be run while
    // this call is still in progress.
    return open_session(manager, app, session_id, [&]() -> SessionResult<OpenedSession> {
        return std::visit(
            [&](const auto& c) -> SessionResult<OpenedSession> {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, ModbusRtuMaster>) {
                    return open_modbus_rtu_master(c);
                } else if constexpr (std::is_same_v<C, CnetMaster>) {
                    return open_cnet_master(c);
                } else if constexpr (std::is_same_v<C, ModbusTcpClient>) {
                    return open_modbus_tcp_client(c);
                } else if constexpr (std::is_same_v<C, ModbusRtuSlave>) {
                    // Slaves and servers are also given the app and the session id; the masters
                    // and the TCP client get only their config.
                    return open_modbus_rtu_slave(app, session_id, c);
                } else if constexpr (std::is_same_v<C, ModbusTcpServer>) {
                    return open_modbus_tcp_server(app, session_id, c);
                } else {
                    // The static_assert turns any further SessionConfig alternative into a compile
                    // error here, instead of letting it fall into the Cnet slave branch.
                    static_assert(std::is_same_v<C, CnetSlave>);
                    return open_cnet_slave(app, session_id, c);
                }
            },
            config);
    });
}

CommandResult connect_session(const AppPtr& app, SessionManager& manager,
                              const std::string& session_id, SessionConfig config) {
    auto opened = open_session(manager, app, session_id, config);
    if (!opened) return fail(opened.error().display());
    return ojson(nullptr);
}

CommandResult disconnect_session(const AppPtr& app, SessionManager& manager,
                                 const std::string& session_id) {
    // The Disconnected event is emitted after the close whether or not a session with this id was
    // open, and the command always answers null.
    close_session(manager, session_id);
    emit_connection_state(*app, session_id, ConnectionState::Disconnected, std::nullopt,
                          std::nullopt);
    return ojson(nullptr);
}

}  // namespace ostrada
