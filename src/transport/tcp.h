#pragma once
// TCP sockets over the POSIX API: name resolution, the client connect with a
// time-out, and the send and receive calls the exchanges and the server threads
// are built from. Errors come back as IoError with a kind callers branch on.
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "transport/io_error.h"

namespace ostrada {

// A socket file descriptor, closed when the owner lets go.
class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void close();

  private:
    int fd_ = -1;
};

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
};

// Resolves (host, port) for stream sockets, in the resolver's order. Address
// literals are taken as they are. The error's message is the resolver's own
// text. `passive` asks for addresses to bind to rather than to connect to.
Result<std::vector<SocketAddress>, IoError> resolve_host(const std::string& host,
                                                         std::uint16_t port, bool passive = false);

// Connects a new blocking stream socket to `address`, waiting at most `timeout`
// for a connect that does not complete at once (then TimedOut). The error's
// message is what the operator is shown after "host:port".
Result<Socket, IoError> connect_with_timeout(const SocketAddress& address,
                                             std::chrono::milliseconds timeout);

// Sends go out at once: Modbus frames are small and every exchange waits for
// the reply, so Nagle's delay would only add latency. Failures are ignored.
void set_tcp_nodelay(const Socket& socket);

// Send and receive time-outs in milliseconds; 0 means "wait without limit"
// at the socket level, which is why callers skip the call for 0.
Status<IoError> set_send_timeout(const Socket& socket, std::uint64_t ms);
Status<IoError> set_receive_timeout(const Socket& socket, std::uint64_t ms);

// One send call; the number of bytes taken. Never raises SIGPIPE.
Result<std::size_t, IoError> socket_send(const Socket& socket, std::span<const std::uint8_t> bytes);
// Sends every byte, repeating from where the last call stopped. A call that
// takes nothing ends with "failed to write whole buffer".
Status<IoError> socket_send_all(const Socket& socket, std::span<const std::uint8_t> bytes);
// One receive call: the number of bytes read, 0 when the peer has closed.
// A receive time-out is the WouldBlock kind; a shut-down connection is the
// ConnectionClosed kind.
Result<std::size_t, IoError> socket_receive(const Socket& socket, std::span<std::uint8_t> buffer);

// The error of a failed receive with the system's code `code`.
IoError socket_receive_error(int code);

// The text of a stalled whole-buffer write, shared by the serial and TCP paths.
inline constexpr const char* kWriteWholeBufferText = "failed to write whole buffer";

}  // namespace ostrada
