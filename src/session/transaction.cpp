#include "session/transaction.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

#include "core/hex.h"
#include "runtime/runtime.h"
#include "session/events.h"
#include "transport/receive.h"
#include "transport/tcp_listener.h"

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

// A time-out as a clock duration, saturating.
Clock::duration as_duration(Millis m) {
    constexpr auto most = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max()).count());
    if (m.count() >= most) return Clock::duration::max();
    return std::chrono::milliseconds(static_cast<std::int64_t>(m.count()));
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

// A source that stops waiting once its session is closed. A line is waited
// on one read slice at a time, so a close is seen within a slice; a socket
// is shut down by the close, which ends its waits at once.
class CancellableSource final : public ByteSource {
  public:
    CancellableSource(ByteSource& inner, const std::atomic<bool>& cancelled, bool serial)
        : inner_(inner), cancelled_(cancelled), serial_(serial) {}

    Got receive(Bytes& into, std::size_t max, SteadyTime until) override {
        for (;;) {
            if (cancelled_.load()) return failed(IoError::custom(kRequestCancelledText));
            const SteadyTime slice =
                serial_ ? std::min(until, Clock::now() + kSerialPortTimeout) : until;
            const Got got = inner_.receive(into, max, slice);
            if (got == Got::Failed) return failed(inner_.failure());
            if (got != Got::Quiet || Clock::now() >= until) return got;
        }
    }
    Status<IoError> send(std::span<const std::uint8_t> bytes, std::size_t& taken) override {
        taken = 0;
        if (cancelled_.load()) return fail(IoError::custom(kRequestCancelledText));
        return inner_.send(bytes, taken);
    }
    void discard_pending() override { inner_.discard_pending(); }
    using ByteSource::send;

  private:
    ByteSource& inner_;
    const std::atomic<bool>& cancelled_;
    bool serial_;
};

// The line of a session's transport as a byte source, for one attempt.
template <class Body>
auto with_source(Transport& transport, Body body) {
    if (auto* port = std::get_if<SerialPort>(&transport.channel)) {
        SerialSource line(*port);
        CancellableSource source(line, transport.cancelled, true);
        return body(source, true);
    }
    SocketSource socket(std::get<Socket>(transport.channel), kReplyWatch);
    CancellableSource source(socket, transport.cancelled, false);
    return body(source, false);
}

// An error after which the channel cannot carry another request: the peer
// closed the connection, or the system failed the port or socket itself (a
// vanished adapter's EIO, a reset or broken connection). Time-outs and the
// back end's own errors (a write that stalled) leave it open.
bool loses_channel(const IoError& e) {
    return e.kind == IoError::Kind::ConnectionClosed ||
           (e.kind == IoError::Kind::Other && e.code != 0);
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
                                    hex_head(dropped)));
}

// Before an attempt writes: what is left of a reply that was cut or refused
// must not pass for this one's answer. A framing with a length field drops
// what is waiting; any other lets the line fall quiet first, as after a
// time-out.
void regain_step(Transport& transport, ByteSource& source, Receiver& receiver, bool serial,
                 const ExchangeRequest& req) {
    if (!transport.outOfStep) return;
    transport.outOfStep = false;
    if (req.framing->lengthKnownAt == 0)
        receiver.drain(serial ? std::chrono::milliseconds(0) : kLateReplyQuiet, drain_limit(req));
    source.discard_pending();
}

// An attempt's reply and the moment its request went out, from which its
// reply time counts.
struct Answered {
    Bytes reply;
    Clock::time_point sent;
    bool refused = false;  // by the request body's checks, to come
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

// An attempt's failure, and whether it lost the channel (then with the
// reason the operator is shown).
struct Failure {
    SessionError error;
    std::optional<std::string> lost;
};

Failure failure_of(IoError e) {
    std::optional<std::string> lost;
    if (loses_channel(e)) lost = e.message;
    return {io_error_to_session_error(std::move(e)), std::move(lost)};
}

Result<Answered, Failure> attempt_on(Transport& transport, ByteSource& source, bool serial,
                                     const ExchangeRequest& req) {
    Receiver receiver(source);
    wait_out_late_reply(transport, receiver, serial, req);
    regain_step(transport, source, receiver, serial, req);
    // A reply without an id of its own cannot be told from the new one's
    // answer: what is already there cannot be it.
    if (req.framing->afterTimeout != AfterTimeout::Nothing) source.discard_pending();
    const auto sent = Clock::now();
    auto written = source.send(req.frame);
    // Logged once the frame is on its way, so that writing the entry overlaps
    // the peer's work instead of delaying the request. A frame whose write
    // failed never went out, and is not shown as sent.
    if (!written) return fail(failure_of(std::move(written).error()));
    emit_comm_log(*req.app, req.sessionId, CommLog::tx(req.frameHex));
    // On a line a reply ends at the first read slice after its first byte
    // that brings nothing, however late; over TCP each receive of an MBAP
    // reply waits the request's time-out, and an RTU-framed one ends at it.
    const Millis timeout =
        req.timeout.count() == 0 && !serial ? Millis(kZeroTimeoutSocketMs) : req.timeout;
    const auto gap = std::chrono::milliseconds(static_cast<std::int64_t>(
        std::min<std::uint64_t>(timeout.count(), std::numeric_limits<std::int32_t>::max())));
    const auto deadline = deadline_after(Clock::now(), timeout);
    ReceiveWait wait{deadline, serial ? std::chrono::milliseconds(0) : gap};
    if (serial) {
        const auto least = Millis(static_cast<std::uint64_t>(kSerialReplyLeastTime.count()));
        wait.frameTime = as_duration(std::max(timeout, least));
    } else {
        wait.end = deadline;
    }
    Bytes reply;
    SkipLog skipped;
    const Gathered got = receiver.gather_reply(
        *req.framing, req.frame, wait, reply, [&](const std::string& note, const Bytes& frame) {
            if (skipped.admit(*req.app, req.sessionId, CommDirection::Info, note, frame.size()))
                emit_comm_log(*req.app, req.sessionId,
                              CommLog::info(note + ": " + hex_head(frame)));
        });
    skipped.flush(*req.app, req.sessionId);
    // What a cut reply left, or a frame that stopped short, may still come.
    if ((got == Gathered::Frame && receiver.cut()) || got == Gathered::Stalled)
        transport.outOfStep = true;
    if (got != Gathered::Frame)
        return fail(failure_of(gather_error(got, source)));
    const bool refused = req.refuses && req.refuses(reply);
    if (refused) transport.outOfStep = true;
    return Answered{std::move(reply), sent, refused};
}

Result<Answered, Failure> attempt(Transport& transport, const ExchangeRequest& req) {
    // Reads and writes wait in 30 ms slices on a line.
    if (auto* port = std::get_if<SerialPort>(&transport.channel))
        (void)port->set_timeout(kSerialPortTimeout);
    else
        set_socket_timeouts(transport, req);
    auto answered = with_source(transport, [&](ByteSource& source, bool serial) {
        return attempt_on(transport, source, serial, req);
    });
    if (!answered && answered.error().error.kind() == SessionError::Kind::Timeout &&
        req.framing->afterTimeout != AfterTimeout::Nothing)
        transport.lateReply = Transport::LateReply{Clock::now(), req.frame};
    return answered;
}

// What a closed session's exchanges end with.
SessionError closed_error(Transport& transport) {
    std::lock_guard lock(transport.queue.mutex);
    return transport.queue.closed.value_or(SessionError::other(kRequestCancelledText));
}

// The whole transaction under the transport's lock; `lost` is set when the
// channel was found gone.
ExchangeResult exchange_locked(const ExchangeRequest& req, std::optional<std::string>& lost) {
    AppHandle& app = *req.app;
    Transport& transport = *req.transport;
    std::lock_guard lock(transport.mutex);
    // Closed while it waited for the channel: it never went out.
    if (transport.cancelled.load()) return fail(closed_error(transport));
    for (std::uint32_t attempt_no = 0;;) {
        // The late-reply wait comes before the "tx" entry: the log shows
        // the request when it goes out, after what the wait dropped.
        auto reply = attempt(transport, req);
        if (reply) {
            // From the write of the attempt that was answered: a wait for a
            // late reply before it is not the device's time.
            const double elapsed = elapsed_ms(reply->sent);
            emit_comm_log(app, req.sessionId,
                          (reply->refused ? CommLog::rx_head(reply->reply)
                                          : CommLog::rx(reply->reply))
                              .elapsed(elapsed));
            return ExchangeReply{std::move(reply->reply), elapsed};
        }
        Failure f = std::move(reply).error();
        SessionError e = std::move(f.error);
        // A close ends the exchange with its own text, whatever the wait it
        // cut short reported; a lost channel takes no further attempt.
        const bool cancelled = transport.cancelled.load();
        if (cancelled) e = closed_error(transport);
        if (!cancelled && f.lost) lost = std::move(f.lost);
        if (attempt_no >= req.retries || cancelled || lost) {
            emit_comm_log(app, req.sessionId, CommLog::error(e.display()));
            return fail(std::move(e));
        }
        ++attempt_no;
        emit_comm_log(app, req.sessionId,
                      CommLog::info("재시도 " + std::to_string(attempt_no) + "/" +
                                    std::to_string(req.retries) + ": " + e.display()));
    }
}

// Ends the queue of `transport` with `why`: the exchanges waiting are taken
// out (the caller answers them), and the one under way stops at its next wait.
std::deque<ExchangeQueue::Entry> close_queue(Transport& transport, const SessionError& why) {
    std::deque<ExchangeQueue::Entry> dropped;
    std::lock_guard lock(transport.queue.mutex);
    if (!transport.queue.closed) transport.queue.closed = why;
    dropped.swap(transport.queue.waiting);
    transport.cancelled.store(true);
    if (const auto* socket = std::get_if<Socket>(&transport.channel))
        shutdown_connection(*socket);
    return dropped;
}

void answer_dropped(std::deque<ExchangeQueue::Entry> dropped, const SessionError& why) {
    for (auto& entry : dropped) {
        auto answer = entry(why);
        entry = nullptr;
        answer();
    }
}

// The channel is gone: the session closes (its hook takes it out of the
// manager and tells the page why) and what waited behind this exchange ends
// with the same error.
void close_lost_channel(Transport& transport, const std::string& reason) {
    const SessionError why = SessionError::io(reason);
    std::deque<ExchangeQueue::Entry> dropped;
    {
        std::lock_guard lock(transport.queue.mutex);
        if (transport.queue.closed) return;  // closed by the operator meanwhile
        transport.queue.closed = why;
        dropped.swap(transport.queue.waiting);
        transport.cancelled.store(true);
        // Under the queue's lock, so that a close that clears the hook
        // first (the manager going away, say) is never called back after.
        auto hook = std::move(transport.onLost);
        transport.onLost = nullptr;
        if (hook) hook(reason);
    }
    answer_dropped(std::move(dropped), why);
}

ExchangeResult run_exchange(ExchangeRequest mine) {
    try {
        return exchange(mine);
    } catch (const std::exception& e) {
        return fail(SessionError::other(std::string("blocking job failed: ") + e.what()));
    } catch (...) {
        return fail(SessionError::other("blocking job failed with an unknown fault"));
    }
}

// Runs the queue's exchanges one after another until it is empty, each
// answered before the next starts. The last answer goes out after this
// thread has let go of the transport: a caller that closes the session and
// opens the same port again right after it must find the port free.
void run_queue(std::shared_ptr<Transport> transport) {
    ExchangeQueue* q = &transport->queue;
    std::unique_lock lock(q->mutex);
    while (!q->waiting.empty()) {
        auto entry = std::move(q->waiting.front());
        q->waiting.pop_front();
        lock.unlock();
        std::function<void()> answer = entry(std::nullopt);
        entry = nullptr;
        lock.lock();
        if (q->waiting.empty()) {
            q->running = false;
            lock.unlock();
            transport.reset();
            answer();
            return;
        }
        lock.unlock();
        answer();
        lock.lock();
    }
    q->running = false;
}

void start_queue(std::shared_ptr<Transport> transport) {
    std::weak_ptr<Transport> weak = transport;
    Runtime::instance().run_blocking(
        [transport = std::move(transport)]() mutable { run_queue(std::move(transport)); },
        [weak](std::string failure) {
            if (failure.empty()) return;
            // The queue could not run (no thread for it) or its thread
            // failed: what waits in it is answered now rather than never.
            auto transport = weak.lock();
            if (!transport) return;
            std::deque<ExchangeQueue::Entry> dropped;
            {
                std::lock_guard lock(transport->queue.mutex);
                dropped.swap(transport->queue.waiting);
                transport->queue.running = false;
            }
            transport.reset();
            answer_dropped(std::move(dropped), SessionError::other(failure));
        });
}

}  // namespace

ExchangeResult exchange(const ExchangeRequest& req) {
    std::optional<std::string> lost;
    ExchangeResult result = exchange_locked(req, lost);
    // Outside the transport's lock: the hook takes the manager's.
    if (lost) close_lost_channel(*req.transport, *lost);
    return result;
}

void transact(ExchangeRequest request, std::function<void(ExchangeResult)> done) {
    std::shared_ptr<Transport> transport = request.transport;
    ExchangeQueue::Entry entry = [request = std::move(request), done = std::move(done)](
                                     std::optional<SessionError> cancelled) mutable {
        // The request (and with it the transport) is let go before the
        // answer goes out.
        ExchangeResult result = cancelled ? ExchangeResult(fail(std::move(*cancelled)))
                                          : run_exchange(std::move(request));
        request = {};
        return std::function<void()>(
            [done = std::move(done), result = std::move(result)]() mutable {
                done(std::move(result));
            });
    };
    ExchangeQueue& q = transport->queue;
    std::unique_lock lock(q.mutex);
    if (q.closed) {
        // Looked up before the close, queued after it.
        SessionError why = *q.closed;
        lock.unlock();
        transport.reset();
        return entry(std::move(why))();
    }
    q.waiting.push_back(std::move(entry));
    if (q.running) return;  // the thread running the queue takes it in turn
    q.running = true;
    lock.unlock();
    start_queue(std::move(transport));
}

void close_exchanges(Transport& transport, const SessionError& why) {
    {
        std::lock_guard lock(transport.queue.mutex);
        transport.onLost = nullptr;
    }
    answer_dropped(close_queue(transport, why), why);
}

}  // namespace ostrada
