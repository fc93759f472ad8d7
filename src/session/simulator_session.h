#pragma once
// The two simulator kinds of a session and the hooks through which
// open_session starts them. The memories and the thread bodies live with the
// simulators; the session frame needs only what is declared here.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_handle.h"
#include "session/events.h"
#include "session/session_config.h"
#include "session/session_error.h"

namespace ostrada {

struct ModbusSimMemory;
struct CnetAreaMemory;

struct ModbusSimulator {
    std::shared_ptr<ModbusSimMemory> memory;
    std::vector<std::thread> threads;  // the RTU slave thread or the TCP accept thread
    std::shared_ptr<std::atomic<bool>> stopFlag;
};

struct CnetSimulator {
    std::shared_ptr<CnetAreaMemory> memory;
    std::vector<std::thread> threads;  // the Cnet slave thread
    std::shared_ptr<std::atomic<bool>> stopFlag;
};

struct Session;

// What opening one kind yields: the session and how its success is reported.
struct OpenedSession {
    std::shared_ptr<Session> session;
    ConnectionState state = ConnectionState::Connected;
    std::string detail;
    std::optional<std::uint32_t> clientCount;  // 0 for a listening TCP server
};

// --- simulator hooks -----------------------------------------------------
// One per simulator kind, called by open_session between its "connecting" and
// its success or failure event. On failure nothing of the new session may be
// left open. Implemented beside the simulators (session/simulator_open.cpp).
SessionResult<OpenedSession> open_modbus_rtu_slave(const std::shared_ptr<AppHandle>& app,
                                                   const std::string& session_id,
                                                   const ModbusRtuSlave& config);
SessionResult<OpenedSession> open_modbus_tcp_server(const std::shared_ptr<AppHandle>& app,
                                                    const std::string& session_id,
                                                    const ModbusTcpServer& config);
SessionResult<OpenedSession> open_cnet_slave(const std::shared_ptr<AppHandle>& app,
                                             const std::string& session_id,
                                             const CnetSlave& config);

// Sets the stop flag and waits for every worker thread, in order, without a
// limit; each thread's loop turn is bounded, so the wait is too.
void stop_simulator(ModbusSimulator& sim);
void stop_simulator(CnetSimulator& sim);

}  // namespace ostrada
