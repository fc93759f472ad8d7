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
};

struct ExchangeReply {
    std::vector<std::uint8_t> bytes;
    double elapsedMs = 0;  // the final attempt only
};

using ExchangeResult = SessionResult<ExchangeReply>;

// Runs `exchange` on the runtime's blocking pool and calls `done` exactly once
// with its result, or with Other when the job ended abnormally.
void transact(ExchangeRequest request, std::function<void(ExchangeResult)> done);

// Blocking: the whole transaction under the transport's lock.
ExchangeResult exchange(const ExchangeRequest& request);

// What counts as a quiet line after a time-out on a framing that waits for
// one (Cnet): the next attempt first drops what arrives until nothing has
// come for this long, so that a late reply is not taken for its own.
inline constexpr std::chrono::milliseconds kLateReplyQuiet = kSerialPortTimeout;

}  // namespace ostrada
