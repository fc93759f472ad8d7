#pragma once
// The two simulator kinds of a session: what closing one must stop. The
// memories, the thread bodies and the openers live with the protocols.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/events.h"
#include "session/session_config.h"
#include "session/session_error.h"

namespace ostrada {

struct ModbusSimMemory;
struct CnetAreaMemory;

struct ModbusSimulator {
    std::shared_ptr<ModbusSimMemory> memory;
    // The RTU slave thread, or the TCP accept thread (which owns and joins
    // the client threads before it ends).
    std::vector<std::jthread> threads;
    std::shared_ptr<std::atomic<bool>> stopFlag;
};

struct CnetSimulator {
    std::shared_ptr<CnetAreaMemory> memory;
    std::vector<std::jthread> threads;  // the Cnet slave thread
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

// Sets the stop flag, asks every worker thread to stop and waits for each, in
// order, without a limit; each thread's loop turn is bounded, so the wait is
// too. A server's client threads have ended when its accept thread has.
void stop_simulator(ModbusSimulator& sim);
void stop_simulator(CnetSimulator& sim);

}  // namespace ostrada
