#include "session/serial_slave_loop.h"

#include <algorithm>
#include <thread>

#include "core/hex.h"
#include "session/events.h"
#include "session/session_error.h"
#include "session/worker_thread.h"
#include "transport/receive.h"

namespace ostrada {

void run_serial_slave_loop(SerialPort& port, const std::atomic<bool>& stop, AppHandle& app,
                           std::string_view session_id, const Framing& framing,
                           const SerialServe& serve, FrameLength split,
                           const SerialRefuse& refuse) {
    // A removed adapter fails every read until it is back (if ever): the
    // operator hears of it once when the failures begin and once when reads
    // work again, not once per retry.
    bool failing = false;
    SerialSource source(port);
    Receiver receiver(source, /*readAhead=*/split != nullptr);
    FrameRule rule = request_rule(framing);
    // Bytes beyond a whole frame are the next frame's beginning, kept for it.
    if (split) rule.exact = false;
    SkipLog refused;
    Bytes frame;
    while (!stop.load()) {
        // A port that refuses the time-out keeps the one it has; the gather
        // still ends, so this is not worth failing the turn for.
        (void)port.set_timeout(kSerialPortTimeout);
        ReceiveWait wait{std::chrono::steady_clock::now() + kSerialQuietReturn};
        wait.frameTime = kSerialRequestFrameTime;
        const Gathered got = receiver.gather(rule, wait, frame);
        refused.tick(app, session_id);
        if (got == Gathered::Failed) {
            if (!failing) {
                failing = true;
                emit_comm_log(app, session_id,
                              CommLog::error(io_error_to_session_error(source.failure()).display()));
            }
            std::this_thread::sleep_for(kSerialReadErrorPause);
            continue;
        }
        if (failing) {
            failing = false;
            emit_comm_log(app, session_id, CommLog::info(std::string(kSerialReadRecoveredText)));
        }
        if (got != Gathered::Frame) continue;  // the line stayed quiet
        std::span<const std::uint8_t> rest(frame);
        while (!rest.empty()) {
            std::size_t n = rest.size();
            if (split) n = std::clamp<std::size_t>(split(rest).value_or(rest.size()), 1, rest.size());
            const auto one = rest.first(n);
            rest = rest.subspan(n);
            if (refuse) {
                if (auto why = refuse(one)) {
                    if (refused.admit(app, session_id, CommDirection::Error, *why, one.size())) {
                        emit_comm_log(app, session_id, CommLog::rx_head(one));
                        emit_comm_log(app, session_id, CommLog::error(std::move(*why)));
                    }
                    continue;
                }
            }
            emit_comm_log(app, session_id, CommLog::rx(one));
            auto reply = serve(one);
            if (!reply) continue;
            // A flush that fails after the whole reply was written is not a lost reply.
            std::size_t taken = 0;
            (void)source.send(*reply, taken);
            if (taken != reply->size()) continue;
            emit_comm_log(app, session_id, CommLog::tx(*reply));
        }
    }
    refused.flush(app, session_id);
}

}  // namespace ostrada
