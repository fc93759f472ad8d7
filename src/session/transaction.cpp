#include "session/transaction.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <utility>

#include "core/hex.h"
#include "runtime/runtime.h"
#include "session/events.h"

namespace ostrada {

namespace {

using Clock = std::chrono::steady_clock;

// A TCP exchange with a time-out of 0 still must not wait without end on a
// silent peer, so its receives get the shortest time-out the socket takes.
constexpr std::uint64_t kZeroTimeoutSocketMs = 1;

// now + timeout, saturating: a time-out beyond the clock's range has no deadline.
Clock::time_point deadline_after(Clock::time_point now, Millis timeout) {
    const auto headroom =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    if (timeout.count() >= static_cast<std::uint64_t>(headroom.count()))
        return Clock::time_point::max();
    return now + std::chrono::milliseconds(static_cast<std::int64_t>(timeout.count()));
}

double elapsed_ms(Clock::time_point start) {
    const auto d = Clock::now() - start;
    if (d.count() < 0) return 0.0;
    return std::chrono::duration<double, std::milli>(d).count();
}

// A late reply to a timed-out attempt may still be on its way. Where the
// line is only waited on until it falls quiet, that wait lasts at most as
// long as an attempt would (and at least one quiet slice).
Clock::time_point drain_limit(const ExchangeRequest& req) {
    const auto floor = Millis(static_cast<std::uint64_t>(kLateReplyQuiet.count()));
    return deadline_after(Clock::now(), std::max(req.timeout, floor));
}

IoError deadline_passed() {
    return IoError::custom("timed out", IoError::Kind::TimedOut);
}

// Before an attempt writes: the late reply of the attempt that timed out
// last must not pass for this one's answer. What the wait drops is logged,
// so that the operator sees the device did answer, late.
void wait_out_late_reply(Transport& transport, const ExchangeRequest& req) {
    if (!transport.lateReply) return;
    const Transport::LateReply late = std::move(*transport.lateReply);
    transport.lateReply.reset();
    auto* port = std::get_if<SerialPort>(&transport.channel);
    auto* socket = std::get_if<Socket>(&transport.channel);
    // The waits read in 30 ms slices, as the reply reads do.
    if (port) (void)port->set_timeout(kSerialPortTimeout);
    Bytes dropped;
    switch (req.framing->afterTimeout) {
        case AfterTimeout::Nothing:
            return;
        case AfterTimeout::QuietLine:
            if (port) (void)drain_serial(*port, drain_limit(req));  // a failure shows in the write
            if (socket) socket_drain(*socket, kLateReplyQuiet, drain_limit(req));
            return;
        case AfterTimeout::WholeTimeout: {
            // A late answer to an earlier attempt of the same request is a
            // true answer; any other request waits the late one out. A
            // request that comes later than that anyway does not wait.
            if (late.request == req.frame) return;
            const auto until = deadline_after(late.failedAt, req.timeout);
            if (port) {
                // A failing port shows in the write that follows.
                if (auto d = discard_serial_until(*port, until)) dropped = std::move(d).value();
            }
            if (socket) dropped = socket_discard_until(*socket, until);
            break;
        }
    }
    if (!dropped.empty())
        emit_comm_log(*req.app, req.sessionId,
                      CommLog::info("응답 시간이 지난 뒤 도착한 바이트를 버립니다: " +
                                    to_hex(dropped)));
}

// Reads replies by `read_one` until one may be the request's own: a reply
// that its framing shows to answer another request (another MBAP
// transaction id, another unit on a shared line) is logged and passed over,
// and the wait for the own reply goes on until the deadline.
template <class ReadOne>
Result<Bytes, IoError> own_reply(const ExchangeRequest& req, ReadOne read_one) {
    for (bool first = true;; first = false) {
        auto frame = read_one(first);
        if (!frame) return frame;
        const auto note =
            req.framing->foreign ? req.framing->foreign(req.frame, *frame) : std::nullopt;
        if (!note) return frame;
        emit_comm_log(*req.app, req.sessionId, CommLog::info(*note));
    }
}

// An attempt's reply and the moment its request went out, from which its
// reply time counts.
struct Answered {
    Bytes reply;
    Clock::time_point sent;
};

Result<Bytes, IoError> serial_reply(SerialPort& port, const ExchangeRequest& req) {
    // Reads wait in 30 ms slices: a reply ends at the first slice after its
    // first byte that brings nothing.
    (void)port.set_timeout(kSerialPortTimeout);
    const auto deadline = deadline_after(Clock::now(), req.timeout);
    return own_reply(req, [&](bool) { return read_serial_reply(port, req.framing->reply, deadline); });
}

SessionResult<Answered> serial_attempt(SerialPort& port, const ExchangeRequest& req) {
    // The write, too, gives up on a port that takes nothing for one slice.
    (void)port.set_timeout(kSerialPortTimeout);
    (void)port.clear_input();
    const auto sent = Clock::now();
    if (auto w = port.write_all(req.frame); !w)
        return fail(io_error_to_session_error(std::move(w).error()));
    if (auto f = port.flush(); !f) return fail(io_error_to_session_error(std::move(f).error()));
    auto reply = serial_reply(port, req);
    if (!reply) return fail(io_error_to_session_error(std::move(reply).error()));
    return Answered{std::move(reply).value(), sent};
}

Result<Bytes, IoError> socket_reply(const Socket& socket, const ExchangeRequest& req) {
    const Framing& framing = *req.framing;
    const auto deadline = deadline_after(Clock::now(), req.timeout);
    return own_reply(req, [&](bool first) -> Result<Bytes, IoError> {
        // The first receive waits the socket's own time-out, which is the
        // request's; after a passed-over reply only the time that is left.
        if (!first && !socket_wait_readable(socket, deadline)) return fail(deadline_passed());
        if (framing.lengthKnownAt > 0)
            return socket_read_by_length(socket, framing.reply, framing.lengthKnownAt);
        return socket_read_until(socket, framing.reply, deadline);
    });
}

SessionResult<Answered> tcp_attempt(Transport& transport, const ExchangeRequest& req) {
    const Socket& socket = std::get<Socket>(transport.channel);
    const std::uint64_t ms = req.timeout.count() == 0 ? kZeroTimeoutSocketMs : req.timeout.count();
    if (transport.socketTimeoutMs != ms) {
        // A failure leaves the remembered value unset, so the next attempt tries again.
        const bool sent = set_send_timeout(socket, ms).ok();
        const bool received = set_receive_timeout(socket, ms).ok();
        transport.socketTimeoutMs = sent && received ? ms : 0;
    }
    // A reply without an id of its own cannot be told from the new one's
    // answer: what is already there cannot be it.
    if (req.framing->lengthKnownAt == 0) socket_discard_received(socket);
    const auto sent = Clock::now();
    if (auto s = socket_send_all(socket, req.frame); !s)
        return fail(io_error_to_session_error(std::move(s).error()));
    auto reply = socket_reply(socket, req);
    if (!reply) return fail(io_error_to_session_error(std::move(reply).error()));
    return Answered{std::move(reply).value(), sent};
}

SessionResult<Answered> attempt(Transport& transport, const ExchangeRequest& req) {
    auto answered = [&] {
        if (auto* port = std::get_if<SerialPort>(&transport.channel))
            return serial_attempt(*port, req);
        return tcp_attempt(transport, req);
    }();
    if (!answered && answered.error().kind() == SessionError::Kind::Timeout &&
        req.framing->afterTimeout != AfterTimeout::Nothing)
        transport.lateReply = Transport::LateReply{Clock::now(), req.frame};
    return answered;
}

}  // namespace

ExchangeResult exchange(const ExchangeRequest& req) {
    AppHandle& app = *req.app;
    std::lock_guard lock(req.transport->mutex);
    for (std::uint32_t attempt_no = 0;;) {
        // The wait comes before the "tx" entry: the log shows the request
        // when it goes out, after what the wait dropped.
        wait_out_late_reply(*req.transport, req);
        emit_comm_log(app, req.sessionId, CommLog::tx(req.frameHex));
        auto reply = attempt(*req.transport, req);
        if (reply) {
            // From the write of the attempt that was answered: a wait for a
            // late reply before it is not the device's time.
            const double elapsed = elapsed_ms(reply->sent);
            emit_comm_log(app, req.sessionId, CommLog::rx(reply->reply).elapsed(elapsed));
            return ExchangeReply{std::move(reply->reply), elapsed};
        }
        SessionError e = std::move(reply).error();
        if (attempt_no >= req.retries) {
            emit_comm_log(app, req.sessionId, CommLog::error(e.display()));
            return fail(std::move(e));
        }
        ++attempt_no;
        emit_comm_log(app, req.sessionId,
                      CommLog::info("재시도 " + std::to_string(attempt_no) + "/" +
                                    std::to_string(req.retries) + ": " + e.display()));
    }
}

void transact(ExchangeRequest request, std::function<void(ExchangeResult)> done) {
    auto req = std::make_shared<ExchangeRequest>(std::move(request));
    Runtime::instance().run_blocking_value<ExchangeResult>(
        [req]() mutable {
            // The request (and with it the transport) must be let go before the
            // answer goes out: a caller that closes the session and opens the
            // same port again right after the answer would otherwise find the
            // port still held.
            ExchangeRequest mine = std::move(*req);
            req.reset();
            return exchange(mine);
        },
        [done = std::move(done)](Result<ExchangeResult, std::string> r) {
            if (!r) return done(fail(SessionError::other(std::move(r).error())));
            done(std::move(r).value());
        });
}

}  // namespace ostrada
