/*
 * Serves simulated Modbus requests from the memory through handle_slave_pdu, in two framings. The
 * RTU slave hands serve_rtu_frame, a line splitter and a frame checker to the shared serial slave
 * loop. That loop takes care of timing and logging the received bytes. A TCP connection runs
 * serve_mbap_connection, which repeats serve_mbap_turn until the stop flag is set or a turn stalls
 * or ends. Each turn gathers one MBAP frame, checks and logs it, serves it and sends the reply,
 * and its result tells the loop whether the byte stream is still in step.
 */
#include "protocols/modbus/slave.h"

#include "wire/modbus/codec.h"
#include "wire/modbus/reply.h"
#include "protocols/modbus/request_handler.h"
#include "session/events.h"
#include "wire/framing.h"
#include "session/serial_slave_loop.h"
#include "transport/serial_port.h"

namespace ostrada {

namespace {

void log_error(AppHandle& app, std::string_view session_id, std::string message) {
    emit_comm_log(app, session_id, CommLog::error(std::move(message)));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> serve_rtu_frame(std::span<const std::uint8_t> frame,
                                                         std::uint8_t unit_id,
                                                         ModbusSimMemory& memory, AppHandle& app,
                                                         std::string_view session_id) {
    auto checked = check_rtu_frame(frame);
    if (!checked) {
        log_error(app, session_id, "프레임 오류: " + modbus_error_text(checked.error()));
        return std::nullopt;
    }
    const std::uint8_t unit = checked->unit_id;
    // Requests for another unit are dropped without any log entry.
    if (unit != unit_id && unit != kModbusBroadcastUnit) return std::nullopt;
    auto reply = handle_slave_pdu(memory, checked->pdu, app, session_id);
    // The broadcast's writes have already been applied by handle_slave_pdu; only the reply is held
    // back.
    if (unit == kModbusBroadcastUnit) return std::nullopt;  // broadcast: served, never answered
    return rtu_frame(unit, reply);
}

void run_rtu_slave(SerialPort port, std::shared_ptr<ModbusSimMemory> memory, StopFlag stop,
                   std::uint8_t unit_id, std::string session_id, std::shared_ptr<AppHandle> app) {
    run_serial_slave_loop(
        port, *stop, *app, session_id, kRtuFraming,
        [&](std::span<const std::uint8_t> frame) {
            return serve_rtu_frame(frame, unit_id, *memory, *app, session_id);
        },
        &rtu_line_split,
        [](std::span<const std::uint8_t> frame) -> std::optional<std::string> {
            // Returns the error text for a bad frame and nothing for a good one.
            auto checked = check_rtu_frame(frame);
            if (checked) return std::nullopt;
            return "프레임 오류: " + modbus_error_text(checked.error());
        });
}

std::optional<std::vector<std::uint8_t>> serve_mbap_frame(std::span<const std::uint8_t> frame,
                                                          ModbusSimMemory& memory, AppHandle& app,
                                                          std::string_view session_id) {
    auto checked = check_mbap_frame(frame);
    if (!checked) {
        log_error(app, session_id, modbus_error_text(checked.error()));
        return std::nullopt;
    }
    auto reply_pdu = handle_slave_pdu(memory, checked->pdu, app, session_id);
    // The reply repeats the request's transaction id and unit id. Unlike RTU, every unit id is
    // served.
    return mbap_frame(checked->transaction_id, checked->unit_id, reply_pdu);
}

MbapTurn serve_mbap_turn(Receiver& receiver, const ReceiveWait& wait, ModbusSimMemory& memory,
                         AppHandle& app, std::string_view session_id, SkipLog& refused) {
    // The rule is built once for all threads. The frame buffer is per thread, so each connection
    // thread keeps its own buffer from turn to turn.
    static const FrameRule rule = request_rule(kMbapFraming);
    thread_local Bytes frame;
    switch (receiver.gather(rule, wait, frame)) {
        case Gathered::Frame:
            break;
        case Gathered::Nothing:
            return MbapTurn::Quiet;
        case Gathered::Stalled:
            return MbapTurn::Stalled;
        case Gathered::Closed:
        case Gathered::Failed:
            return MbapTurn::Ended;
    }
    // A frame exactly the size of the length prefix means the length field announced no body, so
    // the connection ends.
    if (frame.size() == kMbapLengthPrefixSize) return MbapTurn::Ended;  // a length field of 0
    // Every gathered frame, good or bad, ticks the skip log.
    refused.tick(app, session_id);
    if (auto checked = check_mbap_frame(frame); !checked) {
        // A stream of garbage reads as frames of up to 64 KiB each.
        std::string why = modbus_error_text(checked.error());
        // When the skip log does not admit the frame, nothing of it is logged, but it is still
        // counted as Served.
        if (refused.admit(app, session_id, CommDirection::Error, why, frame.size())) {
            emit_comm_log(app, session_id, CommLog::rx_head(frame));
            log_error(app, session_id, std::move(why));
        }
        return MbapTurn::Served;
    }
    emit_comm_log(app, session_id, CommLog::rx(frame));
    auto reply = serve_mbap_frame(frame, memory, app, session_id);
    if (!reply) return MbapTurn::Served;
    std::size_t taken = 0;
    // On failure, `taken` tells how many reply bytes were accepted before the send stopped.
    if (!receiver.source().send(*reply, taken)) {
        // Nothing went out: the connection can go on. Part of the frame went
        // out: the stream is no longer framed.
        return taken == 0 ? MbapTurn::Served : MbapTurn::Ended;
    }
    // The "tx" entry is written only after the whole reply was sent.
    emit_comm_log(app, session_id, CommLog::tx(*reply));
    return MbapTurn::Served;
}

void serve_mbap_connection(Receiver& receiver, std::chrono::milliseconds quiet,
                           ModbusSimMemory& memory, const std::atomic<bool>& stop, AppHandle& app,
                           std::string_view session_id, SkipLog& refused,
                           std::chrono::milliseconds frameTime,
                           const std::function<void()>& served) {
    while (!stop.load()) {
        // Each turn gets a fresh deadline `quiet` from now, so a Quiet turn returns in time for
        // the stop flag to be checked.
        ReceiveWait wait{std::chrono::steady_clock::now() + quiet, quiet};
        wait.frameTime = frameTime;
        const MbapTurn turn = serve_mbap_turn(receiver, wait, memory, app, session_id, refused);
        // Only Served turns call `served`; a Quiet turn simply loops again.
        if (turn == MbapTurn::Served && served) served();
        // After a stalled request the next byte could not be told from a new
        // request's first.
        if (turn == MbapTurn::Stalled || turn == MbapTurn::Ended) return;
    }
}

}  // namespace ostrada
