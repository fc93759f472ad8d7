#pragma once
// The one piece of application state: every open session, keyed by its id.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ostrada {

struct Session;  // session/session.h

class SessionManager {
public:
    // Guards `sessions`; taken first, before any simulator memory lock, and
    // never held across I/O or a thread join.
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions;
};

}  // namespace ostrada
