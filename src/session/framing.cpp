#include "session/framing.h"

#include <algorithm>

#include "protocols/cnet/codec.h"
#include "protocols/modbus/codec.h"

namespace ostrada {

namespace {

std::optional<std::size_t> cnet_reply_plain(std::span<const std::uint8_t> gathered) {
    return cnet_reply_length(gathered, false);
}

std::optional<std::size_t> cnet_reply_bcc(std::span<const std::uint8_t> gathered) {
    return cnet_reply_length(gathered, true);
}

constexpr std::size_t kRtuHeader = 1;   // unit id
constexpr std::size_t kCnetHeader = 3;  // ENQ, ACK or NAK, and two station characters

}  // namespace

std::optional<std::size_t> rtu_request_end(std::span<const std::uint8_t> gathered) {
    const auto length = rtu_request_length(gathered);
    if (!length || gathered.size() < *length) return std::nullopt;
    const auto frame = gathered.first(*length);
    const std::uint16_t received =
        static_cast<std::uint16_t>(frame[*length - 2] | frame[*length - 1] << 8);
    if (modbus_crc16(frame.first(*length - 2)) != received) return std::nullopt;
    return length;
}

std::optional<std::size_t> cnet_request_end(std::span<const std::uint8_t> gathered) {
    if (gathered.empty() || gathered[0] != kCnetEnq) return std::nullopt;
    const auto length = cnet_request_length(gathered);
    if (!length || gathered.size() < *length) return std::nullopt;
    const auto eot = static_cast<std::size_t>(
        std::find(gathered.begin(), gathered.end(), kCnetEot) - gathered.begin());
    if (*length > eot + 1) {
        // The BCC is not checked when a request is served; it is checked here
        // only to tell a whole request from one that is still arriving or is
        // noise, which silence then ends as before.
        const std::string bcc = cnet_bcc(gathered.first(eot + 1));
        if (gathered[eot + 1] != static_cast<std::uint8_t>(bcc[0]) ||
            gathered[eot + 2] != static_cast<std::uint8_t>(bcc[1]))
            return std::nullopt;
    }
    return length;
}

const Framing kRtuFraming{kRtuHeader, 0, 0, &rtu_reply_length, &rtu_request_end, true};
const Framing kMbapFraming{kMbapHeaderSize,   kMbapLengthPrefixSize, kMbapTransactionIdSize,
                           &mbap_length,      &mbap_length,          false};
const Framing kRtuOverTcpFraming{kRtuHeader, 0, 0, &rtu_reply_length, &rtu_request_end, false};
const Framing kCnetFraming{kCnetHeader, 0, 0, &cnet_reply_plain, &cnet_request_end, true};
const Framing kCnetBccFraming{kCnetHeader, 0, 0, &cnet_reply_bcc, &cnet_request_end, true};

}  // namespace ostrada
