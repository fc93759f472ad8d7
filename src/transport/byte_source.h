#pragma once
// Serial ports and sockets behind one face: receive into a buffer until a
// deadline, answering data, quiet, closed or failed; send a whole frame; drop
// what is waiting. Every reader of the back end gathers its frames from one
// (transport/receive.h), and a test or a fuzzer can bring its own.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "transport/io_error.h"

namespace ostrada {

class SerialPort;
class Socket;

using Bytes = std::vector<std::uint8_t>;
using SteadyTime = std::chrono::steady_clock::time_point;

enum class Got {
    Data,    // at least one byte was appended
    Quiet,   // nothing came until the deadline
    Closed,  // the peer closed the connection
    Failed,  // the source's failure() says why
};

// What a receive answers for an I/O error: the one mapping of the system's
// errors for every source. Nothing for an interrupted call, which is repeated.
std::optional<Got> got_from_error(const IoError& error);

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Appends what has arrived, at most `max` bytes, to `into`. When nothing
    // has, waits until `until` for a first byte; a serial port waits in
    // slices of its time-out, at least one, so that a deadline already
    // passed still gives the line one slice to speak.
    virtual Got receive(Bytes& into, std::size_t max, SteadyTime until) = 0;
    // Hands every byte to the line; `taken` tells how many went out before a
    // failure (a stream that took part of a frame is no longer framed).
    virtual Status<IoError> send(std::span<const std::uint8_t> bytes, std::size_t& taken) = 0;
    // Drops what has arrived and not been received, without waiting.
    virtual void discard_pending() = 0;

    Status<IoError> send(std::span<const std::uint8_t> bytes) {
        std::size_t taken = 0;
        return send(bytes, taken);
    }
    // Why the last receive answered Failed.
    const IoError& failure() const { return failure_; }

  protected:
    Got failed(IoError error) {
        failure_ = std::move(error);
        return Got::Failed;
    }

  private:
    IoError failure_;
};

// A serial port, read in slices of its own time-out (kSerialPortTimeout is
// what the readers set); a send is written and flushed.
class SerialSource final : public ByteSource {
  public:
    explicit SerialSource(SerialPort& port) : port_(port) {}
    Got receive(Bytes& into, std::size_t max, SteadyTime until) override;
    Status<IoError> send(std::span<const std::uint8_t> bytes, std::size_t& taken) override;
    void discard_pending() override;
    using ByteSource::send;

  private:
    SerialPort& port_;
};

// A connected stream socket; its receives wait by poll(), whatever the
// socket's own receive time-out.
class SocketSource : public ByteSource {
  public:
    // With a `watch`, a receive that waits for a first byte keeps looking
    // for it that long before it sleeps in the kernel.
    explicit SocketSource(const Socket& socket,
                          std::chrono::microseconds watch = std::chrono::microseconds(0))
        : socket_(socket), watch_(watch) {}
    Got receive(Bytes& into, std::size_t max, SteadyTime until) override;
    Status<IoError> send(std::span<const std::uint8_t> bytes, std::size_t& taken) override;
    void discard_pending() override;
    using ByteSource::send;

  private:
    const Socket& socket_;
    std::chrono::microseconds watch_;
};

// The message of a receive that found the connection closed by its peer.
inline constexpr const char* kConnectionClosedText = "연결이 닫혔습니다";

}  // namespace ostrada
