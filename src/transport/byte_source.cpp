#include "transport/byte_source.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

#include "transport/framing.h"
#include "transport/serial_port.h"
#include "transport/tcp.h"

namespace ostrada {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds for one poll() until `until`, rounded up and within its range.
int poll_ms(SteadyTime until) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

void append(Bytes& into, std::span<const std::uint8_t> chunk) {
    into.insert(into.end(), chunk.begin(), chunk.end());
}
}  // namespace

std::optional<Got> got_from_error(const IoError& error) {
    switch (error.kind) {
        case IoError::Kind::Interrupted:
            return std::nullopt;
        case IoError::Kind::WouldBlock:
        case IoError::Kind::TimedOut:
            return Got::Quiet;
        case IoError::Kind::ConnectionClosed:
            return Got::Closed;
        case IoError::Kind::Other:
            break;
    }
    return Got::Failed;
}

// --- serial --------------------------------------------------------------

Got SerialSource::receive(Bytes& into, std::size_t max, SteadyTime until) {
    std::array<std::uint8_t, kSerialReadBuffer> chunk;
    const std::size_t room = std::min(max, chunk.size());
    for (;;) {
        auto r = port_.read(std::span(chunk.data(), room));
        if (r && *r > 0) {
            append(into, std::span(chunk.data(), *r));
            return Got::Data;
        }
        const auto got = r ? std::optional(Got::Quiet) : got_from_error(r.error());
        if (!got) continue;
        if (*got == Got::Failed) return failed(std::move(r).error());
        if (*got != Got::Quiet) return *got;
        if (Clock::now() >= until) return Got::Quiet;
    }
}

Status<IoError> SerialSource::send(std::span<const std::uint8_t> bytes, std::size_t& taken) {
    taken = 0;
    if (auto w = port_.write_all(bytes); !w) return w;
    taken = bytes.size();
    return port_.flush();
}

void SerialSource::discard_pending() {
    // A port that cannot clear its input shows that in the write that follows.
    (void)port_.clear_input();
}

// --- socket --------------------------------------------------------------

Got SocketSource::receive(Bytes& into, std::size_t max, SteadyTime until) {
    // The rest of a frame begun is mostly there already (an MBAP body behind
    // its header): it is taken without a poll first. A frame not begun yet
    // waits first, so that an idle line costs no extra call.
    bool look_first = !into.empty();
    // A watched receive looks again until its watch ends before it sleeps.
    const SteadyTime watch_end =
        look_first || watch_.count() == 0 ? SteadyTime{} : std::min(until, Clock::now() + watch_);
    for (;;) {
        if (!look_first && Clock::now() < watch_end) {
            look_first = true;
        } else if (!look_first) {
            pollfd p{socket_.fd(), POLLIN, 0};
            const int ready = ::poll(&p, 1, poll_ms(until));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                if (Clock::now() >= until) return Got::Quiet;
                continue;
            }
        }
        look_first = false;
        // Readable, closed or in error (or poll itself failed): the receive
        // tells which. It lands straight behind what the frame holds.
        const std::size_t had = into.size();
        into.resize(had + max);
        const ssize_t n = ::recv(socket_.fd(), into.data() + had, max, MSG_DONTWAIT);
        const int code = errno;
        into.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n > 0) return Got::Data;
        if (n == 0) return Got::Closed;
        if (code == EAGAIN || code == EWOULDBLOCK) {
            if (Clock::now() >= until) return Got::Quiet;
            continue;
        }
        IoError e = socket_receive_error(code);
        const auto got = got_from_error(e);
        if (!got) continue;
        if (*got == Got::Failed) return failed(std::move(e));
        return *got;
    }
}

Status<IoError> SocketSource::send(std::span<const std::uint8_t> bytes, std::size_t& taken) {
    taken = 0;
    while (taken < bytes.size()) {
        auto n = socket_send(socket_, bytes.subspan(taken));
        if (!n && n.error().kind == IoError::Kind::Interrupted) continue;
        if (!n) return fail(std::move(n).error());
        if (*n == 0) return fail(IoError::custom(kWriteWholeBufferText));
        taken += *n;
    }
    return Unit{};
}

void SocketSource::discard_pending() {
    // Only what is waiting now: a peer that sends without pause must not
    // keep the drop going (what comes meanwhile is the next reader's).
    int waiting = 0;
    if (::ioctl(socket_.fd(), FIONREAD, &waiting) != 0 || waiting <= 0) return;
    std::array<std::uint8_t, kStreamChunkBytes> chunk;
    std::size_t left = static_cast<std::size_t>(waiting);
    while (left > 0) {
        const ssize_t n =
            ::recv(socket_.fd(), chunk.data(), std::min(left, chunk.size()), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the peer closed, or an error the exchange will meet
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace ostrada
