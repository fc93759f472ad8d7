#include "wire/framing.h"

#include <algorithm>

#include "core/hex.h"
#include "wire/cnet/codec.h"
#include "wire/modbus/codec.h"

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

bool crc_matches(std::span<const std::uint8_t> frame) {
    if (frame.size() <= kRtuOverhead) return false;
    const std::size_t n = frame.size();
    return modbus_crc16(frame.first(n - 2)) ==
           static_cast<std::uint16_t>(frame[n - 2] | frame[n - 1] << 8);
}

// The id a reply repeats from its request: MBAP's transaction id. Gateways
// rewrite the unit id, so it is not compared.
std::optional<std::string> mbap_foreign_reply(std::span<const std::uint8_t> request,
                                              std::span<const std::uint8_t> reply) {
    const auto ours = request.first(std::min(request.size(), kMbapTransactionIdSize));
    if (reply.size() >= ours.size() && std::equal(ours.begin(), ours.end(), reply.begin()))
        return std::nullopt;
    return "다른 요청의 늦은 응답을 건너뜁니다 (트랜잭션 ID " +
           to_hex(reply.first(std::min(reply.size(), ours.size()))) + ", 기다리는 ID " +
           to_hex(ours) + ")";
}

// Several slaves share a line: a sound frame of another unit is theirs.
// A broadcast gets no reply from anyone, so nothing is told apart for it;
// a frame that fails its CRC is left for the reply checks to refuse, as its
// unit id may be the broken byte.
std::optional<std::string> rtu_foreign_reply(std::span<const std::uint8_t> request,
                                             std::span<const std::uint8_t> reply) {
    if (request.empty() || request[0] == kModbusBroadcastUnit || !crc_matches(reply) ||
        reply[0] == request[0])
        return std::nullopt;
    return "다른 Unit ID의 응답을 건너뜁니다 (Unit ID " + to_hex(reply.first(1)) +
           ", 기다리는 Unit ID " + to_hex(request.first(1)) + ")";
}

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

namespace {

// The first frame's end where its CRC matches, a request's length first.
std::optional<std::size_t> rtu_sound_request(std::span<const std::uint8_t> gathered) {
    const auto length = rtu_request_length(gathered);
    if (length && gathered.size() >= *length && crc_matches(gathered.first(*length)))
        return length;
    return std::nullopt;
}
std::optional<std::size_t> rtu_sound_reply(std::span<const std::uint8_t> gathered) {
    const auto length = rtu_reply_length(gathered);
    if (length && gathered.size() >= *length && crc_matches(gathered.first(*length)))
        return length;
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> rtu_line_frame_end(std::span<const std::uint8_t> gathered) {
    if (auto request = rtu_sound_request(gathered)) return request;
    const auto reply = rtu_sound_reply(gathered);
    if (!reply) return std::nullopt;
    // The bytes may still be a longer request whose CRC is not there yet
    // (an FC 16 request is longer than the 8 bytes of an FC 16 reply); a
    // reply's CRC matching a request's first bytes is chance, so the
    // request's own CRC decides once it can.
    const auto request = rtu_request_length(gathered);
    if (request && gathered.size() < *request) return std::nullopt;
    return reply;
}

std::optional<std::size_t> rtu_line_split(std::span<const std::uint8_t> gathered) {
    if (auto request = rtu_sound_request(gathered)) return request;
    return rtu_sound_reply(gathered);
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

// A slave on a line hears the other units' requests and their replies too.
const Framing kRtuFraming{kRtuHeader,         0, &rtu_foreign_reply, AfterTimeout::WholeTimeout,
                          &rtu_reply_length, &rtu_line_frame_end, true};
const Framing kMbapFraming{kMbapHeaderSize, kMbapLengthPrefixSize, &mbap_foreign_reply,
                           AfterTimeout::Nothing, &mbap_length, &mbap_length, false};
const Framing kRtuOverTcpFraming{kRtuHeader,        0, &rtu_foreign_reply, AfterTimeout::WholeTimeout,
                                 &rtu_reply_length, &rtu_request_end, false};
const Framing kCnetFraming{kCnetHeader,       0, nullptr, AfterTimeout::QuietLine,
                           &cnet_reply_plain, &cnet_request_end, true};
const Framing kCnetBccFraming{kCnetHeader,     0, nullptr, AfterTimeout::QuietLine,
                              &cnet_reply_bcc, &cnet_request_end, true};

}  // namespace ostrada
