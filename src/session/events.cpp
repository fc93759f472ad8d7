#include "session/events.h"

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/hex.h"

namespace ostrada {

using ojson = nlohmann::ordered_json;

std::string_view to_string(CommDirection d) {
    switch (d) {
        case CommDirection::Tx: return "tx";
        case CommDirection::Rx: return "rx";
        case CommDirection::Error: return "error";
        case CommDirection::Info: return "info";
    }
    return "info";
}

std::string_view to_string(ConnectionState s) {
    switch (s) {
        case ConnectionState::Disconnected: return "disconnected";
        case ConnectionState::Connecting: return "connecting";
        case ConnectionState::Connected: return "connected";
        case ConnectionState::Listening: return "listening";
    }
    return "disconnected";
}

namespace {

template <class T>
ojson opt(const std::optional<T>& v) {
    return v ? ojson(*v) : ojson(nullptr);
}

// Texts from the system or a peer are not always valid UTF-8: replace rather
// than throw, so that building a payload never fails.
std::string dump(const ojson& j) { return j.dump(-1, ' ', false, ojson::error_handler_t::replace); }

}  // namespace

std::string to_json(const CommLogEvent& e) {
    ojson j;
    j["sessionId"] = e.sessionId;
    j["direction"] = to_string(e.direction);
    j["hex"] = opt(e.hex);
    j["message"] = opt(e.message);
    j["timestampMs"] = e.timestampMs;
    if (e.elapsedMs && std::isfinite(*e.elapsedMs)) {
        j["elapsedMs"] = *e.elapsedMs;
    } else {
        j["elapsedMs"] = nullptr;
    }
    return dump(j);
}

std::string to_json(const ConnectionStateEvent& e) {
    ojson j;
    j["sessionId"] = e.sessionId;
    j["state"] = to_string(e.state);
    j["detail"] = opt(e.detail);
    j["clientCount"] = opt(e.clientCount);
    return dump(j);
}

std::string to_json(const SimActivityEvent& e) {
    ojson j;
    j["sessionId"] = e.sessionId;
    j["space"] = e.space;
    j["address"] = e.address;
    j["value"] = e.value;
    return dump(j);
}

std::int64_t timestamp_ms_now() {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    return duration_cast<milliseconds>(since).count();
}

CommLog::CommLog(CommDirection d, std::span<const std::uint8_t> frame)
    : CommLog(d, to_hex(frame), std::nullopt) {}

CommLogEvent CommLog::event(std::string session_id, std::int64_t timestamp_ms) && {
    return {std::move(session_id), direction_, std::move(hex_), std::move(message_), timestamp_ms,
            elapsed_};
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
