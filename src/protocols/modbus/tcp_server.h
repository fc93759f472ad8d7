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
// them all taken, one is closed to make room: a peer that has held an
// incomplete request for longer than kClientFrameHold (the one that has held
// it longest), else the one that has been quiet the longest (no byte from
// its peer for the longest time). A client that went away without closing,
// a tool left connected and idle, or peers that trickle bytes without ever
// finishing a request must not lock a poller out of the simulator, nor have
// it evicted (a trickling peer is heard more lately than a poller, so the
// quietest alone would be the poller).
inline constexpr std::uint32_t kMaxTcpClients = 64;
// A request must be whole this long after its first byte, or the connection
// ends (its byte stream could not be framed again).
inline constexpr int kClientFrameTimeMs = 1000;
// Longer than any request takes to arrive on a working link.
inline constexpr int kClientFrameHoldMs = 100;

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
