#pragma once
// The turn loop of the serial simulators (Modbus RTU slave, Cnet slave): read a
// request frame, log it, let the protocol serve it, send and log the reply.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "transport/receive.h"
#include "transport/serial_port.h"

namespace ostrada {

// The protocol's answer to one received frame; nothing when no reply goes out.
using SerialServe =
    std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t>)>;

// Why a received frame fails the protocol's checks (the text of its "error"
// entry), or nothing for a frame that the protocol serves.
using SerialRefuse =
    std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;

// A request frame must be whole this long after its first byte: a line that
// keeps talking (or trickling) has its frame ended there, so that every turn
// ends and the stop flag is seen. The longest Modbus RTU request (256 bytes)
// takes about 1.1 s at 2400 baud.
inline constexpr std::chrono::milliseconds kSerialRequestFrameTime{2000};

// The comm-log text once reads of a failing port work again.
inline constexpr std::string_view kSerialReadRecoveredText = "시리얼 포트 읽기가 복구되었습니다";

// Runs until `stop` is set; each turn is bounded by one gather of the receive
// machine (at most kSerialQuietReturn and one slice on a quiet line, at most
// kSerialRequestFrameTime once a frame began). A request ends as soon as it
// is whole and sound by the framing's request rule, otherwise by silence. A
// frame that `refuse` refuses is logged as its "rx" entry (at most its first
// kSkipHeadBytes bytes) and its "error" entry, a few a second, the rest
// counted (SkipLog); it is not served. The first read error of a run logs
// one "error" entry with the system's text and the first good read after it
// one "info" entry; reads in between pause briefly. A reply that cannot be
// written is dropped without an entry; a flush error is ignored.
//
// With `split`, the line may carry several frames close together (other
// units' requests and replies): bytes beyond a whole frame are kept for the
// next, and bytes that silence ended are cut into frames by `split`, each
// logged and served on its own.
void run_serial_slave_loop(SerialPort& port, const std::atomic<bool>& stop, AppHandle& app,
                           std::string_view session_id, const Framing& framing,
                           const SerialServe& serve, FrameLength split = nullptr,
                           const SerialRefuse& refuse = {});

}  // namespace ostrada
