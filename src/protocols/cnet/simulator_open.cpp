/*
 * Opens the Cnet slave simulator session. It opens the configured serial port, creates empty area
 * memory and a stop flag, and starts a worker thread that runs run_cnet_slave with them. The
 * returned CnetSimulator holds the same memory and stop flag as the thread, together with the
 * thread itself.
 */
#include "protocols/cnet/simulator_open.h"

#include <atomic>
#include <utility>

#include "protocols/cnet/slave.h"
#include "protocols/cnet/area_memory.h"
#include "session/session.h"
#include "session/worker_thread.h"
#include "transport/serial_port.h"

namespace ostrada {

SessionResult<OpenedSession> open_cnet_slave(const std::shared_ptr<AppHandle>& app,
                                             const std::string& session_id,
                                             const CnetSlave& config) {
    auto port = open_serial_port(config.serial);
    // A port that fails to open ends the call before any memory or thread exists.
    if (!port) return fail(serial_open_error(config.serial.port, port.error()));
    auto memory = std::make_shared<CnetAreaMemory>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // A refused thread drops the body, and the port with it.
    auto thread = start_worker_thread([port = std::move(port).value(), memory, stop,
                                       station = config.stationNo, bcc = config.useBcc, session_id,
                                       app]() mutable {
        run_cnet_slave(std::move(port), memory, stop, station, bcc, session_id, app);
    });
    if (!thread) return fail(worker_thread_refused());

    CnetSimulator sim{memory, {}, stop};
    sim.threads.push_back(std::move(*thread));
    return OpenedSession{
        make_session(std::move(sim)), ConnectionState::Connected,
        "Cnet 슬레이브 시뮬레이터 시작 (국번 " + std::to_string(config.stationNo) + ")",
        std::nullopt};
}

}  // namespace ostrada
