#include "session/transaction.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <utility>

#include "protocols/cnet/codec.h"
#include "core/hex.h"
#include "protocols/modbus/codec.h"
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

bool is_timeout_kind(const IoError& e) {
    return e.kind == IoError::Kind::WouldBlock || e.kind == IoError::Kind::TimedOut;
}

// Appends what arrived, within the bound, and says whether the reply is done
// by its rule or by reaching the bound; cuts it to the expected length.
bool append_and_check(std::vector<std::uint8_t>& reply, std::span<const std::uint8_t> chunk,
                      ReplyRule rule) {
    const std::size_t room = kMaxReplyBytes - reply.size();
    reply.insert(reply.end(), chunk.begin(),
                 chunk.begin() + static_cast<std::ptrdiff_t>(std::min(room, chunk.size())));
    if (auto expected = expected_reply_length(rule, reply); expected && reply.size() >= *expected) {
        reply.resize(*expected);
        return true;
    }
    return reply.size() >= kMaxReplyBytes;
}

SessionResult<std::vector<std::uint8_t>> serial_attempt(SerialPort& port,
                                                        const ExchangeRequest& req) {
    (void)port.clear_input();
    if (auto w = port.write_all(req.frame); !w)
        return fail(io_error_to_session_error(std::move(w).error()));
    if (auto f = port.flush(); !f) return fail(io_error_to_session_error(std::move(f).error()));
    // Reads wait in 30 ms slices: a reply ends at the first slice after its
    // first byte that brings nothing.
    (void)port.set_timeout(kSerialPortTimeout);
    const auto deadline = deadline_after(Clock::now(), req.timeout);

    std::vector<std::uint8_t> reply;
    std::uint8_t chunk[kSerialReadBuffer];
    for (;;) {
        auto r = port.read(chunk);
        if (r && *r > 0) {
            // Once a byte is in, only the rule or silence ends the reply.
            if (append_and_check(reply, std::span(chunk, *r), req.replyRule)) return reply;
            continue;
        }
        if (r || is_timeout_kind(r.error())) {
            if (!reply.empty()) return reply;
            if (Clock::now() >= deadline) return fail(SessionError::timeout());
            continue;
        }
        if (r.error().kind == IoError::Kind::Interrupted) continue;
        return fail(io_error_to_session_error(std::move(r).error()));
    }
}

SessionResult<std::vector<std::uint8_t>> mbap_read(const Socket& socket) {
    std::vector<std::uint8_t> reply(kMbapLengthPrefixSize);
    if (auto h = socket_read_exact(socket, reply); !h) return fail(std::move(h).error());
    const std::size_t length = (std::size_t{reply[4]} << 8) | reply[5];
    reply.resize(kMbapLengthPrefixSize + length);
    if (auto b = socket_read_exact(socket, std::span(reply).subspan(kMbapLengthPrefixSize)); !b)
        return fail(std::move(b).error());
    return reply;
}

SessionResult<std::vector<std::uint8_t>> rtu_over_tcp_read(const Socket& socket, Millis timeout) {
    const auto deadline = deadline_after(Clock::now(), timeout);
    std::vector<std::uint8_t> reply;
    std::uint8_t chunk[kReadChunkBytes];
    for (;;) {
        auto r = socket_receive(socket, chunk);
        if ((r && *r == 0) || (!r && r.error().kind == IoError::Kind::ConnectionClosed)) {
            if (!reply.empty()) return reply;
            return fail(SessionError::io(kConnectionClosedText));
        }
        if (!r) {
            if (r.error().kind == IoError::Kind::Interrupted) continue;
            if (is_timeout_kind(r.error())) {
                if (Clock::now() < deadline) continue;
                if (!reply.empty()) return reply;
                return fail(SessionError::timeout());
            }
            return fail(io_error_to_session_error(std::move(r).error()));
        }
        if (append_and_check(reply, std::span(chunk, *r), ReplyRule::ModbusRtu)) return reply;
        if (Clock::now() >= deadline) return reply;
    }
}

SessionResult<std::vector<std::uint8_t>> tcp_attempt(Transport& transport,
                                                     const ExchangeRequest& req) {
    const Socket& socket = std::get<Socket>(transport.channel);
    const std::uint64_t ms = req.timeout.count() == 0 ? kZeroTimeoutSocketMs : req.timeout.count();
    if (transport.socketTimeoutMs != ms) {
        // A failure leaves the remembered value unset, so the next attempt tries again.
        const bool sent = set_send_timeout(socket, ms).ok();
        const bool received = set_receive_timeout(socket, ms).ok();
        transport.socketTimeoutMs = sent && received ? ms : 0;
    }
    if (auto s = socket_send_all(socket, req.frame); !s)
        return fail(io_error_to_session_error(std::move(s).error()));
    if (!req.rtuOverTcp) return mbap_read(socket);
    return rtu_over_tcp_read(socket, req.timeout);
}

SessionResult<std::vector<std::uint8_t>> attempt(Transport& transport, const ExchangeRequest& req) {
    if (auto* port = std::get_if<SerialPort>(&transport.channel)) return serial_attempt(*port, req);
    return tcp_attempt(transport, req);
}

}  // namespace

std::optional<std::size_t> expected_reply_length(ReplyRule rule,
                                                 std::span<const std::uint8_t> gathered) {
    switch (rule) {
        case ReplyRule::ModbusRtu:
            return rtu_reply_length(gathered);
        case ReplyRule::CnetEtx:
            return cnet_reply_length(gathered, false);
        case ReplyRule::CnetEtxBcc:
            return cnet_reply_length(gathered, true);
    }
    return std::nullopt;
}

Status<SessionError> socket_read_exact(const Socket& socket, std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        auto r = socket_receive(socket, buffer.subspan(filled));
        if (r) {
            if (*r == 0) return fail(SessionError::io(kConnectionClosedText));
            filled += *r;
            continue;
        }
        switch (r.error().kind) {
            case IoError::Kind::ConnectionClosed:
                return fail(SessionError::io(kConnectionClosedText));
            case IoError::Kind::Interrupted:
                continue;
            case IoError::Kind::WouldBlock:
            case IoError::Kind::TimedOut:
                return fail(SessionError::timeout());
            case IoError::Kind::Other:
                return fail(SessionError::io(std::move(r).error().message));
        }
    }
    return Unit{};
}

ExchangeResult exchange(const ExchangeRequest& req) {
    AppHandle& app = *req.app;
    std::lock_guard lock(req.transport->mutex);
    for (std::uint32_t attempt_no = 0;;) {
        emit_comm_log(app, req.sessionId, CommDirection::Tx, req.frameHex, std::nullopt,
                      std::nullopt);
        const auto start = Clock::now();
        auto reply = attempt(*req.transport, req);
        if (reply) {
            const double elapsed = elapsed_ms(start);
            emit_comm_log(app, req.sessionId, CommDirection::Rx, to_hex(*reply), std::nullopt,
                          elapsed);
            return ExchangeReply{std::move(reply).value(), elapsed};
        }
        SessionError e = std::move(reply).error();
        if (attempt_no >= req.retries) {
            emit_comm_log(app, req.sessionId, CommDirection::Error, std::nullopt, e.display(),
                          std::nullopt);
            return fail(std::move(e));
        }
        ++attempt_no;
        emit_comm_log(app, req.sessionId, CommDirection::Info, std::nullopt,
                      "재시도 " + std::to_string(attempt_no) + "/" + std::to_string(req.retries) +
                          ": " + e.display(),
                      std::nullopt);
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
