#pragma once
// The three events through which the back end speaks first: comm-log,
// connection-state and sim-activity. Payload keys are written in a fixed order.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/app_handle.h"

namespace ostrada {

enum class CommDirection { Tx, Rx, Error, Info };
enum class ConnectionState { Disconnected, Connecting, Connected, Listening };

std::string_view to_string(CommDirection d);
std::string_view to_string(ConnectionState s);

inline constexpr std::string_view kCommLogEvent = "comm-log";
inline constexpr std::string_view kConnectionStateEvent = "connection-state";
inline constexpr std::string_view kSimActivityEvent = "sim-activity";

struct CommLogEvent {
    std::string sessionId;
    CommDirection direction;
    std::optional<std::string> hex;
    std::optional<std::string> message;
    std::int64_t timestampMs;
    std::optional<double> elapsedMs;  // written as null when absent or not finite
};

struct ConnectionStateEvent {
    std::string sessionId;
    ConnectionState state;
    std::optional<std::string> detail;
    std::optional<std::uint32_t> clientCount;
};

struct SimActivityEvent {
    std::string sessionId;
    std::string space;
    std::uint32_t address;
    std::int64_t value;
};

// JSON text of each payload, keys in their fixed order.
std::string to_json(const CommLogEvent& e);
std::string to_json(const ConnectionStateEvent& e);
std::string to_json(const SimActivityEvent& e);

// Milliseconds since 1970-01-01 UTC on the wall clock, 0 before that instant.
std::int64_t timestamp_ms_now();

// One comm-log entry, built by what it is, its optional part named:
//   emit_comm_log(app, id, CommLog::rx(frame).elapsed(ms));
//   emit_comm_log(app, id, CommLog::error(e.display()));
// Frames are logged by their bytes (or their hex text), notices by their text.
class CommLog {
  public:
    static CommLog tx(std::span<const std::uint8_t> frame) { return {CommDirection::Tx, frame}; }
    static CommLog tx(std::string hex) { return {CommDirection::Tx, std::move(hex), std::nullopt}; }
    static CommLog rx(std::span<const std::uint8_t> frame) { return {CommDirection::Rx, frame}; }
    static CommLog rx(std::string hex) { return {CommDirection::Rx, std::move(hex), std::nullopt}; }
    static CommLog error(std::string message) {
        return {CommDirection::Error, std::nullopt, std::move(message)};
    }
    static CommLog info(std::string message) {
        return {CommDirection::Info, std::nullopt, std::move(message)};
    }

    // How long the answer took, for a master's received frame.
    CommLog&& elapsed(double ms) && {
        elapsed_ = ms;
        return std::move(*this);
    }

    CommLogEvent event(std::string session_id, std::int64_t timestamp_ms) &&;

  private:
    CommLog(CommDirection d, std::span<const std::uint8_t> frame);
    CommLog(CommDirection d, std::optional<std::string> hex, std::optional<std::string> message)
        : direction_(d), hex_(std::move(hex)), message_(std::move(message)) {}

    CommDirection direction_;
    std::optional<std::string> hex_;
    std::optional<std::string> message_;
    std::optional<double> elapsed_;
};

// Stamped with the time of the call.
void emit_comm_log(AppHandle& app, std::string_view session_id, CommLog entry);
void emit_connection_state(AppHandle& app, std::string_view session_id, ConnectionState state,
                           std::optional<std::string> detail,
                           std::optional<std::uint32_t> client_count);
void emit_sim_activity(AppHandle& app, std::string_view session_id, std::string_view space,
                       std::uint32_t address, std::int64_t value);

}  // namespace ostrada
