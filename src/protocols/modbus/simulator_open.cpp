/*
 * Opens the two Modbus simulator kinds: an RTU slave on a serial port and a TCP server on a
 * listening socket. Each opens its port or socket, then creates the memory, then starts exactly
 * one worker thread whose body owns that port or socket and shares the memory. The result wraps
 * the memory, the thread and a stop flag in a ModbusSimulator session. A failure at any step
 * returns before a session exists.
 */
#include "protocols/modbus/simulator_open.h"

#include <atomic>
#include <stop_token>
#include <utility>

#include "protocols/modbus/slave.h"
#include "protocols/modbus/tcp_server.h"
#include "protocols/modbus/sim_memory.h"
#include "session/session.h"
#include "session/worker_thread.h"
#include "transport/serial_port.h"
#include "transport/tcp.h"
#include "transport/tcp_listener.h"

namespace ostrada {

// A refused thread drops its body, and with it the port or socket the body
// owned; the memory goes with the opener's frame.

SessionResult<OpenedSession> open_modbus_rtu_slave(const std::shared_ptr<AppHandle>& app,
                                                   const std::string& session_id,
                                                   const ModbusRtuSlave& config) {
    // The port is opened first, so a bad port fails before any memory or thread exists.
    auto port = open_serial_port(config.serial);
    if (!port) return fail(serial_open_error(config.serial.port, port.error()));
    auto memory = new_modbus_sim_memory();
    // The flag is shared by the thread body and the session record.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto thread = start_worker_thread(
        [port = std::move(port).value(), memory, stop, unit = config.unitId, session_id,
         app]() mutable { run_rtu_slave(std::move(port), memory, stop, unit, session_id, app); });
    // The port was moved into the refused body, so it is released with it.
    if (!thread) return fail(worker_thread_refused());

    // The thread list starts empty and holds only this one worker thread.
    ModbusSimulator sim{memory, {}, stop};
    sim.threads.push_back(std::move(*thread));
    return OpenedSession{make_session(std::move(sim)), ConnectionState::Connected,
                         "Modbus RTU 슬레이브 시뮬레이터 시작", std::nullopt};
}

SessionResult<OpenedSession> open_modbus_tcp_server(const std::shared_ptr<AppHandle>& app,
                                                    const std::string& session_id,
                                                    const ModbusTcpServer& config) {
    auto addresses = resolve_host(config.bindHost, config.port, true);
    if (!addresses) return fail(network_error(config.bindHost, config.port, addresses.error()));
    auto listener = listen_on_first(*addresses);
    if (!listener) return fail(network_error(config.bindHost, config.port, listener.error()));

    auto memory = new_modbus_sim_memory();
    // The accept thread is stopped through its own stop token; the flag is
    // kept for the session record's sake.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The body takes a std::stop_token and does not capture the flag; the listener moves into it.
    auto thread = start_worker_thread([listener = std::move(listener).value(), memory, session_id,
                                       app](std::stop_token token) mutable {
        run_tcp_accept(std::move(token), std::move(listener), memory, session_id, app);
    });
    if (!thread) return fail(worker_thread_refused());

    ModbusSimulator sim{memory, {}, stop};
    sim.threads.push_back(std::move(*thread));
    // The status names the bind host and port the server listens on.
    return OpenedSession{make_session(std::move(sim)), ConnectionState::Listening,
                         config.bindHost + ":" + std::to_string(config.port) + " 수신 대기", 0u};
}

}  // namespace ostrada
