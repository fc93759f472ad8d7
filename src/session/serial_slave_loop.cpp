#include "session/serial_slave_loop.h"

#include <thread>

#include "core/hex.h"
#include "session/events.h"
#include "session/worker_thread.h"

namespace ostrada {

void run_serial_slave_loop(SerialPort& port, const std::atomic<bool>& stop, AppHandle& app,
                           std::string_view session_id, const SerialServe& serve) {
    while (!stop.load()) {
        auto frame = read_serial_frame(port);
        if (!frame) {
            std::this_thread::sleep_for(kSerialReadErrorPause);
            continue;
        }
        if (!*frame) continue;  // the line stayed quiet
        const auto& bytes = **frame;
        emit_comm_log(app, session_id, CommDirection::Rx, to_hex(bytes), std::nullopt,
                      std::nullopt);
        auto reply = serve(bytes);
        if (!reply) continue;
        if (!port.write_all(*reply)) continue;
        (void)port.flush();
        emit_comm_log(app, session_id, CommDirection::Tx, to_hex(*reply), std::nullopt,
                      std::nullopt);
    }
}

}  // namespace ostrada
