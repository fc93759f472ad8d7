#pragma once
// The framings of the master and slave sessions, each described once: the
// header in front of the PDU, how a reply's and a request's length is known,
// and whether silence ends a frame whose length is not known.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "transport/framing.h"

namespace ostrada {

// A whole Modbus RTU request, once its length is known from the function code
// (and the byte count of FC 15 and 16), all of it is there and its CRC
// matches. Anything else is left to silence.
std::optional<std::size_t> rtu_request_end(std::span<const std::uint8_t> gathered);
// One frame of what a Modbus RTU line carries when several units share it:
// a request to any unit, or a unit's reply to the master. The frame is whole
// at the request's length when its CRC matches there; otherwise at the
// reply's length (function code and byte count) when its CRC matches there,
// once a request that the bytes might still be has been ruled out. Nothing
// while neither is known, which silence then ends.
std::optional<std::size_t> rtu_line_frame_end(std::span<const std::uint8_t> gathered);
// Where the first frame of bytes that silence ended lies when they hold
// more than one: the request's length, else the reply's, with a matching
// CRC. Nothing: they are one frame.
std::optional<std::size_t> rtu_line_split(std::span<const std::uint8_t> gathered);
// A whole Cnet request: ENQ first, through its first EOT, and when its command
// letter is lower case the two BCC characters after it, matching.
std::optional<std::size_t> cnet_request_end(std::span<const std::uint8_t> gathered);

// Modbus RTU on a serial line.
extern const Framing kRtuFraming;
// Modbus TCP with the MBAP header: the length field tells all.
extern const Framing kMbapFraming;
// RTU framing carried over a TCP connection: no silence to go by, so a reply
// of unknown length ends at the deadline.
extern const Framing kRtuOverTcpFraming;
// LS Cnet on a serial line, replies without and with a BCC after the ETX.
extern const Framing kCnetFraming;
extern const Framing kCnetBccFraming;

}  // namespace ostrada
