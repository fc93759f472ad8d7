#pragma once
// Opening the two Modbus simulator kinds: the port or listening socket first,
// then the memory, then the one worker thread. On failure nothing of the new
// session is left open.
#include <memory>
#include <string>

#include "core/app_handle.h"
#include "session/session_config.h"
#include "session/session_error.h"
#include "session/simulator_session.h"

namespace ostrada {

SessionResult<OpenedSession> open_modbus_rtu_slave(const std::shared_ptr<AppHandle>& app,
                                                   const std::string& session_id,
                                                   const ModbusRtuSlave& config);
SessionResult<OpenedSession> open_modbus_tcp_server(const std::shared_ptr<AppHandle>& app,
                                                    const std::string& session_id,
                                                    const ModbusTcpServer& config);

}  // namespace ostrada
