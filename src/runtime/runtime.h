#pragma once
// The asynchronous runtime: a small pool of task threads that never wait on
// I/O, and an elastic pool for blocking work (one job per thread while it runs).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"

namespace ostrada {

class Runtime {
  public:
    // The process-wide runtime, created on first use.
    static Runtime& instance();

    // Runs `task` on a task thread. A task must not block on I/O: blocking
    // work goes to run_blocking, and the task's work continues in `done`.
    virtual void spawn(std::function<void()> task) = 0;

    // Runs `job` on the blocking pool. When the job returns, `done` is called
    // with an empty text; when it ends abnormally (it threw) or cannot be
    // started at all, `done` is called with a text (never empty) that says
    // why. `done` runs exactly once, on whichever thread finished the job.
    //
    // Called from a task, the task's thread first gives up its place among
    // the task threads (another thread takes it, so tasks never wait behind
    // a blocked job) and then runs the job and `done` itself, before this
    // returns: the job crosses no second thread. From any other thread the
    // job is queued and this returns at once.
    virtual void run_blocking(std::function<void()> job,
                              std::function<void(std::string failure)> done) = 0;

    // run_blocking for a job with a value: `done` gets the job's value, or the
    // failure text in its place. The job, the completion and the value share
    // one record, and the job (with what it holds) is let go before `done`
    // is called.
    template <class T, class Job, class Done>
    void run_blocking_value(Job job, Done done) {
        struct Record {
            std::optional<Job> job;
            Done done;
            std::optional<T> value;
        };
        auto rec = std::make_shared<Record>(Record{std::move(job), std::move(done), std::nullopt});
        run_blocking([rec] { rec->value.emplace((*rec->job)()); },
                     [rec](std::string failure) {
                         rec->job.reset();
                         Done done = std::move(rec->done);
                         if (!failure.empty() || !rec->value)
                             done(Result<T, std::string>(fail(
                                 failure.empty() ? std::string("blocking job ended without a value")
                                                 : std::move(failure))));
                         else
                             done(Result<T, std::string>(std::move(*rec->value)));
                     });
    }

    // A check that a thread looking for work makes while it watches the
    // queues, before it sleeps: it may find work elsewhere (a line come in)
    // and hand it to this runtime, and the watching thread then takes it
    // itself, with no thread woken for it. Set once, before any work; it
    // must not block.
    virtual void set_idle_watch(std::function<void()> watch) = 0;

    virtual ~Runtime() = default;
};

}  // namespace ostrada
