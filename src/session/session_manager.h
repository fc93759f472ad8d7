#pragma once
// The one piece of application state: every open session, keyed by its id.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "session/session_config.h"
#include "session/session_error.h"

namespace ostrada {

struct Session;  // session/session.h

class SessionManager {
  public:
    // Guards `sessions`; taken first, before any simulator memory lock, and
    // never held across I/O or a thread join.
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions;

    // The session under `id`, or null. Takes the lock only for the look-up;
    // the caller copies out what it needs and works without the lock.
    std::shared_ptr<Session> find(std::string_view id);
};

// Closes whatever is open under `id` (without an event), emits "connecting",
// opens the kind, then emits its success state and stores the session, or
// emits "disconnected" with the error's text and returns the error.
Status<SessionError> open_session(SessionManager& manager, const std::shared_ptr<AppHandle>& app,
                                  const std::string& id, const SessionConfig& config);

// Removes the session under `id` and stops it outside the manager lock: a
// master lets go of its transport (an exchange under way keeps it until it
// ends), a simulator is stopped and its threads waited for. Emits nothing and
// never fails; an unknown id is no error.
void close_session(SessionManager& manager, const std::string& id);

}  // namespace ostrada
