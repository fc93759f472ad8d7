#pragma once
// How frames end, as data: one description per framing (Modbus RTU on a line,
// MBAP, RTU framing carried over TCP, Cnet with or without BCC), and the
// gathering of frames by those descriptions from serial ports and sockets.
//
// The transport knows nothing of any protocol: the length rules come from the
// protocols' codecs, and wire/framing.h puts the descriptions together.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "transport/io_error.h"
#include "transport/serial_port.h"
#include "transport/tcp.h"

namespace ostrada {

// The whole frame's length judged from the bytes gathered so far, or nothing
// while it is not known (or, for some frames, never).
using FrameLength = std::optional<std::size_t> (*)(std::span<const std::uint8_t>);

// A whole reply whose own fields show that it answers another request than
// `request` (another transaction id, another unit): the words the log passes
// it over with. Nothing when the reply may be the request's answer.
using ForeignReply = std::optional<std::string> (*)(std::span<const std::uint8_t> request,
                                                    std::span<const std::uint8_t> reply);

// What an exchange does about the late reply of an attempt that timed out,
// on a framing that cannot tell that reply from its own answer.
enum class AfterTimeout {
    Nothing,    // replies carry an id: a late one is passed over when it comes
    QuietLine,  // the next attempt first waits for the line to fall quiet
    // The next exchange with a different request first waits until one
    // whole time-out has passed since the failure, dropping what comes; a
    // retry of the same request does not wait, as a late answer to it is
    // still its answer.
    WholeTimeout,
};

struct Framing {
    std::size_t header;         // bytes before the PDU (Cnet: before the command letter)
    std::size_t lengthKnownAt;  // bytes after which a reply's length is always known (0: not always)
    ForeignReply foreign;       // nullptr: no reply can be told to be another's
    AfterTimeout afterTimeout;
    FrameLength reply;          // a reply's whole length, once known
    // A request's whole length, once all of it is there and sound by its own
    // check (CRC, BCC); nothing for a request that is short, unknown or
    // unsound, which then ends as silence ends it.
    FrameLength request;
    bool endsBySilence;  // a frame of unknown length ends when the line falls quiet
};

using Bytes = std::vector<std::uint8_t>;
using SteadyTime = std::chrono::steady_clock::time_point;

// --- serial --------------------------------------------------------------

// One frame read off a line. It ends at the first read after its first byte
// that brings nothing within the port's time-out (silence), or at
// kMaxSerialFrame; with `complete`, also as soon as the frame gathered is
// exactly as long as `complete` says: a sound request is handed over the
// moment its last byte is in. Bytes beyond that length in the same read mean
// the line carries more than one frame, so the frame then ends by silence,
// as it would without the rule. Nothing when no byte came for
// kSerialQuietReturn.
Result<std::optional<Bytes>, IoError> read_serial_frame(SerialPort& port,
                                                        FrameLength complete = nullptr);

// A master's reply: reads in time-out slices until the reply is as long as
// `length` says (cut to it), the line falls silent after a first byte, or the
// deadline passes with nothing (TimedOut). Once a byte has come the deadline
// is no longer looked at.
Result<Bytes, IoError> read_serial_reply(SerialPort& port, FrameLength length,
                                         SteadyTime deadline);

// Reads and drops what arrives until one read brings nothing (the line is
// quiet for the port's time-out) or `until` passes.
Status<IoError> drain_serial(SerialPort& port, SteadyTime until);
// Reads and drops what arrives until `until` passes, however busy or quiet
// the line is; returns what it dropped (its first kMaxReplyBytes).
Result<Bytes, IoError> discard_serial_until(SerialPort& port, SteadyTime until);

// --- TCP -----------------------------------------------------------------

// The message of a receive that found the connection closed by its peer.
inline constexpr const char* kConnectionClosedText = "연결이 닫혔습니다";

// Fills `buffer` exactly: a closed peer is ConnectionClosed with
// kConnectionClosedText, a receive that waited out the socket's time-out is
// TimedOut.
Status<IoError> socket_read_exact(const Socket& socket, std::span<std::uint8_t> buffer);

// A frame whose length `length` can tell once `prefix` bytes are in: reads
// the prefix, then the rest, each receive waiting at most the socket's
// receive time-out.
Result<Bytes, IoError> socket_read_by_length(const Socket& socket, FrameLength length,
                                             std::size_t prefix);

// A reply without a length field of its own (RTU framing over TCP): receives
// until `length` says it is complete (cut to it), the peer closes (what has
// come, or ConnectionClosed when nothing has), or the deadline passes (what
// has come, or TimedOut).
Result<Bytes, IoError> socket_read_until(const Socket& socket, FrameLength length,
                                         SteadyTime deadline);

// A stream that frames are gathered from: a socket's receives, or a test's
// or a fuzzer's bytes.
class ByteSource {
  public:
    enum class Received { Data, TimedOut, Closed, Failed };
    virtual ~ByteSource() = default;
    // One receive into `buffer`; `got` > 0 with Data.
    virtual Received receive(std::span<std::uint8_t> buffer, std::size_t& got) = 0;
};

// Frames that say their own length (`length` tells it once `prefix` bytes
// are in), gathered one after another out of a stream. It receives in large
// chunks and keeps what is beyond the frame for the next one, so that a
// request usually costs one receive call, not one per field.
class StreamFrameReader {
  public:
    enum class Outcome {
        Frame,  // `frame` holds one whole frame (just the prefix when the length says less)
        Idle,   // a time-out before any byte of a frame: the stream is still in step
        Ended,  // closed, failed, or a time-out after part of a frame had come,
                // after which the next byte could not be told from a new frame's first
    };
    StreamFrameReader(ByteSource& source, FrameLength length, std::size_t prefix);
    Outcome next(Bytes& frame);

  private:
    // Fills frame[from, to) from the buffer and the stream.
    ByteSource::Received fill(Bytes& frame, std::size_t from, std::size_t to);

    ByteSource& source_;
    FrameLength length_;
    std::size_t prefix_;
    Bytes buffer_;
    std::size_t pos_ = 0, len_ = 0;
};

// Drops whatever has already arrived, without waiting.
void socket_discard_received(const Socket& socket);
// Drops what arrives until nothing has come for `quiet`, or `until` passes.
void socket_drain(const Socket& socket, std::chrono::milliseconds quiet, SteadyTime until);
// Drops what arrives until `until` passes or the connection ends; returns
// what it dropped (its first kMaxReplyBytes).
Bytes socket_discard_until(const Socket& socket, SteadyTime until);
// Waits until a byte can be received or the connection has ended (true), or
// `until` passes (false).
bool socket_wait_readable(const Socket& socket, SteadyTime until);

// The bound on a frame gathered without a length field (RTU over TCP, a
// master's serial reply). It is above the longest reply either protocol can
// express in its own fields: a Modbus RTU reply is at most 260 bytes, and an
// LS Cnet read of 255 blocks of 255 bytes each is 130,571 bytes with its BCC
// (an MBAP reply is bounded at 65,541 bytes by its length field anyway). A
// peer that sends without end has its first kMaxReplyBytes handed over as the
// reply, which the request body's checks then refuse; the read always ends.
inline constexpr std::size_t kMaxReplyBytes = 128 * 1024;

// Each receive takes at most this much from a socket (as a serial read does).
inline constexpr std::size_t kReadChunkBytes = 512;
// A StreamFrameReader's receives: room for several requests sent back to back.
inline constexpr std::size_t kStreamChunkBytes = 4096;

}  // namespace ostrada
