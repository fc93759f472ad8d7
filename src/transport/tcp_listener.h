#pragma once
// The listening side of TCP: binding a server socket and taking connections
// off it without blocking.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "transport/io_error.h"
#include "transport/tcp.h"
#include "transport/wakeup.h"

namespace ostrada {

inline constexpr int kListenBacklog = 128;

// Creates, binds and listens on the first address for which all three steps
// succeed. The error is the last failed step's, or "could not resolve to any
// addresses" for an empty list.
Result<Socket, IoError> listen_on_first(const std::vector<SocketAddress>& addresses);

Status<IoError> set_socket_nonblocking(const Socket& socket, bool nonblocking);

struct AcceptedConnection {
    Socket socket;  // blocking, whatever the listener's mode
    SocketAddress peer;
};

// One connection off the listener. No connection waiting is the WouldBlock
// kind. A peer that is neither IPv4 nor IPv6 is closed and reported as an
// error of the Other kind.
Result<AcceptedConnection, IoError> accept_connection(const Socket& listener);

// What ended a wait_for_connection.
enum class ListenWait { Connection, Woken, Both, TimedOut, Failed };

// Waits until a connection is waiting on the listener or `wakeup` is
// signalled, for at most `timeout_ms` (negative: no limit).
ListenWait wait_for_connection(const Socket& listener, const Wakeup& wakeup, int timeout_ms);

// Ends both directions of a connection without closing its descriptor: a
// thread blocked in a receive or a send on it returns at once, and the peer
// sees the connection end.
void shutdown_connection(const Socket& socket);

// "address:port", an IPv6 address in square brackets.
std::string socket_address_text(const SocketAddress& address);

}  // namespace ostrada
