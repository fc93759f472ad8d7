// Placeholder openers of the three simulator kinds, until the simulators are
// built: the open fails cleanly like any other failed open.
#include "session/simulator_session.h"

namespace ostrada {

namespace {

SessionError not_built(const char* kind) {
    return SessionError::other(std::string("이 세션 종류는 아직 구현되지 않았습니다: ") + kind);
}

}  // namespace

SessionResult<OpenedSession> open_modbus_rtu_slave(const std::shared_ptr<AppHandle>&,
                                                   const std::string&, const ModbusRtuSlave&) {
    return fail(not_built("modbusRtuSlave"));
}
SessionResult<OpenedSession> open_modbus_tcp_server(const std::shared_ptr<AppHandle>&,
                                                    const std::string&, const ModbusTcpServer&) {
    return fail(not_built("modbusTcpServer"));
}
SessionResult<OpenedSession> open_cnet_slave(const std::shared_ptr<AppHandle>&, const std::string&,
                                             const CnetSlave&) {
    return fail(not_built("cnetSlave"));
}

}  // namespace ostrada
