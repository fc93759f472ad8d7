/*
 * Gathers frames and replies from serial ports and sockets, and throws away what a line still
 * holds. A serial frame ends when it is whole, when it reaches its bound, or when the line falls
 * quiet after its first byte. A reply ends by its length, by kMaxReplyBytes, by silence, by a
 * closed peer, or by its deadline. Socket reads either fill an exact span, or read a header and
 * then the length that header gives. StreamFrameReader keeps leftover bytes in its own buffer
 * between frames, so a frame that follows one already read is not lost.
 */
#include "transport/framing.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

namespace ostrada {

namespace {

using Clock = std::chrono::steady_clock;

// A would-block on a non-blocking or timed read means the same as a time-out: nothing arrived in
// time.
bool is_timeout_kind(const IoError& e) {
    return e.kind == IoError::Kind::WouldBlock || e.kind == IoError::Kind::TimedOut;
}

IoError timed_out() {
    return IoError::custom("timed out", IoError::Kind::TimedOut);
}

// Built here, with its own text and kind, so that a read of zero bytes and the system's own closed
// error end up as one and the same error.
IoError connection_closed() {
    return IoError::custom(kConnectionClosedText, IoError::Kind::ConnectionClosed);
}

// Appends what arrived, within the bound, and says whether the reply is done
// by its length or by reaching the bound; cuts it to the length.
bool append_and_check(Bytes& reply, std::span<const std::uint8_t> chunk, FrameLength length) {
    // Never underflows: every caller only appends through this function, which keeps reply.size()
    // at or below kMaxReplyBytes. For example, with 131,000 bytes held and a chunk of 512, only 72
    // bytes go in and the reply is done.
    const std::size_t room = kMaxReplyBytes - reply.size();
    reply.insert(reply.end(), chunk.begin(),
                 chunk.begin() + static_cast<std::ptrdiff_t>(std::min(room, chunk.size())));
    // Without a length rule, only the bound or the caller's silence check ends the reply. A length
    // of 8 against 11 gathered bytes cuts the 3 extra bytes off.
    if (length) {
        if (auto expected = length(reply); expected && reply.size() >= *expected) {
            reply.resize(*expected);
            return true;
        }
    }
    return reply.size() >= kMaxReplyBytes;
}

// What a discard keeps to show: the first kMaxReplyBytes.
void keep_dropped(Bytes& dropped, std::span<const std::uint8_t> chunk) {
    // Bytes past the first kMaxReplyBytes are still read and dropped; only keeping them stops.
    const std::size_t take = std::min(kMaxReplyBytes - dropped.size(), chunk.size());
    dropped.insert(dropped.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
}

// Milliseconds for one poll() until `until`, rounded up and within its range.
int poll_ms(SteadyTime until) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up, so that 1.2 ms left gives 2 ms rather than 0. A poll of 0 would return at once
    // and spin until the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

}  // namespace

// --- serial --------------------------------------------------------------

Result<std::optional<Bytes>, IoError> read_serial_frame(SerialPort& port, FrameLength complete) {
    // A port that refuses the time-out keeps the one it has; the read below
    // still ends, so this is not worth failing the frame for.
    (void)port.set_timeout(kSerialPortTimeout);
    // kSerialQuietReturn is measured from here, but only while nothing has arrived. Once a byte is
    // in, the first quiet read ends the frame.
    const auto start = Clock::now();
    Bytes frame;
    std::array<std::uint8_t, kSerialReadBuffer> buf;
    for (;;) {
        // Never read past the bound: what is left stays in the device for
        // the next frame.
        const std::size_t room = std::min(buf.size(), kMaxSerialFrame - frame.size());
        auto got = port.read(std::span<std::uint8_t>(buf.data(), room));
        if (got.ok() && *got > 0) {
            frame.insert(frame.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*got));
            // A full bound counts as a frame even when it is not complete; the caller's checks
            // judge it.
            if (frame.size() >= kMaxSerialFrame) return std::optional(std::move(frame));
            if (complete) {
                // Only an exact match ends the frame early. A length that is known but not yet
                // reached keeps reading, bounded by room.
                if (auto whole = complete(frame); whole && *whole == frame.size())
                    return std::optional(std::move(frame));
            }
            continue;
        }
        // A read of zero bytes and a time-out error are both silence; any other error, an
        // interrupted call among them, fails the frame.
        const bool quiet = got.ok() || is_timeout_kind(got.error());
        if (!quiet) return fail(std::move(got).error());
        if (!frame.empty()) return std::optional(std::move(frame));
        // Nothing came in the quiet window, so the answer is an empty optional rather than an
        // error, and the caller may simply try again.
        if (Clock::now() - start >= kSerialQuietReturn) return std::optional<Bytes>();
    }
}

Result<Bytes, IoError> read_serial_reply(SerialPort& port, FrameLength length,
                                         SteadyTime deadline) {
    Bytes reply;
    std::array<std::uint8_t, kSerialReadBuffer> chunk;
    for (;;) {
        auto r = port.read(chunk);
        if (r && *r > 0) {
            // Once a byte is in, only the length or silence ends the reply.
            if (append_and_check(reply, std::span(chunk.data(), *r), length)) return reply;
            continue;
        }
        // The deadline only bounds the wait for a first byte. Once the reply has begun, the first
        // quiet read returns it, however short it is.
        if (r || is_timeout_kind(r.error())) {
            if (!reply.empty()) return reply;
            if (Clock::now() >= deadline) return fail(timed_out());
            continue;
        }
        if (r.error().kind == IoError::Kind::Interrupted) continue;
        return fail(std::move(r).error());
    }
}

Status<IoError> drain_serial(SerialPort& port, SteadyTime until) {
    std::array<std::uint8_t, kSerialReadBuffer> chunk;
    for (;;) {
        auto r = port.read(chunk);
        if (r && *r > 0) {
            // A line that keeps sending is read until `until`, and only then left. A quiet read
            // ends the drain at once, whatever time is left.
            if (Clock::now() >= until) return Unit{};
            continue;
        }
        if (r || is_timeout_kind(r.error())) return Unit{};
        if (r.error().kind == IoError::Kind::Interrupted) continue;
        return fail(std::move(r).error());
    }
}

Result<Bytes, IoError> discard_serial_until(SerialPort& port, SteadyTime until) {
    Bytes dropped;
    std::array<std::uint8_t, kSerialReadBuffer> chunk;
    // Unlike the drain, silence does not end this. The line is read until `until` in every case,
    // and the first kMaxReplyBytes are handed back to show what was dropped.
    while (Clock::now() < until) {
        auto r = port.read(chunk);
        if (r && *r > 0) {
            keep_dropped(dropped, std::span(chunk.data(), *r));
            continue;
        }
        if (r || is_timeout_kind(r.error()) || r.error().kind == IoError::Kind::Interrupted)
            continue;
        return fail(std::move(r).error());
    }
    return dropped;
}

// --- TCP -----------------------------------------------------------------

Status<IoError> socket_read_exact(const Socket& socket, std::span<std::uint8_t> buffer) {
    // A failure partway leaves the bytes filled so far in `buffer`, but the error is all the
    // caller gets back.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        auto r = socket_receive(socket, buffer.subspan(filled));
        if (r) {
            if (*r == 0) return fail(connection_closed());
            filled += *r;
            continue;
        }
        switch (r.error().kind) {
            case IoError::Kind::ConnectionClosed:
                return fail(connection_closed());
            case IoError::Kind::Interrupted:
                continue;
            // Both time-out kinds become one error with fixed text, so callers see a single
            // time-out however the socket reported it.
            case IoError::Kind::WouldBlock:
            case IoError::Kind::TimedOut:
                return fail(timed_out());
            case IoError::Kind::Other:
                return fail(std::move(r).error());
        }
    }
    return Unit{};
}

Result<Bytes, IoError> socket_read_by_length(const Socket& socket, FrameLength length,
                                             std::size_t prefix) {
    Bytes frame(prefix);
    if (auto h = socket_read_exact(socket, frame); !h) return fail(std::move(h).error());
    // A length rule that knows nothing, or gives less than the header, reads no body at all. For
    // example, with a prefix of 6 and a length of 12, 6 more bytes are read; with a length of 4,
    // none are.
    const std::size_t whole = std::max(length(frame).value_or(prefix), prefix);
    frame.resize(whole);
    if (auto b = socket_read_exact(socket, std::span(frame).subspan(prefix)); !b)
        return fail(std::move(b).error());
    return frame;
}

Result<Bytes, IoError> socket_read_until(const Socket& socket, FrameLength length,
                                         SteadyTime deadline) {
    Bytes reply;
    std::array<std::uint8_t, kReadChunkBytes> chunk;
    for (;;) {
        auto r = socket_receive(socket, chunk);
        // A close after some bytes ends the reply, which then goes on to the length and body
        // checks. A close before any byte is an error.
        if ((r && *r == 0) || (!r && r.error().kind == IoError::Kind::ConnectionClosed)) {
            if (!reply.empty()) return reply;
            return fail(connection_closed());
        }
        if (!r) {
            if (r.error().kind == IoError::Kind::Interrupted) continue;
            if (is_timeout_kind(r.error())) {
                // Each receive waits at most the socket's own time-out, so the deadline is checked
                // again after every quiet one.
                if (Clock::now() < deadline) continue;
                if (!reply.empty()) return reply;
                return fail(timed_out());
            }
            return fail(std::move(r).error());
        }
        if (append_and_check(reply, std::span(chunk.data(), *r), length)) return reply;
        // A reply still incomplete at the deadline is returned as it stands, not failed.
        if (Clock::now() >= deadline) return reply;
    }
}

StreamFrameReader::StreamFrameReader(ByteSource& source, FrameLength length, std::size_t prefix)
    : source_(source), length_(length), prefix_(prefix), buffer_(kStreamChunkBytes) {}

ByteSource::Received StreamFrameReader::fill(Bytes& frame, std::size_t from, std::size_t to) {
    while (from < to) {
        // Copies from the part of buffer_ between pos_ and len_, and receives again only when that
        // part is used up. Bytes beyond one frame stay there for the next call.
        if (pos_ == len_) {
            std::size_t got = 0;
            const auto r = source_.receive(buffer_, got);
            if (r != ByteSource::Received::Data) return r;
            if (got == 0) return ByteSource::Received::Closed;
            pos_ = 0;
            len_ = std::min(got, buffer_.size());
        }
        const std::size_t take = std::min(to - from, len_ - pos_);
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_), take,
                    frame.begin() + static_cast<std::ptrdiff_t>(from));
        pos_ += take;
        from += take;
    }
    return ByteSource::Received::Data;
}

StreamFrameReader::Outcome StreamFrameReader::next(Bytes& frame) {
    using R = ByteSource::Received;
    frame.resize(prefix_);
    // The first byte alone may wait out a time-out and leave the stream in step.
    auto r = fill(frame, 0, 1);
    if (r == R::TimedOut) return Outcome::Idle;
    if (r != R::Data) return Outcome::Ended;
    if (fill(frame, 1, prefix_) != R::Data) return Outcome::Ended;
    // As in socket_read_by_length, the header always stays: an unknown or short length gives a
    // frame of just the prefix.
    const std::size_t whole = std::max(length_(frame).value_or(prefix_), prefix_);
    frame.resize(whole);
    if (fill(frame, prefix_, whole) != R::Data) return Outcome::Ended;
    return Outcome::Frame;
}

void socket_discard_received(const Socket& socket) {
    std::array<std::uint8_t, kReadChunkBytes> chunk;
    for (;;) {
        // Takes only what is queued at this moment. MSG_DONTWAIT stops the loop at the first
        // EAGAIN, without waiting for more.
        const ssize_t n = ::recv(socket.fd(), chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return;  // nothing more waiting, the peer closed, or an error the exchange will meet
    }
}

void socket_drain(const Socket& socket, std::chrono::milliseconds quiet, SteadyTime until) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= until) return;
        // Each wait lasts at most `quiet`. A gap that long with nothing arriving ends the drain
        // early, and `until` bounds it in any case.
        if (!socket_wait_readable(socket, std::min(until, now + quiet))) return;
        std::array<std::uint8_t, kReadChunkBytes> chunk;
        const ssize_t n = ::recv(socket.fd(), chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n == 0) return;  // closed: the exchange finds that out itself
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return;
    }
}

Bytes socket_discard_until(const Socket& socket, SteadyTime until) {
    Bytes dropped;
    std::array<std::uint8_t, kReadChunkBytes> chunk;
    // Here silence does not end the discard; only `until`, a close or an error does.
    while (socket_wait_readable(socket, until)) {
        const ssize_t n = ::recv(socket.fd(), chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) {
            keep_dropped(dropped, std::span(chunk.data(), static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        break;  // closed or failed: the exchange finds that out itself
    }
    return dropped;
}

bool socket_wait_readable(const Socket& socket, SteadyTime until) {
    for (;;) {
        pollfd p{socket.fd(), POLLIN, 0};
        const int r = ::poll(&p, 1, poll_ms(until));
        if (r > 0) return true;
        if (r < 0 && errno == EINTR) continue;
        // A failed poll reports the socket as readable, so that the recv that follows meets the
        // error and reports it.
        if (r < 0) return true;  // the receive that follows reports the error
        // poll can return 0 a little before `until`, so time is checked again here rather than
        // assumed to be up.
        if (Clock::now() >= until) return false;
    }
}

}  // namespace ostrada
