#pragma once
// The three events through which the back end speaks first: comm-log,
// connection-state and sim-activity. Payload keys are written in a fixed order.
#include <chrono>
#include <cstddef>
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
    // A received frame that was refused or skipped: at most its first
    // kSkipHeadBytes bytes, and when it is longer its length in the message.
    static CommLog rx_head(std::span<const std::uint8_t> frame);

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

// Refused or skipped bytes (garbage on a line, replies to other requests)
// can come by the megabyte: an entry about them shows at most this many of
// their first bytes and says how many there were.
inline constexpr std::size_t kSkipHeadBytes = 256;
// The hex of the first kSkipHeadBytes bytes, followed by "… (N바이트)" when
// there were more.
std::string hex_head(std::span<const std::uint8_t> bytes);

// Runs of refused or skipped bytes of one reader (a slave's loop, one
// exchange), logged so that a flood costs a few lines a second: the first
// kSkipRunsPerSecond runs of each second are logged in full by their
// reader, the rest are only counted, and the count is logged as one line
// ("<the second's first run> 외 N건 (M바이트)") once the second is over or
// the reader ends.
class SkipLog {
  public:
    static constexpr int kSkipRunsPerSecond = 5;

    // Whether the reader logs this run itself now; otherwise it is counted.
    // `label` says what the run was, without its bytes.
    bool admit(AppHandle& app, std::string_view session_id, CommDirection direction,
               std::string label, std::size_t bytes);
    // The count, when the second of the runs counted is over.
    void tick(AppHandle& app, std::string_view session_id);
    // The count now.
    void flush(AppHandle& app, std::string_view session_id);

  private:
    std::chrono::steady_clock::time_point windowStart_{};
    bool open_ = false;
    int shown_ = 0;
    std::string firstLabel_;
    CommDirection direction_ = CommDirection::Info;
    std::uint64_t counted_ = 0;
    std::uint64_t countedBytes_ = 0;
};

// Stamped with the time of the call.
void emit_comm_log(AppHandle& app, std::string_view session_id, CommLog entry);
void emit_connection_state(AppHandle& app, std::string_view session_id, ConnectionState state,
                           std::optional<std::string> detail,
                           std::optional<std::uint32_t> client_count);
void emit_sim_activity(AppHandle& app, std::string_view session_id, std::string_view space,
                       std::uint32_t address, std::int64_t value);

}  // namespace ostrada
