#pragma once
// The Modbus TCP server's threads: one accept thread per server session, and
// one thread per client connection, owned and joined by the accept thread.
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "core/app_handle.h"
#include "protocols/modbus/sim_memory.h"
#include "transport/tcp.h"

namespace ostrada {

// Connections of one server session at a time. When a new connection finds
// them all taken, the connection that has been quiet the longest (no byte
// from its peer for the longest time) is closed to make room: a client that
// went away without closing, or a tool left connected and idle, must not
// lock a poller out of the simulator for good.
inline constexpr std::uint32_t kMaxTcpClients = 64;

// How long a client thread waits in one receive. Between requests it only
// starts the next wait; in the middle of a request frame it ends the
// connection, whose byte stream could not be framed again.
inline constexpr int kClientReceiveTimeoutMs = 250;
// A peer that stops reading its replies must not hold its thread forever.
inline constexpr int kClientSendTimeoutMs = 1000;

// Serves `listener` until `stop` is requested: waits for a connection or for
// the stop (never sleeps in between), starts a client thread per connection,
// and reports every change of the client count, in the order of the changes,
// as "listening" events. On stop it shuts every client connection down, waits
// for the client threads and emits nothing more, so that the session's
// "disconnected" can be its last event.
void run_tcp_accept(std::stop_token stop, Socket listener, std::shared_ptr<ModbusSimMemory> memory,
                    std::string session_id, std::shared_ptr<AppHandle> app);

}  // namespace ostrada
