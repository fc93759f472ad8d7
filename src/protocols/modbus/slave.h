#pragma once
// The Modbus simulators' request loops: the RTU slave thread on a serial
// line, and the MBAP framing of one TCP client connection (its threads are in
// protocols/modbus/tcp_server.h).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "protocols/modbus/sim_memory.h"
#include "transport/framing.h"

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

// The byte stream of one client connection, so that the MBAP framing can be
// served from a socket or from a test's bytes alike.
class MbapConnection : public ByteSource {
  public:
    enum class Sent { All, Dropped, Broken };
    // Dropped: nothing went out and the connection can go on. Broken: part
    // of the frame went out, so the stream is no longer framed.
    virtual Sent send(std::span<const std::uint8_t> frame) = 0;
};

// The request loop of one client connection, until the stop flag is set or
// the connection ends (closed, failed, a length field of 0, or a time-out in
// the middle of a frame).
void serve_mbap_connection(MbapConnection& connection, ModbusSimMemory& memory,
                           const std::atomic<bool>& stop, AppHandle& app,
                           std::string_view session_id);

}  // namespace ostrada
