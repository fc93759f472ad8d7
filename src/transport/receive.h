#pragma once
// The receive machine: one frame gathered from a ByteSource by the rules of
// its Framing, for every reader of the back end (a master's replies over a
// serial line, MBAP and RTU framing over TCP; the serial slaves' requests;
// the TCP server's requests).
//
// A frame is gathered in steps: its first byte (waiting until the deadline),
// then the header that tells its length where the framing has one, then the
// body; silence ends a frame only where the framing says so. The waits that
// keep a late reply from passing for the next one's answer, and the check
// that passes over a reply to another request, are steps of it too.
#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "transport/byte_source.h"
#include "transport/framing.h"

namespace ostrada {

// How one kind of frame ends, taken from a Framing for a reply or a request.
struct FrameRule {
    FrameLength length;         // the frame's whole length once known; nullptr: never known
    std::size_t lengthKnownAt;  // > 0: a header of this many bytes tells the length
    bool endsBySilence;         // a frame of unknown length ends at the first quiet receive
    // A request is whole only when exactly as long as its length says (the
    // length comes from a sound check, CRC or BCC); bytes beyond it in the
    // same read mean the line carries more than one frame, which then ends
    // as silence ends it. A reply is cut to its length.
    bool exact;
    std::size_t maxBytes;  // a frame that reaches this bound ends there
};

FrameRule reply_rule(const Framing& framing);
FrameRule request_rule(const Framing& framing);

enum class Gathered {
    Frame,    // one frame
    Nothing,  // no byte came until the deadline
    Stalled,  // a frame with a length field stopped short; its bytes are kept for another gather
    Closed,   // the peer closed before a whole frame (of a framing that needs one)
    Failed,   // the source failed; its failure() says why
};

struct ReceiveWait {
    SteadyTime
        until;  // for the frame's first byte, and for the rest where the deadline ends a frame
    // After a byte: how long the next receive may wait on a framing that
    // ends by silence or has a length field (0 on a serial line: one slice
    // of the port's time-out is its silence).
    std::chrono::milliseconds gap{0};
    // However the peer goes on sending, a frame under way ends at `end`, and
    // at the latest `frameTime` after its first byte: a frame that has a
    // length field and is short of it then stalls, any other is handed over
    // as it stands, cut (Receiver::cut()).
    SteadyTime end = SteadyTime::max();
    std::chrono::steady_clock::duration frameTime = std::chrono::steady_clock::duration::max();
};

class Receiver {
  public:
    // With `readAhead`, receives take large chunks and keep what lies
    // beyond a frame for the next one, so that a stream of requests costs
    // one receive each, not one per field. Without it a framing with a
    // length field receives no byte beyond its frame.
    explicit Receiver(ByteSource& source, bool readAhead = false);

    Gathered gather(const FrameRule& rule, const ReceiveWait& wait, Bytes& frame);

    // A master's reply to `request`: frames whose fields show that they
    // answer another request (another MBAP transaction id, another unit on a
    // shared line) go to `passedOver` with the words to log and the frame,
    // and the wait for the own reply goes on until the deadline
    // (`wait.until`): a peer that keeps sending other replies does not keep
    // the wait going past it.
    Gathered gather_reply(const Framing& framing, std::span<const std::uint8_t> request,
                          const ReceiveWait& wait, Bytes& reply,
                          const std::function<void(const std::string&, const Bytes&)>& passedOver);

    // Drops what arrives until nothing has come for `quiet` (0 on a serial
    // line: one slice), or `until` passes.
    void drain(std::chrono::milliseconds quiet, SteadyTime until);
    // Drops what arrives until `until` passes or the source ends; returns
    // what it dropped (its first kMaxReplyBytes).
    Bytes discard_until(SteadyTime until);

    // The last frame handed over ended at a bound (its size or its time)
    // rather than by its own end, so the line may still carry the rest of it.
    bool cut() const { return cut_; }

    // Bytes received and not yet part of a frame.
    std::size_t pending() const { return pending_.size() - pendingPos_; }
    ByteSource& source() { return source_; }

  private:
    Got take(Bytes& into, std::size_t want, SteadyTime until);
    void keep(Bytes& frame, std::size_t from);

    ByteSource& source_;
    bool readAhead_;
    Bytes pending_;
    std::size_t pendingPos_ = 0;
    bool cut_ = false;
};

// The error a master's exchange reports for a gather that brought no frame.
IoError gather_error(Gathered gathered, const ByteSource& source);

// One frame read off a line by the serial slaves' rule: it ends at the first
// read after its first byte that brings nothing within the port's time-out
// (silence), or at kMaxSerialFrame; with `complete`, also as soon as the frame
// gathered is exactly as long as `complete` says. Nothing when no byte came
// for kSerialQuietReturn.
Result<std::optional<Bytes>, IoError> read_serial_frame(SerialPort& port,
                                                        FrameLength complete = nullptr);

}  // namespace ostrada
