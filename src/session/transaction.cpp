#include "session/transaction.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <utility>

#include "core/hex.h"
#include "runtime/runtime.h"
#include "session/events.h"
#include "transport/receive.h"

namespace ostrada {

namespace {

using Clock = std::chrono::steady_clock;

// A TCP exchange with a time-out of 0 still must not wait without end on a
// silent peer, so its receives get the shortest time-out the socket takes.
constexpr std::uint64_t kZeroTimeoutSocketMs = 1;

// A reply over a fast link arrives sooner than a thread asleep in the kernel
// is woken for it: an exchange watches its socket this long before it sleeps.
constexpr auto kReplyWatch = std::chrono::microseconds(100);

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

// The line of a session's transport as a byte source, for one attempt.
template <class Body>
auto with_source(Transport& transport, Body body) {
    if (auto* port = std::get_if<SerialPort>(&transport.channel)) {
        SerialSource source(*port);
        return body(source, true);
    }
    SocketSource source(std::get<Socket>(transport.channel), kReplyWatch);
    return body(source, false);
}

// Before an attempt writes: the late reply of the attempt that timed out
// last must not pass for this one's answer. What the wait drops is logged,
// so that the operator sees the device did answer, late.
void wait_out_late_reply(Transport& transport, Receiver& receiver, bool serial,
                         const ExchangeRequest& req) {
    if (!transport.lateReply) return;
    const Transport::LateReply late = std::move(*transport.lateReply);
    transport.lateReply.reset();
    Bytes dropped;
    switch (req.framing->afterTimeout) {
        case AfterTimeout::Nothing:
            return;
        case AfterTimeout::QuietLine:
            // On a line one read slice that brings nothing is the quiet.
            receiver.drain(serial ? std::chrono::milliseconds(0) : kLateReplyQuiet,
                           drain_limit(req));
            return;
        case AfterTimeout::WholeTimeout:
            // A late answer to an earlier attempt of the same request is a
            // true answer; any other request waits the late one out. A
            // request that comes later than that anyway does not wait.
            if (late.request == req.frame) return;
            dropped = receiver.discard_until(deadline_after(late.failedAt, req.timeout));
            break;
    }
    if (!dropped.empty())
        emit_comm_log(*req.app, req.sessionId,
                      CommLog::info("응답 시간이 지난 뒤 도착한 바이트를 버립니다: " +
                                    to_hex(dropped)));
}

// An attempt's reply and the moment its request went out, from which its
// reply time counts.
struct Answered {
    Bytes reply;
    Clock::time_point sent;
};

// A socket's own time-outs bound its sends; the receives wait by the deadline.
void set_socket_timeouts(Transport& transport, const ExchangeRequest& req) {
    const Socket& socket = std::get<Socket>(transport.channel);
    const std::uint64_t ms = req.timeout.count() == 0 ? kZeroTimeoutSocketMs : req.timeout.count();
    if (transport.socketTimeoutMs == ms) return;
    // A failure leaves the remembered value unset, so the next attempt tries again.
    const bool sent = set_send_timeout(socket, ms).ok();
    const bool received = set_receive_timeout(socket, ms).ok();
    transport.socketTimeoutMs = sent && received ? ms : 0;
}

SessionResult<Answered> attempt_on(Transport& transport, ByteSource& source, bool serial,
                                   const ExchangeRequest& req) {
    Receiver receiver(source);
    wait_out_late_reply(transport, receiver, serial, req);
    // A reply without an id of its own cannot be told from the new one's
    // answer: what is already there cannot be it.
    if (req.framing->afterTimeout != AfterTimeout::Nothing) source.discard_pending();
    const auto sent = Clock::now();
    auto written = source.send(req.frame);
    // Logged once the frame is on its way, so that writing the entry overlaps
    // the peer's work instead of delaying the request; a failed send is
    // logged too, as it was tried.
    emit_comm_log(*req.app, req.sessionId, CommLog::tx(req.frameHex));
    if (!written) return fail(io_error_to_session_error(std::move(written).error()));
    // On a line a reply ends at the first read slice after its first byte
    // that brings nothing, however late; over TCP each receive of an MBAP
    // reply waits the request's time-out, and an RTU-framed one ends at it.
    const Millis timeout =
        req.timeout.count() == 0 && !serial ? Millis(kZeroTimeoutSocketMs) : req.timeout;
    const auto gap = std::chrono::milliseconds(static_cast<std::int64_t>(
        std::min<std::uint64_t>(timeout.count(), std::numeric_limits<std::int32_t>::max())));
    const ReceiveWait wait{deadline_after(Clock::now(), timeout),
                           serial ? std::chrono::milliseconds(0) : gap};
    Bytes reply;
    const Gathered got = receiver.gather_reply(
        *req.framing, req.frame, wait, reply,
        [&](const std::string& note) { emit_comm_log(*req.app, req.sessionId, CommLog::info(note)); });
    if (got != Gathered::Frame)
        return fail(io_error_to_session_error(gather_error(got, source)));
    return Answered{std::move(reply), sent};
}

SessionResult<Answered> attempt(Transport& transport, const ExchangeRequest& req) {
    // Reads and writes wait in 30 ms slices on a line.
    if (auto* port = std::get_if<SerialPort>(&transport.channel))
        (void)port->set_timeout(kSerialPortTimeout);
    else
        set_socket_timeouts(transport, req);
    auto answered = with_source(transport, [&](ByteSource& source, bool serial) {
        return attempt_on(transport, source, serial, req);
    });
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
        // The late-reply wait comes before the "tx" entry: the log shows
        // the request when it goes out, after what the wait dropped.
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
    Runtime::instance().run_blocking_value<ExchangeResult>(
        [request = std::move(request)]() mutable {
            // The request (and with it the transport) must be let go before the
            // answer goes out: a caller that closes the session and opens the
            // same port again right after the answer would otherwise find the
            // port still held.
            ExchangeRequest mine = std::move(request);
            return exchange(mine);
        },
        [done = std::move(done)](Result<ExchangeResult, std::string> r) {
            if (!r) return done(fail(SessionError::other(std::move(r).error())));
            done(std::move(r).value());
        });
}

}  // namespace ostrada
