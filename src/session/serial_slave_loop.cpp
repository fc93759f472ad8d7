#include "session/serial_slave_loop.h"

#include <thread>

#include "core/hex.h"
#include "session/events.h"
#include "session/session_error.h"
#include "session/worker_thread.h"

namespace ostrada {

void run_serial_slave_loop(SerialPort& port, const std::atomic<bool>& stop, AppHandle& app,
                           std::string_view session_id, const Framing& framing,
                           const SerialServe& serve) {
    // A removed adapter fails every read until it is back (if ever): the
    // operator hears of it once when the failures begin and once when reads
    // work again, not once per retry.
    bool failing = false;
    while (!stop.load()) {
        auto frame = read_serial_frame(port, framing.request);
        if (!frame) {
            if (!failing) {
                failing = true;
                emit_comm_log(app, session_id,
                              CommLog::error(
                                  io_error_to_session_error(std::move(frame).error()).display()));
            }
            std::this_thread::sleep_for(kSerialReadErrorPause);
            continue;
        }
        if (failing) {
            failing = false;
            emit_comm_log(app, session_id, CommLog::info(std::string(kSerialReadRecoveredText)));
        }
        if (!*frame) continue;  // the line stayed quiet
        const auto& bytes = **frame;
        emit_comm_log(app, session_id, CommLog::rx(bytes));
        auto reply = serve(bytes);
        if (!reply) continue;
        if (!port.write_all(*reply)) continue;
        (void)port.flush();
        emit_comm_log(app, session_id, CommLog::tx(*reply));
    }
}

}  // namespace ostrada
