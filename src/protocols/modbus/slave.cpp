#include "protocols/modbus/slave.h"

#include <algorithm>
#include <cstring>

#include "core/hex.h"
#include "protocols/modbus/codec.h"
#include "protocols/modbus/reply.h"
#include "protocols/modbus/request_handler.h"
#include "session/events.h"
#include "session/framing.h"
#include "session/serial_slave_loop.h"
#include "transport/serial_port.h"

namespace ostrada {

namespace {

constexpr std::size_t kReceiveChunk = 4096;

void log_error(AppHandle& app, std::string_view session_id, std::string message) {
    emit_comm_log(app, session_id, CommLog::error(std::move(message)));
}

// Reads exact byte counts out of a connection with a little buffering, so
// that a request usually costs one receive call rather than three.
class FrameReader {
  public:
    explicit FrameReader(MbapConnection& c) : connection_(c), buffer_(kReceiveChunk) {}

    MbapConnection::Received read_exact(std::uint8_t* out, std::size_t n) {
        while (n > 0) {
            if (pos_ == len_) {
                std::size_t got = 0;
                auto r = connection_.receive(buffer_, got);
                if (r != MbapConnection::Received::Data) return r;
                if (got == 0) return MbapConnection::Received::Closed;
                pos_ = 0;
                len_ = got;
            }
            std::size_t take = std::min(n, len_ - pos_);
            std::memcpy(out, buffer_.data() + pos_, take);
            pos_ += take;
            out += take;
            n -= take;
        }
        return MbapConnection::Received::Data;
    }

  private:
    MbapConnection& connection_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0, len_ = 0;
};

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
    if (unit != unit_id && unit != 0) return std::nullopt;
    auto reply = handle_slave_pdu(memory, checked->pdu, app, session_id);
    if (unit == 0) return std::nullopt;  // broadcast: served, never answered
    return rtu_frame(unit, reply);
}

void run_rtu_slave(SerialPort port, std::shared_ptr<ModbusSimMemory> memory, StopFlag stop,
                   std::uint8_t unit_id, std::string session_id, std::shared_ptr<AppHandle> app) {
    run_serial_slave_loop(port, *stop, *app, session_id, kRtuFraming,
                          [&](std::span<const std::uint8_t> frame) {
                              return serve_rtu_frame(frame, unit_id, *memory, *app, session_id);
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
    return mbap_frame(checked->transaction_id, checked->unit_id, reply_pdu);
}

void serve_mbap_connection(MbapConnection& connection, ModbusSimMemory& memory,
                           const std::atomic<bool>& stop, AppHandle& app,
                           std::string_view session_id) {
    using R = MbapConnection::Received;
    FrameReader reader(connection);
    std::vector<std::uint8_t> frame;
    frame.reserve(kMbapHeaderSize + 260);
    while (!stop.load()) {
        frame.resize(kMbapHeaderSize);
        auto r = reader.read_exact(frame.data(), 1);
        if (r == R::TimedOut) continue;
        if (r != R::Data) return;
        // From here on a time-out leaves part of a frame read: what follows
        // could not be told apart from a new header, so the connection ends.
        r = reader.read_exact(frame.data() + 1, kMbapHeaderSize - 1);
        if (r != R::Data) return;
        const std::size_t length = *mbap_length(frame) - kMbapLengthPrefixSize;
        if (length == 0) return;
        if (length > 1) {
            frame.resize(kMbapLengthPrefixSize + length);
            r = reader.read_exact(frame.data() + kMbapHeaderSize, length - 1u);
            if (r != R::Data) return;
        }
        emit_comm_log(app, session_id, CommLog::rx(frame));
        auto reply = serve_mbap_frame(frame, memory, app, session_id);
        if (!reply) continue;
        auto sent = connection.send(*reply);
        if (sent == MbapConnection::Sent::Broken) return;
        if (sent == MbapConnection::Sent::Dropped) continue;
        emit_comm_log(app, session_id, CommLog::tx(*reply));
    }
}

}  // namespace ostrada
