#pragma once
// What a Cnet master request asks for, the frame it sends, and the decoding
// of the reply. Pure functions: the request command does the session lookup,
// the exchange and the logging.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/cnet/codec.h"
#include "wire/cnet/error.h"
#include "core/result.h"

namespace ostrada {

enum class CnetCommand { Rss, Rsb, Wss, Wsb, MonitorRegister, MonitorExecute };
enum class RegisterMode { Rss, Rsb };

// The argument record of `cnet_request` (JSON keys as member names).
struct CnetRequest {
    std::uint8_t stationNo = 0;
    CnetCommand command = CnetCommand::Rss;
    std::optional<std::vector<std::string>> devices;
    std::optional<std::string> device;
    std::optional<std::uint16_t> count;
    std::optional<std::vector<std::string>> values;
    std::optional<std::uint8_t> regNo;
    std::optional<RegisterMode> registerMode;  // absent means Rss
    bool operator==(const CnetRequest&) const = default;
};

// The request frame with the session's BCC setting, or the reason it cannot
// be sent (the text that goes inside the invalid-request error).
CnetFrameResult cnet_request_frame(const CnetRequest& request, bool use_bcc);

// The operator's text for a NAK code; a code outside the table (or not four
// characters long) gets "알 수 없는 오류 (코드 {})".
std::string nak_code_text(std::string_view code);
// The "error" log entry of a NAK reply: "NAK {code}: {text}".
std::string cnet_nak_message(std::string_view code);

// The blocks of a read reply's body (the bytes between the letter and the
// ETX), each block's characters exactly as received.
Result<std::vector<std::string>, CnetError> parse_cnet_read_body(
    std::span<const std::uint8_t> body);

// A decoded reply: read data (null when there is no block) or a NAK code.
struct CnetReply {
    std::optional<std::vector<std::string>> values;
    std::optional<std::string> nakCode;
    bool operator==(const CnetReply&) const = default;
};

// What a reply must repeat of its request, and the size of what a read reads.
struct CnetExpectedReply {
    std::uint8_t station = 0;
    std::uint8_t command = 'R';  // upper case: R, W, X or Y
    // "SS" or "SB" of a read or write; the register number of a monitor.
    std::string type = "SS";
    bool bcc = false;
    // A read's data bytes per block, in request order; nothing for a block
    // whose device has no size we know (the device's own NAK tells why).
    std::vector<std::optional<std::size_t>> blockBytes;
};

// Built from the request as `cnet_request_frame` frames it.
CnetExpectedReply cnet_expected_reply(const CnetRequest& request, bool use_bcc);

// A reply that does not answer the request (another station, letter, type,
// register number, block count, or data length than the devices' sizes), a
// BCC that does not match or is missing, and a NAK that is neither the full
// layout (letter, type or register number, code) nor the short one (letter,
// code) are errors. The NAK's code is the four characters before its ETX.
Result<CnetReply, CnetError> decode_cnet_reply(std::span<const std::uint8_t> reply,
                                               const CnetExpectedReply& expected);

}  // namespace ostrada
