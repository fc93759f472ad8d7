#include "protocols/modbus/tcp_server.h"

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

// When a peer began the request it has not finished (0: none under way).
// Read by the accept thread to choose whom to evict.
using FrameSince = std::atomic<std::int64_t>;

// A client's socket as a byte source that notes when its peer was last
// heard and when it began the request under way.
class ClientSource final : public SocketSource {
  public:
    ClientSource(const Socket& socket, std::atomic<std::int64_t>& lastHeard,
                 FrameSince& frameSince)
        : SocketSource(socket), lastHeard_(lastHeard), frameSince_(frameSince) {}
    Got receive(Bytes& into, std::size_t max, SteadyTime until) override {
        const Got got = SocketSource::receive(into, max, until);
        if (got == Got::Data) {
            const std::int64_t now = now_ticks();
            lastHeard_.store(now, std::memory_order_relaxed);
            if (frameSince_.load(std::memory_order_relaxed) == 0)
                frameSince_.store(now, std::memory_order_relaxed);
        }
        return got;
    }

  private:
    std::atomic<std::int64_t>& lastHeard_;
    FrameSince& frameSince_;
};

// One accepted connection and the thread that serves it. The accept thread
// owns the record: it alone closes the socket, and only after the thread has
// been joined, so that a shutdown from the accept thread never meets a
// descriptor number that has been reused.
struct Client {
    explicit Client(Socket s) : socket(std::move(s)) {}
    Socket socket;
    std::atomic<std::int64_t> lastHeard{now_ticks()};  // the peer's last byte
    FrameSince frameSince{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    // The accept thread takes the first turn, then the client thread the
    // rest; what one gathered and did not use, the other goes on with.
    ClientSource source{socket, lastHeard, frameSince};
    Receiver receiver{source, true};
    SkipLog refused;
    std::jthread thread;

    // A whole request was judged.
    void served() {
        // Bytes read ahead already belong to the next request.
        frameSince.store(receiver.pending() > 0 ? now_ticks() : 0, std::memory_order_relaxed);
    }
};

// A peer usually sends its first request right after its connect returns,
// so by the time the connection is accepted the request is often there. The
// accept thread serves one turn without waiting, so that the reply does not
// wait for a new thread to be scheduled; part of a frame stays with the
// client's receiver for its thread.
void serve_waiting_request(Client& client, ModbusSimMemory& memory, AppHandle& app,
                           std::string_view session_id) {
    const ReceiveWait now{std::chrono::steady_clock::now()};
    // The stream is out of step, closed or failed: the client thread finds
    // the connection ended.
    const MbapTurn turn = serve_mbap_turn(client.receiver, now, memory, app, session_id,
                                          client.refused);
    if (turn == MbapTurn::Served) client.served();
    if (turn == MbapTurn::Ended) shutdown_connection(client.socket);
}

void run_tcp_client(Client& client, ModbusSimMemory& memory, AppHandle& app,
                    std::string_view session_id, const Wakeup& ended) {
    (void)set_send_timeout(client.socket, kClientSendTimeoutMs);
    serve_mbap_connection(client.receiver, std::chrono::milliseconds(kClientReceiveTimeoutMs),
                          memory, client.stop, app, session_id, client.refused,
                          std::chrono::milliseconds(kClientFrameTimeMs),
                          [&client] { client.served(); });
    client.refused.flush(app, session_id);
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
        if (clients_.size() >= kMaxTcpClients) evict_one();
        auto& client = *clients_.emplace_back(std::make_unique<Client>(std::move(accepted.socket)));
        emit_count("클라이언트 접속: " + socket_address_text(accepted.peer));
        serve_waiting_request(client, *memory_, *app_, session_id_);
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
    // The rule of kMaxTcpClients: a peer stuck in the middle of a request
    // first, then the one that has been quiet the longest.
    void evict_one() {
        const std::int64_t held_since =
            now_ticks() - std::chrono::steady_clock::duration(std::chrono::milliseconds(
                                                                  kClientFrameHoldMs))
                              .count();
        auto victim = clients_.end();
        auto stuck = clients_.end();
        for (auto it = clients_.begin(); it != clients_.end(); ++it) {
            const std::int64_t since = (*it)->frameSince.load(std::memory_order_relaxed);
            if (since != 0 && since <= held_since &&
                (stuck == clients_.end() ||
                 since < (*stuck)->frameSince.load(std::memory_order_relaxed)))
                stuck = it;
            if (victim == clients_.end() ||
                (*it)->lastHeard.load(std::memory_order_relaxed) <
                    (*victim)->lastHeard.load(std::memory_order_relaxed))
                victim = it;
        }
        if (stuck != clients_.end()) victim = stuck;
        if (victim == clients_.end()) return;
        (*victim)->stop.store(true);
        shutdown_connection((*victim)->socket);
        // Joined before its slot is given away, so the count never passes
        // the cap.
        if ((*victim)->thread.joinable()) (*victim)->thread.join();
        clients_.erase(victim);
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
