#include "protocols/modbus/tcp_server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <list>
#include <thread>
#include <utility>
#include <vector>

#include "core/hex.h"
#include "wire/modbus/codec.h"
#include "protocols/modbus/slave.h"
#include "session/events.h"
#include "session/worker_thread.h"
#include "transport/tcp_listener.h"
#include "transport/wakeup.h"

namespace ostrada {

namespace {

constexpr int kAcceptErrorPauseMs = 100;
// Only when the system gave no wakeup descriptor: how often the accept thread
// then looks at its stop request and its ended clients.
constexpr int kUnwokenPollMs = 50;

std::int64_t now_ticks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// One accepted connection and the thread that serves it. The accept thread
// owns the record: it alone closes the socket, and only after the thread has
// been joined, so that a shutdown from the accept thread never meets a
// descriptor number that has been reused.
struct Client {
    explicit Client(Socket s) : socket(std::move(s)) {}
    Socket socket;
    std::atomic<std::int64_t> lastHeard{now_ticks()};  // the peer's last byte
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::jthread thread;
};

class SocketConnection final : public MbapConnection {
  public:
    explicit SocketConnection(Client& c) : client_(c) {}

    Received receive(std::span<std::uint8_t> buffer, std::size_t& got) override {
        for (;;) {
            auto n = socket_receive(client_.socket, buffer);
            if (n) {
                got = *n;
                if (*n == 0) return Received::Closed;
                client_.lastHeard.store(now_ticks(), std::memory_order_relaxed);
                return Received::Data;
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
            auto n = socket_send(client_.socket, frame.subspan(sent));
            if (!n && n.error().kind == IoError::Kind::Interrupted) continue;
            if (!n || *n == 0) return sent == 0 ? Sent::Dropped : Sent::Broken;
            sent += *n;
        }
        return Sent::All;
    }

  private:
    Client& client_;
};

// A peer usually sends its first request right after its connect returns,
// so by the time the connection is accepted the request is often there. The
// accept thread answers such a whole first frame itself, so that the reply
// does not wait for a new thread to be scheduled; anything else (nothing yet,
// part of a frame, a length of 0) is left to the client thread.
void answer_waiting_request(Client& client, ModbusSimMemory& memory, AppHandle& app,
                            std::string_view session_id) {
    std::array<std::uint8_t, kMbapHeaderSize + 256> head{};
    auto seen = socket_peek(client.socket, head);
    if (!seen || *seen < kMbapHeaderSize) return;
    const auto whole = mbap_length(std::span(head).first(*seen));
    if (!whole || *whole <= kMbapLengthPrefixSize || *whole > *seen) return;
    const std::size_t total = *whole;

    std::vector<std::uint8_t> frame(total);
    auto got = socket_receive(client.socket, frame);
    if (!got || *got != total) {
        // What was there could not be taken whole: the stream would be out
        // of step, so the client thread finds the connection ended.
        shutdown_connection(client.socket);
        return;
    }
    client.lastHeard.store(now_ticks(), std::memory_order_relaxed);
    emit_comm_log(app, session_id, CommLog::rx(frame));
    auto reply = serve_mbap_frame(frame, memory, app, session_id);
    if (!reply) return;
    SocketConnection stream(client);
    switch (stream.send(*reply)) {
        case MbapConnection::Sent::All:
            emit_comm_log(app, session_id, CommLog::tx(*reply));
            break;
        case MbapConnection::Sent::Dropped:
            break;
        case MbapConnection::Sent::Broken:
            shutdown_connection(client.socket);
            break;
    }
}

void run_tcp_client(Client& client, ModbusSimMemory& memory, AppHandle& app,
                    std::string_view session_id, const Wakeup& ended) {
    (void)set_receive_timeout(client.socket, kClientReceiveTimeoutMs);
    (void)set_send_timeout(client.socket, kClientSendTimeoutMs);
    {
        SocketConnection stream(client);
        serve_mbap_connection(stream, memory, client.stop, app, session_id);
    }
    // The peer hears of the end now; the descriptor closes when the accept
    // thread collects this record.
    shutdown_connection(client.socket);
    client.ended.store(true);
    ended.signal();
}

// The client connections of one server. Every change of the count happens on
// the accept thread, each followed at once by its event, so the events carry
// the counts in the order they changed and the last one is the true count.
class ClientSet {
  public:
    ClientSet(std::shared_ptr<ModbusSimMemory> memory, std::string session_id,
              std::shared_ptr<AppHandle> app)
        : memory_(std::move(memory)), session_id_(std::move(session_id)), app_(std::move(app)) {}
    ~ClientSet() { close_all(); }
    ClientSet(const ClientSet&) = delete;
    ClientSet& operator=(const ClientSet&) = delete;

    // Signalled by a client thread that has ended, and by the stop request.
    const Wakeup& wakeup() const { return wakeup_; }

    // Reports every client thread that has ended. Its connection closes now
    // (the thread no longer touches it); the thread itself is joined at the
    // next collection, by when it has long exited, so that a new connection
    // never waits behind a thread's exit.
    void reap() {
        finished_.clear();  // joins the threads collected last time
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (!(*it)->ended.load()) {
                ++it;
                continue;
            }
            (*it)->socket.close();
            finished_.push_back(std::move(*it));
            it = clients_.erase(it);
            emit_count("클라이언트 종료");
        }
    }

    void add(AcceptedConnection accepted) {
        if (clients_.size() >= kMaxTcpClients) reap();
        if (clients_.size() >= kMaxTcpClients) evict_quietest();
        auto& client = *clients_.emplace_back(std::make_unique<Client>(std::move(accepted.socket)));
        emit_count("클라이언트 접속: " + socket_address_text(accepted.peer));
        answer_waiting_request(client, *memory_, *app_, session_id_);
        auto thread = start_worker_thread(
            [&client, this] { run_tcp_client(client, *memory_, *app_, session_id_, wakeup_); });
        if (!thread) {
            // Counted and announced already: undo both, closing the connection.
            clients_.pop_back();
            emit_count("클라이언트 종료");
            return;
        }
        client.thread = std::move(*thread);
    }

    // The server is closing: every connection is shut down at once (a thread
    // blocked in a receive or a send returns from it) and every thread is
    // joined. No event: the session's own "disconnected" says it all.
    void close_all() {
        for (auto& c : clients_) {
            c->stop.store(true);
            shutdown_connection(c->socket);
        }
        for (auto& c : clients_)
            if (c->thread.joinable()) c->thread.join();
        clients_.clear();
        finished_.clear();
    }

  private:
    void evict_quietest() {
        auto quietest = clients_.begin();
        for (auto it = clients_.begin(); it != clients_.end(); ++it) {
            if ((*it)->lastHeard.load(std::memory_order_relaxed) <
                (*quietest)->lastHeard.load(std::memory_order_relaxed))
                quietest = it;
        }
        if (quietest == clients_.end()) return;
        (*quietest)->stop.store(true);
        shutdown_connection((*quietest)->socket);
        // Joined before its slot is given away, so the count never passes
        // the cap.
        if ((*quietest)->thread.joinable()) (*quietest)->thread.join();
        clients_.erase(quietest);
        emit_count("클라이언트 종료");
    }

    void emit_count(std::string detail) {
        emit_connection_state(*app_, session_id_, ConnectionState::Listening, std::move(detail),
                              static_cast<std::uint32_t>(clients_.size()));
    }

    std::shared_ptr<ModbusSimMemory> memory_;
    std::string session_id_;
    std::shared_ptr<AppHandle> app_;
    Wakeup wakeup_;
    std::list<std::unique_ptr<Client>> clients_;
    // Ended and reported, the threads not joined yet (a jthread joins when
    // destroyed).
    std::vector<std::unique_ptr<Client>> finished_;
};

}  // namespace

void run_tcp_accept(std::stop_token stop, Socket listener, std::shared_ptr<ModbusSimMemory> memory,
                    std::string session_id, std::shared_ptr<AppHandle> app) {
    (void)set_socket_nonblocking(listener, true);
    ClientSet clients(std::move(memory), std::move(session_id), std::move(app));
    std::stop_callback wake_on_stop(stop, [&clients] { clients.wakeup().signal(); });
    const int wait_ms = clients.wakeup().valid() ? -1 : kUnwokenPollMs;
    while (!stop.stop_requested()) {
        const ListenWait ready = wait_for_connection(listener, clients.wakeup(), wait_ms);
        if (ready == ListenWait::Failed) {
            (void)clients.wakeup().wait(kAcceptErrorPauseMs);
            continue;
        }
        if (ready == ListenWait::Woken || ready == ListenWait::Both) {
            clients.wakeup().clear();
            if (stop.stop_requested()) break;
        }
        // A waiting connection first: its peer is waiting for an answer,
        // while the ended clients only wait to be counted.
        if (ready == ListenWait::Connection || ready == ListenWait::Both) {
            auto accepted = accept_connection(listener);
            if (accepted) {
                clients.add(std::move(accepted).value());
            } else if (const auto kind = accepted.error().kind;
                       kind != IoError::Kind::WouldBlock && kind != IoError::Kind::Interrupted) {
                (void)clients.wakeup().wait(kAcceptErrorPauseMs);
            }
        }
        clients.reap();
    }
    clients.close_all();
}

}  // namespace ostrada
