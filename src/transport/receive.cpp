#include "transport/receive.h"

#include <algorithm>

#include "transport/serial_port.h"

namespace ostrada {

namespace {

using Clock = std::chrono::steady_clock;

// A frame of unknown length that silence does not end (RTU framing over
// TCP) ends at the deadline with what has come.
bool ends_by_deadline(const FrameRule& rule) {
    return !rule.endsBySilence && rule.lengthKnownAt == 0;
}

SteadyTime later_by(SteadyTime t, Clock::duration d) {
    if (d >= SteadyTime::max() - t) return SteadyTime::max();
    return t + d;
}

}  // namespace

FrameRule reply_rule(const Framing& framing) {
    return {framing.reply, framing.lengthKnownAt, framing.endsBySilence, false, kMaxReplyBytes};
}

FrameRule request_rule(const Framing& framing) {
    // A request without a length field is whole only by its own check; on a
    // line its bound is the longest request the slaves parse.
    const bool byCheck = framing.lengthKnownAt == 0;
    return {framing.request, framing.lengthKnownAt, framing.endsBySilence, byCheck,
            framing.endsBySilence ? kMaxSerialFrame : kMaxReplyBytes};
}

Receiver::Receiver(ByteSource& source, bool readAhead) : source_(source), readAhead_(readAhead) {}

Got Receiver::take(Bytes& into, std::size_t want, SteadyTime until) {
    if (pending() == 0) return source_.receive(into, want, until);
    const std::size_t n = std::min(want, pending());
    const auto from = pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_);
    into.insert(into.end(), from, from + static_cast<std::ptrdiff_t>(n));
    pendingPos_ += n;
    if (pendingPos_ == pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
    }
    return Got::Data;
}

void Receiver::keep(Bytes& frame, std::size_t from) {
    if (from >= frame.size()) return;
    // These bytes came before anything still pending.
    const auto tail = frame.begin() + static_cast<std::ptrdiff_t>(from);
    if (pending() == 0) {
        pending_.assign(tail, frame.end());
    } else {
        pending_.erase(pending_.begin(),
                       pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_));
        pending_.insert(pending_.begin(), tail, frame.end());
    }
    pendingPos_ = 0;
}

Gathered Receiver::gather(const FrameRule& rule, const ReceiveWait& wait, Bytes& frame) {
    frame.clear();
    cut_ = false;
    const std::size_t chunk = readAhead_ ? kStreamChunkBytes : kReadChunkBytes;
    // Where the frame under way ends at the latest, once its first byte is there.
    SteadyTime end = wait.end;
    for (;;) {
        std::size_t need = 0;  // what the frame still needs, where its length is known
        if (!frame.empty()) {
            // Step: is the frame whole by its length?
            if (rule.length && frame.size() >= rule.lengthKnownAt) {
                if (const auto whole = rule.length(frame)) {
                    // A length field that says less than its own header: the header alone.
                    const std::size_t w =
                        std::min(std::max(*whole, rule.lengthKnownAt), rule.maxBytes);
                    if (frame.size() == w || (frame.size() > w && !rule.exact)) {
                        if (readAhead_) keep(frame, w);
                        frame.resize(w);
                        return Gathered::Frame;
                    }
                    if (frame.size() < w) need = w - frame.size();
                }
            }
            if (frame.size() >= rule.maxBytes) {
                cut_ = true;
                return Gathered::Frame;
            }
            const auto now = Clock::now();
            if (ends_by_deadline(rule) && now >= wait.until) return Gathered::Frame;
            if (now >= end) {
                // A peer that never stops, or never finishes: the frame ends here.
                if (rule.lengthKnownAt > 0) {
                    keep(frame, 0);
                    frame.clear();
                    return Gathered::Stalled;
                }
                cut_ = true;
                return Gathered::Frame;
            }
        }
        // Step: how much to ask for. A framing with a length field asks for
        // its header, then for its body, and no byte beyond unless it reads ahead.
        std::size_t want = chunk;
        if (rule.lengthKnownAt > 0 && !readAhead_)
            want = frame.size() < rule.lengthKnownAt ? rule.lengthKnownAt - frame.size() : need;
        want = std::max<std::size_t>(1, std::min(want, rule.maxBytes - frame.size()));
        SteadyTime until = wait.until;
        if (!frame.empty() && !ends_by_deadline(rule)) until = later_by(Clock::now(), wait.gap);
        until = std::min(until, end);

        const bool first = frame.empty();
        switch (take(frame, want, until)) {
            case Got::Data:
                if (first) end = std::min(wait.end, later_by(Clock::now(), wait.frameTime));
                continue;
            case Got::Quiet:
                if (frame.empty()) return Gathered::Nothing;
                if (rule.lengthKnownAt > 0) {
                    keep(frame, 0);
                    frame.clear();
                    return Gathered::Stalled;
                }
                // Silence, or the deadline, ends it; the frame's own end time cuts it.
                cut_ = Clock::now() >= end;
                return Gathered::Frame;
            case Got::Closed:
                if (frame.empty() || rule.lengthKnownAt > 0) return Gathered::Closed;
                return Gathered::Frame;
            case Got::Failed:
                return Gathered::Failed;
        }
    }
}

Gathered Receiver::gather_reply(const Framing& framing, std::span<const std::uint8_t> request,
                                const ReceiveWait& wait, Bytes& reply,
                                const std::function<void(const std::string&, const Bytes&)>& passedOver) {
    const FrameRule rule = reply_rule(framing);
    for (;;) {
        const Gathered got = gather(rule, wait, reply);
        if (got != Gathered::Frame || !framing.foreign) return got;
        const auto note = framing.foreign(request, reply);
        if (!note) return got;
        passedOver(*note, reply);
        if (Clock::now() >= wait.until) {
            reply.clear();
            return Gathered::Nothing;
        }
    }
}

void Receiver::drain(std::chrono::milliseconds quiet, SteadyTime until) {
    Bytes sink;
    for (;;) {
        const auto now = Clock::now();
        if (now >= until) return;
        sink.clear();
        if (take(sink, kReadChunkBytes, std::min(until, now + quiet)) != Got::Data) return;
    }
}

Bytes Receiver::discard_until(SteadyTime until) {
    Bytes dropped, sink;
    while (Clock::now() < until) {
        sink.clear();
        const Got got = take(sink, kReadChunkBytes, until);
        if (got == Got::Data) {
            const std::size_t take = std::min(kMaxReplyBytes - dropped.size(), sink.size());
            dropped.insert(dropped.end(), sink.begin(),
                           sink.begin() + static_cast<std::ptrdiff_t>(take));
            continue;
        }
        if (got != Got::Quiet) break;  // closed or failed: the exchange finds that out itself
    }
    return dropped;
}

IoError gather_error(Gathered gathered, const ByteSource& source) {
    switch (gathered) {
        case Gathered::Closed:
            return IoError::custom(kConnectionClosedText, IoError::Kind::ConnectionClosed);
        case Gathered::Failed:
            return source.failure();
        case Gathered::Frame:
        case Gathered::Nothing:
        case Gathered::Stalled:
            break;
    }
    return IoError::custom("timed out", IoError::Kind::TimedOut);
}

Result<std::optional<Bytes>, IoError> read_serial_frame(SerialPort& port, FrameLength complete) {
    // A port that refuses the time-out keeps the one it has; the read below
    // still ends, so this is not worth failing the frame for.
    (void)port.set_timeout(kSerialPortTimeout);
    SerialSource source(port);
    Receiver receiver(source);
    const FrameRule rule{complete, 0, true, true, kMaxSerialFrame};
    Bytes frame;
    switch (receiver.gather(rule, {Clock::now() + kSerialQuietReturn}, frame)) {
        case Gathered::Frame:
            return std::optional(std::move(frame));
        case Gathered::Failed:
            return fail(source.failure());
        case Gathered::Nothing:
        case Gathered::Stalled:
        case Gathered::Closed:
            break;
    }
    return std::optional<Bytes>();
}

}  // namespace ostrada
