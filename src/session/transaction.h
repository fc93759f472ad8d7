#pragma once
// The master transaction runner: one request written to a session's transport
// and its reply gathered, with time-out, retries and comm-log entries. The
// runner never judges a reply's content; the request bodies do.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "wire/framing.h"
#include "session/session.h"
#include "session/session_error.h"

namespace ostrada {

struct ExchangeRequest {
    std::shared_ptr<AppHandle> app;
    std::string sessionId;
    std::vector<std::uint8_t> frame;
    std::string frameHex;
    Millis timeout{0};
    std::shared_ptr<Transport> transport;
    std::uint32_t retries = 0;
    // How the reply is framed: its length rule, on TCP whether it is read by
    // its length field (MBAP) or gathered until the deadline (RTU framing),
    // how a reply to another request is told, and what follows a time-out.
    const Framing* framing = &kRtuFraming;
    // Whether the request body's checks will refuse this reply. A refused
    // reply may be the front of something longer, or another's answer, so
    // the line is let fall quiet before the session's next request; its
    // "rx" entry shows at most its first bytes. Nothing: every reply passes.
    std::function<bool(std::span<const std::uint8_t>)> refuses;
};

struct ExchangeReply {
    std::vector<std::uint8_t> bytes;
    double elapsedMs = 0;  // the final attempt only
};

using ExchangeResult = SessionResult<ExchangeReply>;

// Queues the exchange on its session's transport and calls `done` exactly
// once with its result, or with Other when it ended abnormally. The
// exchanges of one session wait in its queue, holding no thread, and run one
// at a time on the runtime's blocking pool; those of different sessions run
// in parallel. A closed session's exchanges end with the close's error.
void transact(ExchangeRequest request, std::function<void(ExchangeResult)> done);

// Blocking: the whole transaction under the transport's lock. An exchange
// that finds the channel gone (the peer closed it, the port vanished) makes
// no further attempt and closes the session through the transport's onLost.
ExchangeResult exchange(const ExchangeRequest& request);

// Closes a session's exchanges: those waiting end at once with `why`, the one
// under way at its next wait (it logs `why` as its "error"), and no later one
// starts. The transport's onLost is not called after this.
void close_exchanges(Transport& transport, const SessionError& why);

// What a request that its session's close ended is answered with.
inline constexpr const char* kRequestCancelledText = "세션 연결이 끊겨 요청이 취소되었습니다";

// What counts as a quiet line after a time-out on a framing that waits for
// one (Cnet): the next attempt first drops what arrives until nothing has
// come for this long, so that a late reply is not taken for its own.
inline constexpr std::chrono::milliseconds kLateReplyQuiet = kSerialPortTimeout;

// On a line a reply has the time-out to begin and, from its first byte, the
// time-out again (at least this long) to end, so that a reply begun just
// before the deadline is still gathered whole while a line that never falls
// quiet ends the attempt at about its time-out. Over TCP the deadline ends
// every attempt.
inline constexpr std::chrono::milliseconds kSerialReplyLeastTime{250};

}  // namespace ostrada
