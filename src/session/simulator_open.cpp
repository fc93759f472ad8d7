// Opening the three simulator kinds: the port or listening socket first, then
// the memory and the stop flag, then the one worker thread.
#include "protocols/cnet/slave.h"
#include "protocols/modbus/slave.h"
#include "session/cnet_area_memory.h"
#include "session/modbus_sim_memory.h"
#include "session/session.h"
#include "session/simulator_session.h"
#include "session/worker_thread.h"
#include "transport/serial_port.h"
#include "transport/tcp.h"
#include "transport/tcp_listener.h"

namespace ostrada {

namespace {

// The open fails like any other: the body that would have owned the port or
// socket has been dropped with it, and the memory goes with this frame.
SessionError thread_refused() {
    // An Other error shows its payload as the whole display text.
    return SessionError::other("시뮬레이터 작업 스레드를 시작할 수 없습니다");
}

template <class Sim>
std::shared_ptr<Session> simulator_session(Sim sim) {
    auto session = std::make_shared<Session>();
    session->kind = std::move(sim);
    return session;
}

}  // namespace

SessionResult<OpenedSession> open_modbus_rtu_slave(const std::shared_ptr<AppHandle>& app,
                                                   const std::string& session_id,
                                                   const ModbusRtuSlave& config) {
    auto port = open_serial_port(config.serial);
    if (!port) return fail(serial_open_error(config.serial.port, port.error()));
    auto memory = new_modbus_sim_memory();
    // The flag is shared between the worker and the session, so close_session can signal a worker
    // it does not own.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The port moves into the lambda, so the worker owns it; memory and stop are shared with the
    // session. The lambda is mutable so that the port can be moved on into run_rtu_slave.
    auto thread = start_worker_thread(
        [port = std::move(port).value(), memory, stop, unit = config.unitId, session_id,
         app]() mutable { run_rtu_slave(std::move(port), memory, stop, unit, session_id, app); });
    // If the thread is refused, the lambda is destroyed and the port it owns closes with it. No
    // session is returned.
    if (!thread) return fail(thread_refused());

    // The worker thread is moved in after the memory and stop flag are in place, so the session
    // holds all three together.
    ModbusSimulator sim{memory, {}, stop};
    sim.threads.push_back(std::move(*thread));
    return OpenedSession{simulator_session(std::move(sim)), ConnectionState::Connected,
                         "Modbus RTU 슬레이브 시뮬레이터 시작", std::nullopt};
}

SessionResult<OpenedSession> open_modbus_tcp_server(const std::shared_ptr<AppHandle>& app,
                                                    const std::string& session_id,
                                                    const ModbusTcpServer& config) {
    const std::string where = config.bindHost + ":" + std::to_string(config.port);
    auto addresses = resolve_host(config.bindHost, config.port, true);
    // The network error text is "host:port (reason)" for both a resolution failure and a listen
    // failure.
    if (!addresses) return fail(SessionError::network(where + " (" + addresses.error() + ")"));
    auto listener = listen_on_first(*addresses);
    if (!listener) return fail(SessionError::network(where + " (" + listener.error() + ")"));

    auto memory = new_modbus_sim_memory();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The listener moves into the accept thread, which owns it from here on; the session holds
    // only the thread, the memory and the stop flag.
    auto thread = start_worker_thread([listener = std::move(listener).value(), memory, stop,
                                       unit = config.unitId, session_id, app]() mutable {
        run_tcp_accept(std::move(listener), memory, stop, unit, session_id, app);
    });
    if (!thread) return fail(thread_refused());

    ModbusSimulator sim{memory, {}, stop};
    sim.threads.push_back(std::move(*thread));
    // A server starts as Listening with a client count of 0; the serial simulators report
    // Connected and no count.
    return OpenedSession{simulator_session(std::move(sim)), ConnectionState::Listening,
                         where + " 수신 대기", 0u};
}

SessionResult<OpenedSession> open_cnet_slave(const std::shared_ptr<AppHandle>& app,
                                             const std::string& session_id,
                                             const CnetSlave& config) {
    auto port = open_serial_port(config.serial);
    if (!port) return fail(serial_open_error(config.serial.port, port.error()));
    // The Cnet simulator's memory is created directly here, while the Modbus simulators get theirs
    // from new_modbus_sim_memory.
    auto memory = std::make_shared<CnetAreaMemory>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The worker also captures the station number and the BCC flag, so the Cnet slave answers only
    // for its configured station.
    auto thread = start_worker_thread([port = std::move(port).value(), memory, stop,
                                       station = config.stationNo, bcc = config.useBcc, session_id,
                                       app]() mutable {
        run_cnet_slave(std::move(port), memory, stop, station, bcc, session_id, app);
    });
    if (!thread) return fail(thread_refused());

    CnetSimulator sim{memory, {}, stop};
    sim.threads.push_back(std::move(*thread));
    // The detail text carries the station number; for example, stationNo 3 ends the text with "(국번
    // 3)".
    return OpenedSession{
        simulator_session(std::move(sim)), ConnectionState::Connected,
        "Cnet 슬레이브 시뮬레이터 시작 (국번 " + std::to_string(config.stationNo) + ")",
        std::nullopt};
}

}  // namespace ostrada
