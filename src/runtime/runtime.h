#pragma once
// The asynchronous runtime: a small pool of task threads that never wait on
// I/O, and an elastic pool for blocking work (one job per thread while it runs).
#include <functional>
#include <string>

namespace ostrada {

class Runtime {
public:
    // The process-wide runtime, created on first use.
    static Runtime& instance();

    // Runs `task` on a task thread.
    virtual void spawn(std::function<void()> task) = 0;

    // Runs `job` on the blocking pool. When the job returns, `done` is called
    // with an empty text; when it ends abnormally (it threw) or cannot be
    // started at all, `done` is called with a text that says why. `done` runs
    // exactly once, on whichever thread finished the job.
    virtual void run_blocking(std::function<void()> job, std::function<void(std::string failure)> done) = 0;

    virtual ~Runtime() = default;
};

}  // namespace ostrada
