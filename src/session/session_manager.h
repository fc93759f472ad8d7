#pragma once
// The one piece of application state: every open session, keyed by its id.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_handle.h"
#include "session/session.h"
#include "session/session_config.h"
#include "session/session_error.h"

namespace ostrada {

struct ModbusSimMemory;
struct CnetAreaMemory;

// The memory of a simulator session, whichever kind it is.
using SimulatorMemory = std::variant<ModbusSimMemory*, CnetAreaMemory*>;

// Owns the sessions and their lock. The lock is taken here and nowhere else:
// every operation holds it only for its own step, never across I/O or a
// thread join, and it is taken before any simulator memory lock.
class SessionManager {
  public:
    SessionManager() = default;
    // Closes every session still open, as close_session does (no event):
    // their worker threads have ended when it returns, so the program can end
    // by returning.
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // A copy of the master session under `id` (shared references to its
    // transport and counter), for a request to work with outside the lock.
    // No session: NotConnected; a simulator: NotMaster; a master whose wire
    // format `accepts` refuses: KindMismatch.
    SessionResult<Master> find_master(std::string_view id, bool (*accepts)(WireFormat)) const;

    // Runs `body` on the memory of the simulator under `id` with the manager
    // lock held, so that the session cannot be closed meanwhile; the body
    // takes the memory's own lock. No session: NotConnected; a master:
    // NotSimulator.
    Status<SessionError> with_simulator_memory(
        std::string_view id, const std::function<void(SimulatorMemory)>& body) const;

    // The ids of the open sessions, in id order.
    std::vector<std::string> ids() const;

    // Stores `session` under `id`, replacing whatever was there.
    void insert(const std::string& id, std::shared_ptr<Session> session);
    // Removes and returns the session under `id`, or null.
    std::shared_ptr<Session> take(std::string_view id);
    // Removes and returns the session under `id` only when it is the master
    // whose transport is `transport` (not one opened under the id since), or null.
    std::shared_ptr<Session> take_master(std::string_view id, const Transport* transport);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
};

// Opens one kind of session: the port or socket, and for a simulator its
// memory and worker thread. On failure nothing of it may be left open.
using SessionOpener = std::function<SessionResult<OpenedSession>()>;

// Closes whatever is open under `id` (without an event), emits "connecting",
// runs `open_kind`, then emits its success state and stores the session, or
// emits "disconnected" with the error's text and returns the error.
Status<SessionError> open_session(SessionManager& manager, const std::shared_ptr<AppHandle>& app,
                                  const std::string& id, const SessionOpener& open_kind);

// Removes the session under `id` and stops it outside the manager lock: a
// master's requests end (those waiting at once, the one under way at its next
// wait, each with "세션 연결이 끊겨 요청이 취소되었습니다") and its port or
// socket is closed before this returns; a simulator is stopped and its
// threads waited for. Emits nothing and never fails; an unknown id is no error.
void close_session(SessionManager& manager, const std::string& id);

// The openers of the three master kinds.
SessionResult<OpenedSession> open_modbus_rtu_master(const ModbusRtuMaster& config);
SessionResult<OpenedSession> open_cnet_master(const CnetMaster& config);
SessionResult<OpenedSession> open_modbus_tcp_client(const ModbusTcpClient& config);

}  // namespace ostrada
