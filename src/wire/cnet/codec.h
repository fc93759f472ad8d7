#pragma once
// Byte layouts of LS Cnet frames: the master's six requests, the slave's four
// replies, the block check character and the field readers. Pure functions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/cnet/error.h"
#include "core/result.h"

namespace ostrada {

inline constexpr std::uint8_t kCnetEnq = 0x05;
inline constexpr std::uint8_t kCnetEot = 0x04;
inline constexpr std::uint8_t kCnetAck = 0x06;
inline constexpr std::uint8_t kCnetNak = 0x15;
inline constexpr std::uint8_t kCnetEtx = 0x03;

// A command letter in lower case asks for a BCC after the terminator.
inline constexpr std::uint8_t kCnetBccLetterBit = 0x20;
// The two characters of the BCC.
inline constexpr std::size_t kCnetBccSize = 2;
// The largest value a two-character count field holds; the master refuses
// to frame more (block counts, name lengths, data counts).
inline constexpr std::size_t kCnetMaxCountField = 0xFF;
// The width of a NAK's error code.
inline constexpr std::size_t kCnetNakCodeSize = 4;

// Upper-case hexadecimal, at least two characters, no upper clamp (256 -> "100").
std::string cnet_count_field(std::size_t value);
// The two BCC characters: the byte sum modulo 256 of everything given.
std::string cnet_bcc(std::span<const std::uint8_t> bytes);

// Two characters read as an unsigned hexadecimal number: digits 0-9, A-F,
// a-f, or '+' and one digit ("+A" is 10). Nothing for anything else.
std::optional<std::uint8_t> parse_hex_pair(std::uint8_t first, std::uint8_t second);

// Master requests: ENQ, station, letter (lower case with BCC), body, EOT,
// BCC. Device names and data texts are trimmed and upper-cased. A count
// field that would need more than two characters is refused with the text
// that the request command shows inside its invalid-request error.
using CnetFrameResult = Result<std::vector<std::uint8_t>, std::string>;
CnetFrameResult build_rss_request(std::uint8_t station, const std::vector<std::string>& devices,
                                  bool bcc);
CnetFrameResult build_rsb_request(std::uint8_t station, std::string_view device,
                                  std::uint16_t count, bool bcc);
CnetFrameResult build_wss_request(std::uint8_t station, const std::vector<std::string>& devices,
                                  const std::vector<std::string>& values, bool bcc);
CnetFrameResult build_wsb_request(std::uint8_t station, std::string_view device,
                                  std::uint16_t count, const std::vector<std::string>& values,
                                  bool bcc);
CnetFrameResult build_monitor_register(std::uint8_t station, std::uint8_t reg_no, bool block_mode,
                                       const std::vector<std::string>& devices,
                                       std::string_view device, std::uint16_t count, bool bcc);
std::vector<std::uint8_t> build_monitor_execute(std::uint8_t station, std::uint8_t reg_no,
                                                bool bcc);

// Slave replies: ACK or NAK, station, letter, content, ETX, BCC.
std::vector<std::uint8_t> build_rss_reply(std::uint8_t station, bool bcc,
                                          const std::vector<std::vector<std::uint8_t>>& blocks);
std::vector<std::uint8_t> build_rsb_reply(std::uint8_t station, bool bcc,
                                          std::span<const std::uint8_t> data);
std::vector<std::uint8_t> build_write_ack(std::uint8_t station, bool bcc, bool block_mode);
// NAK, station, the request's letter as received, the request's command type
// or monitor register number (`field`, as received; empty for a frame that
// ends before it), the code padded on the left with '0' to four characters.
std::vector<std::uint8_t> build_nak_reply(std::uint8_t station, std::uint8_t command,
                                          std::string_view field, bool bcc,
                                          std::string_view code);

// The data text of a write: trimmed, even length, pairs read by parse_hex_pair.
std::optional<std::vector<std::uint8_t>> decode_hex_text(std::string_view text);

// A request body (the bytes between ENQ and EOT) and a read position.
struct CnetCursor {
    std::span<const std::uint8_t> body;
    std::size_t pos = 0;
    std::size_t left() const { return body.size() - pos; }
};
// The next two characters as a hexadecimal number 0 to 255.
Result<std::uint8_t, CnetError> read_hex_field(CnetCursor& cursor);
// The next n bytes as text (invalid UTF-8 replaced by U+FFFD).
Result<std::string, CnetError> take_field(CnetCursor& cursor, std::size_t n);

// How many bytes a Cnet reply has: through its first ETX, and the two BCC
// characters after it when the BCC is on; nothing while no ETX has come.
std::optional<std::size_t> cnet_reply_length(std::span<const std::uint8_t> gathered, bool bcc);

// How many bytes a Cnet request has: through its first EOT, and the two BCC
// characters after it when its command letter (the byte after ENQ and the two
// station characters) is lower case; nothing while no EOT has come.
std::optional<std::size_t> cnet_request_length(std::span<const std::uint8_t> gathered);

}  // namespace ostrada
