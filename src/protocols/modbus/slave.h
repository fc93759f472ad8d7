#pragma once
// The worker threads of the two Modbus simulators: the RTU slave on a serial
// line, and the TCP server's accept thread with one thread per client.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "session/modbus_sim_memory.h"
#include "transport/tcp.h"

namespace ostrada {

class SerialPort;

using StopFlag = std::shared_ptr<std::atomic<bool>>;
using ClientCounter = std::shared_ptr<std::atomic<std::uint32_t>>;

// Connections of one server session at a time. A connection beyond it is
// closed at once, before it is counted or announced.
inline constexpr std::uint32_t kMaxTcpClients = 64;

// How long a client thread waits in one receive; also how soon it notices the
// stop flag on a quiet connection.
inline constexpr int kClientReceiveTimeoutMs = 250;
// A peer that stops reading its replies must not hold its thread forever.
inline constexpr int kClientSendTimeoutMs = 1000;

void run_rtu_slave(SerialPort port, std::shared_ptr<ModbusSimMemory> memory, StopFlag stop,
                   std::uint8_t unit_id, std::string session_id, std::shared_ptr<AppHandle> app);

void run_tcp_accept(Socket listener, std::shared_ptr<ModbusSimMemory> memory, StopFlag stop,
                    std::uint8_t unit_id, std::string session_id, std::shared_ptr<AppHandle> app);

void run_tcp_client(Socket connection, std::shared_ptr<ModbusSimMemory> memory, StopFlag stop,
                    ClientCounter counter, std::string session_id, std::shared_ptr<AppHandle> app);

// One RTU request frame as the slave judges it, after its "rx" entry: a bad
// frame logs its "error" entry, another unit id is dropped, a broadcast is
// served without a reply. The reply frame to send, if any.
std::optional<std::vector<std::uint8_t>> serve_rtu_frame(std::span<const std::uint8_t> frame,
                                                         std::uint8_t unit_id,
                                                         ModbusSimMemory& memory, AppHandle& app,
                                                         std::string_view session_id);

// The byte stream of one client connection, so that the MBAP framing can be
// served from a socket or from a test's bytes alike.
class MbapConnection {
  public:
    enum class Received { Data, TimedOut, Closed, Failed };
    enum class Sent { All, Dropped, Broken };
    virtual ~MbapConnection() = default;
    // One receive into `buffer`; `got` > 0 with Data.
    virtual Received receive(std::span<std::uint8_t> buffer, std::size_t& got) = 0;
    // Dropped: nothing went out and the connection can go on. Broken: part
    // of the frame went out, so the stream is no longer framed.
    virtual Sent send(std::span<const std::uint8_t> frame) = 0;
};

// The request loop of one client connection, until the stop flag is set or
// the connection ends (closed, failed, or a length field of 0).
void serve_mbap_connection(MbapConnection& connection, ModbusSimMemory& memory,
                           const std::atomic<bool>& stop, AppHandle& app,
                           std::string_view session_id);

}  // namespace ostrada
