#pragma once
// Starting the simulators' plain operating-system threads, where the system
// may refuse a new thread. The refusal is a value, not an exception.
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "session/session_error.h"

namespace ostrada {

// How long a serial simulator waits after its port reported a read error
// before it reads again: a removed adapter fails every read at once, and
// retrying without a pause would spin a core until the session is closed.
inline constexpr auto kSerialReadErrorPause = std::chrono::milliseconds(20);

// True when a test has asked for this start to fail (see below).
bool worker_thread_start_refused();

// The started thread, or nothing when the system refused it. On refusal the
// body is destroyed without running, which releases whatever it owns (a
// socket, a port). A body that takes a std::stop_token is handed the
// thread's own.
template <class F>
std::optional<std::jthread> start_worker_thread(F body) {
    if (worker_thread_start_refused()) return std::nullopt;
    try {
        return std::jthread(std::move(body));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// The error of an open whose worker thread the system refused.
SessionError worker_thread_refused();

// Makes the next `n` starts fail as a refused thread would: how the tests
// reach the paths that a machine out of threads takes.
void refuse_worker_thread_starts_for_test(int n);

}  // namespace ostrada
