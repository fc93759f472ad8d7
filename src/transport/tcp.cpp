/*
 * Wraps the POSIX socket calls for TCP clients and server threads: name resolution, a connect
 * bounded by a time-out, socket time-out options, and single or whole-buffer send and receive
 * calls. Every failure is turned into an IoError, and a few errno values are remapped to the kinds
 * callers branch on. A Socket owns its descriptor and closes it when destroyed, so any early
 * return that drops a half-set-up socket also closes it. connect_with_timeout hands back a
 * blocking socket, and the send and receive time-outs are then set on it through setsockopt.
 */
#include "transport/tcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace ostrada {

namespace {

// The largest time-out the socket options are given, as the platform's own
// 32-bit millisecond time-outs allow.
constexpr std::uint64_t kMaxSocketTimeoutMs = 4'294'967'295ULL;

// Returns false with errno left as fcntl set it, so callers can report the cause. The other status
// flags are read first and kept as they were.
bool set_blocking(int fd, bool blocking) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

// Splits milliseconds into a timeval: 2500 ms becomes 2 s and 500000 µs. Values above the cap are
// clamped rather than refused.
Status<IoError> set_timeout_option(const Socket& socket, int option, std::uint64_t ms) {
    if (ms > kMaxSocketTimeoutMs) ms = kMaxSocketTimeoutMs;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (setsockopt(socket.fd(), SOL_SOCKET, option, &tv, sizeof tv) != 0)
        return fail(IoError::from_errno(errno));
    return Unit{};
}

}  // namespace

// ECONNRESET and other codes keep whatever kind from_errno gives them.
IoError socket_receive_error(int code) {
    IoError e = IoError::from_errno(code);
    // A receive on a connection that was shut down or has gone away is the
    // closed kind, like a receive that returns no bytes.
    if (code == ESHUTDOWN || code == ENOTCONN) e.kind = IoError::Kind::ConnectionClosed;
    return e;
}

Socket& Socket::operator=(Socket&& o) noexcept {
    // The self-check stops a self-move from closing the descriptor it is about to keep.
    if (this != &o) {
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

// Resetting to -1 makes a second close, or the destructor after close, do nothing.
void Socket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<std::vector<SocketAddress>, IoError> resolve_host(const std::string& host,
                                                         std::uint16_t port, bool passive) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // AI_NUMERICSERV fits the service, which is always the port's decimal text, so no service-name
    // lookup is done.
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        // EAI_SYSTEM means the real cause is in errno; other codes only have the resolver's text.
        if (rc == EAI_SYSTEM) return fail(IoError::from_errno(errno));
        return fail(IoError::custom(gai_strerror(rc)));
    }
    std::vector<SocketAddress> out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        // Entries longer than sockaddr_storage are skipped rather than copied past the end of the
        // buffer.
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress s;
        std::memcpy(&s.storage, a->ai_addr, a->ai_addrlen);
        s.length = a->ai_addrlen;
        out.push_back(s);
    }
    // The list is freed only after every entry has been copied into the vector.
    freeaddrinfo(list);
    return out;
}

Result<Socket, IoError> connect_with_timeout(const SocketAddress& address,
                                             std::chrono::milliseconds timeout) {
    Socket socket(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socket.valid()) return fail(IoError::from_errno(errno));

    // Non-blocking mode makes connect return EINPROGRESS at once instead of waiting for the
    // kernel's own, much longer, limit.
    if (!set_blocking(socket.fd(), false)) return fail(IoError::from_errno(errno));
    int rc =
        ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    // errno is saved here because the fcntl in set_blocking may overwrite it.
    int connect_errno = rc == 0 ? 0 : errno;
    // Back to blocking whatever the connect said: the exchanges rely on the
    // socket's own time-outs, not on polling.
    if (!set_blocking(socket.fd(), true)) return fail(IoError::from_errno(errno));

    if (rc == 0) return socket;
    if (connect_errno != EINPROGRESS && connect_errno != EAGAIN && connect_errno != EINTR)
        return fail(IoError::from_errno(connect_errno));
    // This check comes after the connect, so a connect that completes at once succeeds even with a
    // zero time-out.
    if (timeout.count() <= 0) return fail(IoError::custom("cannot set a 0 duration timeout"));

    // A time-out beyond the clock's range waits without a deadline.
    const auto now = std::chrono::steady_clock::now();
    // now + timeout could overflow the clock, so the time left before time_point::max() is
    // measured first.
    const auto headroom = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::time_point::max() - now);
    const auto deadline =
        timeout >= headroom ? std::chrono::steady_clock::time_point::max() : now + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail(IoError::custom("connection timed out", IoError::Kind::TimedOut));
        // poll's own limit is an int of milliseconds; longer waits take turns.
        int slice = left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
        pollfd p{socket.fd(), POLLOUT, 0};
        int n = ::poll(&p, 1, slice);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(IoError::from_errno(errno));
        }
        // The deadline is checked again at the top of the loop, so a long wait goes through
        // several poll slices.
        if (n == 0) continue;  // the slice ran out; the loop head decides
        // On Linux a refused connect reports itself as writable and in error at
        // once, so the pending error is read whatever the poll said.
        int pending = 0;
        socklen_t len = sizeof pending;
        if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &pending, &len) != 0)
            return fail(IoError::from_errno(errno));
        // A nonzero SO_ERROR, such as ECONNREFUSED, is the outcome of the connect itself.
        if (pending != 0) return fail(IoError::from_errno(pending));
        return socket;
    }
}

void set_tcp_nodelay(const Socket& socket) {
    int on = 1;
    (void)setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Status<IoError> set_send_timeout(const Socket& socket, std::uint64_t ms) {
    return set_timeout_option(socket, SO_SNDTIMEO, ms);
}

Status<IoError> set_receive_timeout(const Socket& socket, std::uint64_t ms) {
    return set_timeout_option(socket, SO_RCVTIMEO, ms);
}

Result<std::size_t, IoError> socket_send(const Socket& socket,
                                         std::span<const std::uint8_t> bytes) {
    // MSG_NOSIGNAL turns a send on a closed connection into EPIPE instead of a SIGPIPE that would
    // end the process.
    ssize_t n = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) return fail(IoError::from_errno(errno));
    return static_cast<std::size_t>(n);
}

Status<IoError> socket_send_all(const Socket& socket, std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        auto n = socket_send(socket, bytes.subspan(sent));
        if (!n) {
            // An interrupted send is retried from the same offset.
            if (n.error().kind == IoError::Kind::Interrupted) continue;
            return fail(std::move(n).error());
        }
        // Without this check, a send that takes no bytes would make the loop spin forever.
        if (*n == 0) return fail(IoError::custom(kWriteWholeBufferText));
        sent += *n;
    }
    return Unit{};
}

Result<std::size_t, IoError> socket_receive(const Socket& socket, std::span<std::uint8_t> buffer) {
    ssize_t n = ::recv(socket.fd(), buffer.data(), buffer.size(), 0);
    // A receive time-out comes back as EAGAIN or EWOULDBLOCK, which from_errno is relied on to map
    // to WouldBlock.
    if (n < 0) return fail(socket_receive_error(errno));
    return static_cast<std::size_t>(n);
}

}  // namespace ostrada
