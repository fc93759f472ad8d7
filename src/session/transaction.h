#pragma once
// The master transaction runner: one request written to a session's transport
// and its reply gathered, with time-out, retries and comm-log entries. The
// runner never judges a reply's content; the request bodies do.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "session/session.h"
#include "session/session_error.h"

namespace ostrada {

// When a serial reply is complete. Over TCP with RTU framing the Modbus RTU
// rule applies whatever the request says.
enum class ReplyRule { CnetEtx = 0, CnetEtxBcc = 1, ModbusRtu = 2 };

// A reply gathered by length rule or silence stops growing here. It is above
// the longest reply either protocol can express in its own fields: a Modbus
// RTU reply is at most 260 bytes, and an LS Cnet read of 255 blocks of 255
// bytes each is 130,571 bytes with its BCC (an MBAP reply is bounded at
// 65,541 bytes by its length field anyway). A peer that sends without end
// has its first kMaxReplyBytes handed over as the reply, which the request
// body's checks then refuse; the attempt always ends.
inline constexpr std::size_t kMaxReplyBytes = 128 * 1024;

// Each receive takes at most this much from a socket (as a serial read does).
inline constexpr std::size_t kReadChunkBytes = 512;

struct ExchangeRequest {
    std::shared_ptr<AppHandle> app;
    std::string sessionId;
    std::vector<std::uint8_t> frame;
    std::string frameHex;
    Millis timeout{0};
    std::shared_ptr<Transport> transport;
    std::uint32_t retries = 0;
    bool rtuOverTcp = false;  // a TCP reply by the Modbus RTU rule rather than as MBAP
    ReplyRule replyRule = ReplyRule::ModbusRtu;
};

struct ExchangeReply {
    std::vector<std::uint8_t> bytes;
    double elapsedMs = 0;  // the final attempt only
};

using ExchangeResult = SessionResult<ExchangeReply>;

// The reply length the rule expects from what has arrived so far, or nothing
// while it is not known (or, for function codes outside the rule, never).
std::optional<std::size_t> expected_reply_length(ReplyRule rule,
                                                 std::span<const std::uint8_t> gathered);

// Runs `exchange` on the runtime's blocking pool and calls `done` exactly once
// with its result, or with Other when the job ended abnormally.
void transact(ExchangeRequest request, std::function<void(ExchangeResult)> done);

// Blocking: the whole transaction under the transport's lock.
ExchangeResult exchange(const ExchangeRequest& request);

// Fills `buffer` with exactly its size in bytes, or fails: a closed peer is
// Io "연결이 닫혔습니다", a receive time-out is Timeout.
Status<SessionError> socket_read_exact(const Socket& socket, std::span<std::uint8_t> buffer);

inline constexpr const char* kConnectionClosedText = "연결이 닫혔습니다";

}  // namespace ostrada
