#include "protocols/modbus/slave.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/hex.h"
#include "protocols/modbus/codec.h"
#include "protocols/modbus/reply.h"
#include "session/events.h"
#include "session/framing.h"
#include "session/serial_slave_loop.h"
#include "session/worker_thread.h"
#include "transport/serial_port.h"
#include "transport/tcp_listener.h"

namespace ostrada {

namespace {

constexpr auto kAcceptIdleSleep = std::chrono::milliseconds(50);
constexpr auto kAcceptErrorSleep = std::chrono::milliseconds(100);
constexpr std::size_t kReceiveChunk = 4096;

void log_frame(AppHandle& app, std::string_view session_id, CommDirection d,
               std::span<const std::uint8_t> frame) {
    emit_comm_log(app, session_id, d, to_hex(frame), std::nullopt, std::nullopt);
}

void log_error(AppHandle& app, std::string_view session_id, std::string message) {
    emit_comm_log(app, session_id, CommDirection::Error, std::nullopt, std::move(message),
                  std::nullopt);
}

// Lowers the count without going below 0; the count after this change.
std::uint32_t lower_count(std::atomic<std::uint32_t>& counter) {
    std::uint32_t c = counter.load();
    while (c > 0 && !counter.compare_exchange_weak(c, c - 1)) {
    }
    return c > 0 ? c - 1 : 0;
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

class SocketConnection final : public MbapConnection {
  public:
    explicit SocketConnection(const Socket& s) : socket_(s) {}

    Received receive(std::span<std::uint8_t> buffer, std::size_t& got) override {
        for (;;) {
            auto n = socket_receive(socket_, buffer);
            if (n) {
                got = *n;
                return *n == 0 ? Received::Closed : Received::Data;
            }
            switch (n.error().kind) {
                case IoError::Kind::Interrupted:
                    continue;
                case IoError::Kind::WouldBlock:
                case IoError::Kind::TimedOut:
                    return Received::TimedOut;
                case IoError::Kind::ConnectionClosed:
                    return Received::Closed;
                default:
                    return Received::Failed;
            }
        }
    }

    Sent send(std::span<const std::uint8_t> frame) override {
        std::size_t sent = 0;
        while (sent < frame.size()) {
            auto n = socket_send(socket_, frame.subspan(sent));
            if (!n && n.error().kind == IoError::Kind::Interrupted) continue;
            if (!n || *n == 0) return sent == 0 ? Sent::Dropped : Sent::Broken;
            sent += *n;
        }
        return Sent::All;
    }

  private:
    const Socket& socket_;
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
        r = reader.read_exact(frame.data() + 1, kMbapHeaderSize - 1);
        if (r == R::TimedOut) continue;
        if (r != R::Data) return;
        const std::size_t length = *mbap_length(frame) - kMbapLengthPrefixSize;
        if (length == 0) return;
        if (length > 1) {
            frame.resize(kMbapLengthPrefixSize + length);
            r = reader.read_exact(frame.data() + kMbapHeaderSize, length - 1u);
            if (r == R::TimedOut) continue;
            if (r != R::Data) return;
        }
        log_frame(app, session_id, CommDirection::Rx, frame);

        auto checked = check_mbap_frame(frame);
        if (!checked) {
            log_error(app, session_id, modbus_error_text(checked.error()));
            continue;
        }
        auto reply_pdu = handle_slave_pdu(memory, checked->pdu, app, session_id);
        auto reply = mbap_frame(checked->transaction_id, checked->unit_id, reply_pdu);
        auto sent = connection.send(reply);
        if (sent == MbapConnection::Sent::Broken) return;
        if (sent == MbapConnection::Sent::Dropped) continue;
        log_frame(app, session_id, CommDirection::Tx, reply);
    }
}

void run_tcp_client(Socket connection, std::shared_ptr<ModbusSimMemory> memory, StopFlag stop,
                    ClientCounter counter, std::string session_id, std::shared_ptr<AppHandle> app) {
    (void)set_receive_timeout(connection, kClientReceiveTimeoutMs);
    (void)set_send_timeout(connection, kClientSendTimeoutMs);
    {
        SocketConnection stream(connection);
        serve_mbap_connection(stream, *memory, *stop, *app, session_id);
    }
    connection.close();
    const std::uint32_t count = lower_count(*counter);
    emit_connection_state(*app, session_id, ConnectionState::Listening, "클라이언트 종료", count);
}

void run_tcp_accept(Socket listener, std::shared_ptr<ModbusSimMemory> memory, StopFlag stop,
                    std::uint8_t /*unit_id: every unit id is served*/, std::string session_id,
                    std::shared_ptr<AppHandle> app) {
    (void)set_socket_nonblocking(listener, true);
    auto counter = std::make_shared<std::atomic<std::uint32_t>>(0);
    while (!stop->load()) {
        auto accepted = accept_connection(listener);
        if (!accepted) {
            const bool idle = accepted.error().kind == IoError::Kind::WouldBlock;
            std::this_thread::sleep_for(idle ? kAcceptIdleSleep : kAcceptErrorSleep);
            continue;
        }
        if (counter->load() >= kMaxTcpClients) continue;  // closed here, never counted

        const std::uint32_t count = counter->fetch_add(1) + 1;
        emit_connection_state(*app, session_id, ConnectionState::Listening,
                              "클라이언트 접속: " + socket_address_text(accepted->peer), count);
        auto thread = start_worker_thread(
            [conn = std::move(accepted->socket), memory, stop, counter, session_id, app]() mutable {
                run_tcp_client(std::move(conn), memory, stop, counter, session_id, app);
            });
        if (thread) {
            thread->detach();
            continue;
        }
        // The body, and with it the connection, is gone: undo the count.
        emit_connection_state(*app, session_id, ConnectionState::Listening, "클라이언트 종료",
                              lower_count(*counter));
    }
}

}  // namespace ostrada
