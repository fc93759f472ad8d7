/*
 * Holds how many upcoming thread starts a test asked to refuse; each refused start uses up one of
 * them.
 */
#include "session/worker_thread.h"

#include <atomic>

namespace ostrada {

namespace {
std::atomic<int> g_refusals{0};
}

bool worker_thread_start_refused() {
    for (int left = g_refusals.load(); left > 0;) {
        // On failure compare_exchange_weak reloads left, so concurrent starts never use up the
        // same refusal twice.
        if (g_refusals.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

SessionError worker_thread_refused() {
    return SessionError::other("시뮬레이터 작업 스레드를 시작할 수 없습니다");
}

void refuse_worker_thread_starts_for_test(int n) {
    g_refusals.store(n);
}

}  // namespace ostrada
