#pragma once
// How frames end, as data: one description per framing (Modbus RTU on a line,
// MBAP, RTU framing carried over TCP, Cnet with or without BCC). Frames are
// gathered by these descriptions in transport/receive.h.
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

#include "transport/byte_source.h"

namespace ostrada {

// The whole frame's length judged from the bytes gathered so far, or nothing
// while it is not known (or, for some frames, never).
using FrameLength = std::optional<std::size_t> (*)(std::span<const std::uint8_t>);

// A whole reply whose own fields show that it answers another request than
// `request` (another transaction id, another unit): the words the log passes
// it over with, before its bytes. Nothing when the reply may be the
// request's answer.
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
// A server's receives, which keep what is beyond a frame for the next one:
// room for several requests sent back to back.
inline constexpr std::size_t kStreamChunkBytes = 4096;

}  // namespace ostrada
