#pragma once
// The Modbus simulators' request loops: the RTU slave thread on a serial
// line, and the MBAP framing of one TCP client connection (its threads are in
// protocols/modbus/tcp_server.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "protocols/modbus/sim_memory.h"
#include "session/events.h"
#include "transport/receive.h"

namespace ostrada {

class SerialPort;

using StopFlag = std::shared_ptr<std::atomic<bool>>;

void run_rtu_slave(SerialPort port, std::shared_ptr<ModbusSimMemory> memory, StopFlag stop,
                   std::uint8_t unit_id, std::string session_id, std::shared_ptr<AppHandle> app);

// One RTU request frame as the slave judges it, after its "rx" entry: a bad
// frame logs its "error" entry, another unit id is dropped, a broadcast is
// served without a reply. The reply frame to send, if any.
std::optional<std::vector<std::uint8_t>> serve_rtu_frame(std::span<const std::uint8_t> frame,
                                                         std::uint8_t unit_id,
                                                         ModbusSimMemory& memory, AppHandle& app,
                                                         std::string_view session_id);

// One whole MBAP request frame (header and body) as the server judges it,
// after its "rx" entry: a frame that fails the check logs its "error" entry
// and gets no reply. The reply frame to send, if any.
std::optional<std::vector<std::uint8_t>> serve_mbap_frame(std::span<const std::uint8_t> frame,
                                                          ModbusSimMemory& memory, AppHandle& app,
                                                          std::string_view session_id);

// One turn of a client connection's request loop: a request gathered by the
// MBAP framing (its first byte waited for until `wait.until`), logged, served
// and its reply sent.
enum class MbapTurn {
    Served,   // a request was judged (and answered, when it had an answer)
    Quiet,    // no byte of a request came: the stream is still in step
    Stalled,  // part of a request came and then nothing; its bytes are kept
    Ended,    // closed, failed, a length field of 0, or a reply sent in part
};
// A frame that fails its check is logged through `refused` (its "rx" entry
// with at most its first bytes, and its "error" entry) and not answered.
MbapTurn serve_mbap_turn(Receiver& receiver, const ReceiveWait& wait, ModbusSimMemory& memory,
                         AppHandle& app, std::string_view session_id, SkipLog& refused);

// The request loop of one client connection, until the stop flag is set or
// the connection ends (an ended turn, or a request that stalls for `quiet`,
// or is not whole `frameTime` after its first byte). Each turn waits at most
// `quiet` for a first byte before it looks at the flag; `served` is called
// after every request judged.
void serve_mbap_connection(Receiver& receiver, std::chrono::milliseconds quiet,
                           ModbusSimMemory& memory, const std::atomic<bool>& stop, AppHandle& app,
                           std::string_view session_id, SkipLog& refused,
                           std::chrono::milliseconds frameTime,
                           const std::function<void()>& served = {});

}  // namespace ostrada
