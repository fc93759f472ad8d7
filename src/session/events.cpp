/*
 * Turns session events (communication log entries, connection state changes, simulator activity)
 * into JSON text and passes each to the app's emit under its event name. A CommLog is built from a
 * frame or a text, then moved into a CommLogEvent that is stamped with the session id and the
 * wall-clock time. SkipLog caps the entries shown in each one-second window: admit lets the first
 * few through and counts the rest, and flush or tick sends one summary for the counted ones once
 * the window closes.
 */
#include "session/events.h"

#include <chrono>

#include "core/hex.h"
#include "json/write.h"

namespace ostrada {

std::string_view to_string(CommDirection d) {
    switch (d) {
        case CommDirection::Tx: return "tx";
        case CommDirection::Rx: return "rx";
        case CommDirection::Error: return "error";
        case CommDirection::Info: return "info";
    }
    // A value outside the listed enumerators falls back to "info" rather than leaving the function
    // without a return.
    return "info";
}

std::string_view to_string(ConnectionState s) {
    switch (s) {
        case ConnectionState::Disconnected: return "disconnected";
        case ConnectionState::Connecting: return "connecting";
        case ConnectionState::Connected: return "connected";
        case ConnectionState::Listening: return "listening";
    }
    // Same fallback here: an unlisted state is reported as "disconnected".
    return "disconnected";
}

// The payloads are written field by field, in their fixed order: one is
// made for every frame, and building a document first costs many times the
// writing.
std::string to_json(const CommLogEvent& e) {
    // The size passed on grows with the session id and with hex and message when they are present;
    // an absent one adds nothing.
    const std::size_t size = 96 + e.sessionId.size() + (e.hex ? e.hex->size() : 0) +
                             (e.message ? e.message->size() : 0);
    return json::ObjectText(size)
        .text("sessionId", e.sessionId)
        .text("direction", to_string(e.direction))
        .text_or_null("hex", e.hex)
        .text_or_null("message", e.message)
        .integer("timestampMs", e.timestampMs)
        .number("elapsedMs", e.elapsedMs)
        .done();
}

std::string to_json(const ConnectionStateEvent& e) {
    return json::ObjectText(64 + e.sessionId.size())
        .text("sessionId", e.sessionId)
        .text("state", to_string(e.state))
        .text_or_null("detail", e.detail)
        .integer("clientCount", e.clientCount)
        .done();
}

std::string to_json(const SimActivityEvent& e) {
    return json::ObjectText(64 + e.sessionId.size())
        .text("sessionId", e.sessionId)
        .text("space", e.space)
        .integer("address", e.address)
        .integer("value", e.value)
        .done();
}

std::int64_t timestamp_ms_now() {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    // A system clock set before the epoch gives 0 rather than a negative timestamp.
    if (since.count() < 0) return 0;
    return duration_cast<milliseconds>(since).count();
}

CommLog::CommLog(CommDirection d, std::span<const std::uint8_t> frame)
    : CommLog(d, to_hex(frame), std::nullopt) {}

// Callable only on an rvalue: hex and message are moved out, so the CommLog is spent afterwards.
CommLogEvent CommLog::event(std::string session_id, std::int64_t timestamp_ms) && {
    return {std::move(session_id), direction_, std::move(hex_), std::move(message_), timestamp_ms,
            elapsed_};
}

std::string hex_head(std::span<const std::uint8_t> bytes) {
    // A short span is shown whole; a longer one shows only its first kSkipHeadBytes bytes,
    // followed by its full length.
    if (bytes.size() <= kSkipHeadBytes) return to_hex(bytes);
    return to_hex(bytes.first(kSkipHeadBytes)) + "… (" + std::to_string(bytes.size()) + "바이트)";
}

CommLog CommLog::rx_head(std::span<const std::uint8_t> frame) {
    // An oversized frame keeps its Rx direction, but only its head goes into hex, and the message
    // gives the total length and the shown length.
    if (frame.size() <= kSkipHeadBytes) return rx(frame);
    return {CommDirection::Rx, to_hex(frame.first(kSkipHeadBytes)),
            std::to_string(frame.size()) + "바이트 중 앞 " + std::to_string(kSkipHeadBytes) +
                "바이트"};
}

bool SkipLog::admit(AppHandle& app, std::string_view session_id, CommDirection direction,
                    std::string label, std::size_t bytes) {
    const auto now = std::chrono::steady_clock::now();
    // A window a second old or more is closed first, emitting its summary, so this entry opens a
    // new window with its own label and direction.
    if (open_ && now - windowStart_ >= std::chrono::seconds(1)) flush(app, session_id);
    if (!open_) {
        open_ = true;
        windowStart_ = now;
        shown_ = 0;
        firstLabel_ = std::move(label);
        direction_ = direction;
    }
    // Within one window, the first kSkipRunsPerSecond calls return true; each later call only adds
    // to the count and byte total and returns false.
    if (shown_ < kSkipRunsPerSecond) {
        ++shown_;
        return true;
    }
    ++counted_;
    countedBytes_ += bytes;
    return false;
}

void SkipLog::tick(AppHandle& app, std::string_view session_id) {
    // Lets a caller that has no new entry still close an expired window, so its summary is not
    // held back until the next admit.
    if (open_ && std::chrono::steady_clock::now() - windowStart_ >= std::chrono::seconds(1))
        flush(app, session_id);
}

void SkipLog::flush(AppHandle& app, std::string_view session_id) {
    // The window closes even when nothing was counted, so the next admit starts a fresh one.
    open_ = false;
    if (counted_ == 0) return;
    std::string text = firstLabel_ + " 외 " + std::to_string(counted_) + "건 (" +
                       std::to_string(countedBytes_) + "바이트)";
    counted_ = countedBytes_ = 0;
    // The summary names the window's first label; an Error window is logged as an error, any other
    // direction as info.
    emit_comm_log(app, session_id,
                  direction_ == CommDirection::Error ? CommLog::error(std::move(text))
                                                     : CommLog::info(std::move(text)));
}

void emit_comm_log(AppHandle& app, std::string_view session_id, CommLog entry) {
    app.emit(kCommLogEvent,
             to_json(std::move(entry).event(std::string(session_id), timestamp_ms_now())));
}

void emit_connection_state(AppHandle& app, std::string_view session_id, ConnectionState state,
                           std::optional<std::string> detail,
                           std::optional<std::uint32_t> client_count) {
    ConnectionStateEvent e{std::string(session_id), state, std::move(detail), client_count};
    app.emit(kConnectionStateEvent, to_json(e));
}

void emit_sim_activity(AppHandle& app, std::string_view session_id, std::string_view space,
                       std::uint32_t address, std::int64_t value) {
    SimActivityEvent e{std::string(session_id), std::string(space), address, value};
    app.emit(kSimActivityEvent, to_json(e));
}

}  // namespace ostrada
