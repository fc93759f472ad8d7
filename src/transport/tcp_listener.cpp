/*
 * Builds the server side of TCP: it opens a listening socket on the first usable address, waits
 * for either a connection or a wake-up signal, and accepts connections as blocking sockets.
 * wait_for_connection polls the listener together with a Wakeup descriptor, so another thread can
 * end the wait at once. shutdown_connection lets a stopping thread end a peer's blocked receive or
 * send without closing the descriptor. socket_address_text formats peers for log and display text.
 */
#include "transport/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace ostrada {

Result<Socket, IoError> listen_on_first(const std::vector<SocketAddress>& addresses) {
    // This message is only returned when the list is empty; any attempt that fails replaces it.
    IoError last_error = IoError::custom("could not resolve to any addresses");
    for (const auto& address : addresses) {
        Socket s(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
        if (!s.valid()) {
            last_error = IoError::from_errno(errno);
            // The failed Socket is destroyed at the end of the iteration, so every address that is
            // tried and abandoned leaves no open descriptor.
            continue;
        }
        // Without it a port that had clients stays unbindable for the whole
        // TIME_WAIT period after the server stops. On this platform it does
        // not let a second listener share a port that is in use.
        int on = 1;
        (void)setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) !=
                0 ||
            ::listen(s.fd(), kListenBacklog) != 0) {
            last_error = IoError::from_errno(errno);
            continue;
        }
        // Only the first address that binds and listens is used; the rest are never tried.
        return s;
    }
    return fail(std::move(last_error));
}

Status<IoError> set_socket_nonblocking(const Socket& socket, bool nonblocking) {
    int flags = fcntl(socket.fd(), F_GETFL, 0);
    if (flags < 0) return fail(IoError::from_errno(errno));
    flags = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(socket.fd(), F_SETFL, flags) != 0) return fail(IoError::from_errno(errno));
    return Unit{};
}

Result<AcceptedConnection, IoError> accept_connection(const Socket& listener) {
    AcceptedConnection c;
    // The length goes in as the buffer size and comes back as the peer address's actual length.
    c.peer.length = sizeof c.peer.storage;
    // No SOCK_NONBLOCK is passed, and on Linux accept4 does not copy O_NONBLOCK from the listener,
    // so the connection stays blocking.
    int fd = ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&c.peer.storage), &c.peer.length,
                       SOCK_CLOEXEC);
    if (fd < 0) return fail(IoError::from_errno(errno));
    c.socket = Socket(fd);
    if (c.peer.family() != AF_INET && c.peer.family() != AF_INET6)
        return fail(IoError::custom("peer address is neither IPv4 nor IPv6"));
    return c;
}

ListenWait wait_for_connection(const Socket& listener, const Wakeup& wakeup, int timeout_ms) {
    pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {wakeup.fd(), POLLIN, 0}};
    // With no wakeup descriptor, only the listener is polled.
    const nfds_t n = wakeup.valid() ? 2 : 1;
    for (;;) {
        const int r = ::poll(fds, n, timeout_ms);
        // An interrupted poll starts again with the full timeout_ms, not the time that was left.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return ListenWait::Failed;
        if (r == 0) return ListenWait::TimedOut;
        const bool connection = fds[0].revents != 0;
        const bool woken = n == 2 && fds[1].revents != 0;
        // Both is reported so the caller can accept the connection and still see the stop request
        // from the same poll.
        return connection && woken ? ListenWait::Both
               : woken             ? ListenWait::Woken
                                   : ListenWait::Connection;
    }
}

void shutdown_connection(const Socket& socket) {
    if (socket.valid()) (void)::shutdown(socket.fd(), SHUT_RDWR);
}

std::string socket_address_text(const SocketAddress& address) {
    // INET6_ADDRSTRLEN is large enough for either family's text.
    char text[INET6_ADDRSTRLEN] = {};
    if (address.family() == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&address.storage);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
    }
    if (address.family() == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&address.storage);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        std::string host = text;
        // A link-local peer keeps its scope: interface 2 gives "[fe80::1%2]:502".
        if (a->sin6_scope_id != 0) host += "%" + std::to_string(a->sin6_scope_id);
        return "[" + host + "]:" + std::to_string(ntohs(a->sin6_port));
    }
    return "?";
}

}  // namespace ostrada
