/*
 * Keeps every open session in one map behind one mutex, and opens and closes sessions.
 * open_session first closes whatever is under the id, then runs the kind's opener outside the
 * lock. For a master it hooks the transport, so that a lost channel removes exactly that session,
 * and then it stores the session. close_session takes the session out under the lock and stops it
 * outside the lock. For a master it cancels the exchanges and waits a bounded time for the channel
 * to be released; for a simulator it joins the threads. The openers here build master sessions
 * over a serial port or a TCP connection, each with its own transport and transaction counter
 * starting at 0.
 */
#include "session/session_manager.h"

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "session/events.h"
#include "session/session.h"
#include "session/transaction.h"
#include "transport/serial_port.h"
#include "transport/tcp.h"

namespace ostrada {

namespace {

// How long a close waits for the exchange under way to let go of the
// channel. It stops within one read slice; the bound only keeps a close
// from hanging on a fault.
constexpr auto kCloseWait = std::chrono::seconds(2);

// The connect wait is given as signed milliseconds; a configured time-out
// beyond that range is as good as no limit.
std::chrono::milliseconds connect_timeout(std::uint64_t ms) {
    // The cap keeps the millisecond count times 1,000,000 (the same time in nanoseconds) inside a
    // signed 64-bit value, so converting it to a finer clock cannot overflow.
    constexpr auto kMax =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000);
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms > kMax ? kMax : ms));
}

std::shared_ptr<Session> master_session(Transport::Channel channel, std::uint64_t timeout_ms,
                                        std::uint32_t retries, bool use_bcc, WireFormat format) {
    // The transport is shared, so copies returned by find_master and queued exchanges keep the
    // channel alive after the session is taken out of the map.
    auto session = std::make_shared<Session>();
    session->kind = Master{Millis(timeout_ms),
                           std::make_shared<Transport>(std::move(channel)),
                           std::make_shared<std::atomic<std::uint16_t>>(0),
                           retries,
                           use_bcc,
                           format};
    return session;
}

SessionResult<OpenedSession> open_serial_master(const SerialSettings& serial,
                                                std::uint64_t timeout_ms, std::uint32_t retries,
                                                bool use_bcc, WireFormat format) {
    auto port = open_serial_port(serial);
    if (!port) return fail(serial_open_error(serial.port, port.error()));
    OpenedSession opened;
    opened.session = master_session(std::move(port).value(), timeout_ms, retries, use_bcc, format);
    opened.detail = serial.port + " 열림";
    return opened;
}

SessionResult<OpenedSession> open_tcp_client(const ModbusTcpClient& c) {
    const std::string where = c.host + ":" + std::to_string(c.port);
    auto addresses = resolve_host(c.host, c.port);
    if (!addresses) return fail(SessionError::network(std::move(addresses).error().message));
    // Resolution can succeed and still yield no address; this case is reported with the host:port
    // text instead of a system message.
    if (addresses->empty()) return fail(SessionError::network("주소 확인 실패: " + where));

    // Only the first address is tried: a refusal there fails the open even
    // when a later address would accept.
    auto socket = connect_with_timeout(addresses->front(), connect_timeout(c.timeoutMs));
    if (!socket) return fail(network_error(c.host, c.port, socket.error()));
    // Disables Nagle's algorithm, so each small request frame goes out at once instead of waiting
    // to be coalesced.
    set_tcp_nodelay(*socket);

    const bool rtu = c.framing == TcpFraming::Rtu;
    OpenedSession opened;
    // A TCP client always gets 0 retries and no BCC, whatever else is configured; only the framing
    // decides between RTU and MBAP wire formats.
    opened.session = master_session(std::move(socket).value(), c.timeoutMs, 0, false,
                                    rtu ? WireFormat::Rtu : WireFormat::Mbap);
    opened.detail = where + " 연결됨" + (rtu ? " (RTU over TCP)" : "");
    return opened;
}

}  // namespace

SessionManager::~SessionManager() {
    // ids() copies the keys under the lock, and each close then runs outside it. This matters
    // because close_session waits for threads and channels and must not hold the manager lock
    // while it does.
    for (const auto& id : ids()) close_session(*this, id);
}

SessionResult<Master> SessionManager::find_master(std::string_view id,
                                                  bool (*accepts)(WireFormat)) const {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    // An entry whose pointer is null counts the same as a missing id.
    if (it == sessions_.end() || !it->second)
        return fail(SessionError::not_connected(std::string(id)));
    const auto* master = std::get_if<Master>(&it->second->kind);
    if (!master) return fail(SessionError::not_master());
    // accepts is called without a null check, so callers must always pass a predicate.
    if (!accepts(master->wireFormat)) return fail(SessionError::kind_mismatch());
    return *master;
}

Status<SessionError> SessionManager::with_simulator_memory(
    std::string_view id, const std::function<void(SimulatorMemory)>& body) const {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || !it->second)
        return fail(SessionError::not_connected(std::string(id)));
    if (auto* sim = std::get_if<ModbusSimulator>(&it->second->kind)) {
        // body runs while the manager lock is held, so the memory pointer stays valid for the
        // whole call. This also fixes the lock order: the manager lock first, then the memory's
        // own lock.
        body(sim->memory.get());
    } else if (auto* cnet = std::get_if<CnetSimulator>(&it->second->kind)) {
        body(cnet->memory.get());
    } else {
        return fail(SessionError::not_simulator());
    }
    return Unit{};
}

std::vector<std::string> SessionManager::ids() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(sessions_.size());
    for (const auto& entry : sessions_) out.push_back(entry.first);
    return out;
}

void SessionManager::insert(const std::string& id, std::shared_ptr<Session> session) {
    std::lock_guard lock(mutex_);
    // Any session already under the id is released here without being stopped, which is why
    // open_session closes the id before it inserts.
    sessions_[id] = std::move(session);
}

std::shared_ptr<Session> SessionManager::take_master(std::string_view id,
                                                     const Transport* transport) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || !it->second) return nullptr;
    const auto* master = std::get_if<Master>(&it->second->kind);
    // The transport comparison stops a lost-channel hook of an earlier session from removing a
    // newer session opened under the same id. The pointer is only compared, never dereferenced.
    if (!master || master->transport.get() != transport) return nullptr;
    auto session = std::move(it->second);
    sessions_.erase(it);
    return session;
}

std::shared_ptr<Session> SessionManager::take(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    // Unlike take_master, a null entry is still erased; it returns null just as a missing id does.
    if (it == sessions_.end()) return nullptr;
    auto session = std::move(it->second);
    sessions_.erase(it);
    return session;
}

SessionResult<OpenedSession> open_modbus_rtu_master(const ModbusRtuMaster& c) {
    return open_serial_master(c.serial, c.timeoutMs, c.retries, false, WireFormat::Rtu);
}

SessionResult<OpenedSession> open_cnet_master(const CnetMaster& c) {
    return open_serial_master(c.serial, c.timeoutMs, 0, c.useBcc, WireFormat::Cnet);
}

SessionResult<OpenedSession> open_modbus_tcp_client(const ModbusTcpClient& c) {
    return open_tcp_client(c);
}

Status<SessionError> open_session(SessionManager& manager, const std::shared_ptr<AppHandle>& app,
                                  const std::string& id, const SessionOpener& open_kind) {
    // Closing first frees the port or address, because close_session waits until the old channel
    // is released before it returns.
    close_session(manager, id);
    emit_connection_state(*app, id, ConnectionState::Connecting, std::nullopt, std::nullopt);

    // The opener runs without the manager lock, so a slow serial open or TCP connect does not
    // block other sessions.
    auto opened = open_kind();
    if (!opened) {
        emit_connection_state(*app, id, ConnectionState::Disconnected, opened.error().display(),
                              std::nullopt);
        return fail(std::move(opened).error());
    }
    if (auto* master = std::get_if<Master>(&opened->session->kind)) {
        // A channel found gone by an exchange closes its session, and the
        // page hears why; a session opened under the id since is left alone.
        const Transport* transport = master->transport.get();
        // The hook captures the manager by reference, so the manager must outlive the transport.
        // close_exchanges clears the hook under the queue lock, which is how a closed session
        // stops calling back.
        master->transport->onLost = [&manager, app, id, transport](const std::string& reason) {
            if (!manager.take_master(id, transport)) return;
            emit_connection_state(*app, id, ConnectionState::Disconnected, reason, std::nullopt);
        };
    }
    // The success event goes out before the session is stored, so a request arriving in between
    // finds NotConnected rather than a session the page has not yet heard of.
    emit_connection_state(*app, id, opened->state, opened->detail, opened->clientCount);
    manager.insert(id, std::move(opened->session));
    return Unit{};
}

void close_session(SessionManager& manager, const std::string& id) {
    auto session = manager.take(id);
    if (!session) return;
    std::visit(
        [](auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, Master>) {
                // Only this Session's reference to the counter is dropped; copies of Master held
                // by requests keep their own reference.
                kind.transactionCounter.reset();
                if (!kind.transport) return;
                std::weak_ptr<Transport> weak = kind.transport;
                // This clears the lost-channel hook, answers the queued exchanges with the cancel
                // text, and flags the one under way to stop.
                close_exchanges(*kind.transport, SessionError::other(kRequestCancelledText));
                // Once the session's own reference is dropped, weak expires when the last other
                // holder, an exchange or its queue thread, lets go of the transport.
                kind.transport.reset();
                // The exchange under way stops at its next wait (a line's
                // read slice) and lets go of the channel, which closes then:
                // the port is free again when this returns.
                const auto until = std::chrono::steady_clock::now() + kCloseWait;
                // The channel is polled every 1 ms for at most kCloseWait (2 s). After that the
                // close returns even if the channel is still held.
                while (!weak.expired() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                // Here stop_simulator joins the simulator's threads with no time limit.
                stop_simulator(kind);
            }
        },
        session->kind);
}

}  // namespace ostrada
