#pragma once
// The Cnet slave simulator's thread: requests from the serial line served
// from the session's area memory.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "wire/cnet/slave_request.h"
#include "protocols/cnet/area_memory.h"

namespace ostrada {

class SerialPort;

// A continuous block of more data bytes than 60 words hold is refused.
inline constexpr std::uint64_t kCnetBlockByteLimit = 120;

// `use_bcc` plays no part: each reply carries a BCC exactly when its
// request's letter was lower case.
void run_cnet_slave(SerialPort port, std::shared_ptr<CnetAreaMemory> memory,
                    std::shared_ptr<std::atomic<bool>> stop, std::uint8_t station, bool use_bcc,
                    std::string session_id, std::shared_ptr<AppHandle> app);

// The reply to a parsed request for this station. Takes the memory's lock
// for the whole request and emits one sim-activity per stored word after
// releasing it (none when the request ends in a NAK).
std::vector<std::uint8_t> serve_cnet_request(const CnetSlaveRequest& request, std::uint8_t station,
                                             CnetAreaMemory& memory, AppHandle& app,
                                             std::string_view session_id);

// One received frame after its "rx" entry. Another station's request, and a
// frame without ENQ, EOT, a station or a letter, get no reply; a frame that
// cannot be read to its end logs its "error" entry and is answered with a
// NAK, as is every request to this station that cannot be served.
std::optional<std::vector<std::uint8_t>> serve_cnet_frame(std::span<const std::uint8_t> frame,
                                                          std::uint8_t station,
                                                          CnetAreaMemory& memory, AppHandle& app,
                                                          std::string_view session_id);

}  // namespace ostrada
