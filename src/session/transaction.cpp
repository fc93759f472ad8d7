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

// A late reply to a timed-out attempt may still be on its way: the next
// attempt on RTU or Cnet framing, which has nothing to tell replies apart
// by, first lets the line fall quiet. The drain waits at most as long as an
// attempt would (and at least one quiet slice).
Clock::time_point drain_limit(const ExchangeRequest& req) {
    const auto floor = Millis(static_cast<std::uint64_t>(kLateReplyQuiet.count()));
    return deadline_after(Clock::now(), std::max(req.timeout, floor));
}

bool timed_out(const IoError& e) {
    return e.kind == IoError::Kind::WouldBlock || e.kind == IoError::Kind::TimedOut;
}

SessionResult<Bytes> serial_attempt(Transport& transport, SerialPort& port,
                                    const ExchangeRequest& req) {
    // Reads wait in 30 ms slices: a reply ends at the first slice after its
    // first byte that brings nothing.
    (void)port.set_timeout(kSerialPortTimeout);
    if (transport.lateReplyPossible) {
        (void)drain_serial(port, drain_limit(req));  // a failure shows in the write
        transport.lateReplyPossible = false;
    }
    (void)port.clear_input();
    if (auto w = port.write_all(req.frame); !w)
        return fail(io_error_to_session_error(std::move(w).error()));
    if (auto f = port.flush(); !f) return fail(io_error_to_session_error(std::move(f).error()));
    (void)port.set_timeout(kSerialPortTimeout);
    const auto deadline = deadline_after(Clock::now(), req.timeout);
    auto reply = read_serial_reply(port, req.framing->reply, deadline);
    if (!reply) {
        transport.lateReplyPossible = timed_out(reply.error());
        return fail(io_error_to_session_error(std::move(reply).error()));
    }
    return std::move(reply).value();
}

// A reply read by its length field. One whose tag (the MBAP transaction id)
// is not the request's answers an earlier request that had timed out: it is
// logged and passed over, and the wait for the own reply goes on until the
// deadline. The unit id is not compared: gateways rewrite it.
SessionResult<Bytes> tagged_read(const Socket& socket, const ExchangeRequest& req) {
    const Framing& framing = *req.framing;
    const auto deadline = deadline_after(Clock::now(), req.timeout);
    for (bool first = true;; first = false) {
        // The first receive waits the socket's own time-out, which is the
        // request's; after a passed-over reply only the time that is left.
        if (!first && !socket_wait_readable(socket, deadline)) return fail(SessionError::timeout());
        auto frame = socket_read_by_length(socket, framing.reply, framing.lengthKnownAt);
        if (!frame) return fail(io_error_to_session_error(std::move(frame).error()));
        const std::size_t tag = std::min(framing.tag, req.frame.size());
        if (frame->size() >= tag && std::equal(req.frame.begin(), req.frame.begin() + tag,
                                               frame->begin()))
            return std::move(frame).value();
        const auto ours = std::span(req.frame).first(tag);
        const auto theirs = std::span(*frame).first(tag);
        emit_comm_log(*req.app, req.sessionId,
                      CommLog::info("다른 요청의 늦은 응답을 건너뜁니다 (트랜잭션 ID " +
                                    to_hex(theirs) + ", 기다리는 ID " + to_hex(ours) +
                                    "): " + to_hex(*frame)));
    }
}

SessionResult<Bytes> tcp_attempt(Transport& transport, const ExchangeRequest& req) {
    const Socket& socket = std::get<Socket>(transport.channel);
    const std::uint64_t ms = req.timeout.count() == 0 ? kZeroTimeoutSocketMs : req.timeout.count();
    if (transport.socketTimeoutMs != ms) {
        // A failure leaves the remembered value unset, so the next attempt tries again.
        const bool sent = set_send_timeout(socket, ms).ok();
        const bool received = set_receive_timeout(socket, ms).ok();
        transport.socketTimeoutMs = sent && received ? ms : 0;
    }
    const bool by_length = req.framing->lengthKnownAt > 0;
    if (!by_length) {
        // RTU framing has no id to tell an old reply from the new one: what
        // is already there cannot be the new request's answer.
        socket_discard_received(socket);
        if (transport.lateReplyPossible) {
            socket_drain(socket, kLateReplyQuiet, drain_limit(req));
            transport.lateReplyPossible = false;
        }
    }
    if (auto s = socket_send_all(socket, req.frame); !s)
        return fail(io_error_to_session_error(std::move(s).error()));
    if (by_length) return tagged_read(socket, req);
    auto reply = socket_read_until(socket, req.framing->reply, deadline_after(Clock::now(), req.timeout));
    if (!reply) {
        transport.lateReplyPossible = timed_out(reply.error());
        return fail(io_error_to_session_error(std::move(reply).error()));
    }
    return std::move(reply).value();
}

SessionResult<Bytes> attempt(Transport& transport, const ExchangeRequest& req) {
    if (auto* port = std::get_if<SerialPort>(&transport.channel))
        return serial_attempt(transport, *port, req);
    return tcp_attempt(transport, req);
}

}  // namespace

ExchangeResult exchange(const ExchangeRequest& req) {
    AppHandle& app = *req.app;
    std::lock_guard lock(req.transport->mutex);
    for (std::uint32_t attempt_no = 0;;) {
        emit_comm_log(app, req.sessionId, CommLog::tx(req.frameHex));
        const auto start = Clock::now();
        auto reply = attempt(*req.transport, req);
        if (reply) {
            const double elapsed = elapsed_ms(start);
            emit_comm_log(app, req.sessionId, CommLog::rx(*reply).elapsed(elapsed));
            return ExchangeReply{std::move(reply).value(), elapsed};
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
