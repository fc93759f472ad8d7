#include "runtime/runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrada {

namespace {

// Task threads only start work and hand results on; they never wait on I/O,
// so a few of them serve any number of requests in flight.
constexpr unsigned kMinTaskThreads = 2;
constexpr unsigned kMaxTaskThreads = 4;

// One blocking job holds its thread for its whole length (a serial exchange
// waits out its time-out there), so the pool grows with the jobs in flight.
// The bound only keeps a runaway caller from exhausting the process; jobs
// beyond it wait for a thread to come free.
constexpr std::size_t kMaxBlockingThreads = 512;
// An idle thread lingers this long for the next piece of work before it ends.
constexpr auto kIdleLinger = std::chrono::seconds(10);
// A thread that runs out of work watches the queues this long before it goes
// to sleep: the next request of a polling page usually follows within it,
// and waking a sleeping thread costs more than the whole exchange on a fast
// link. The spin ends at once when work arrives.
constexpr auto kIdleSpin = std::chrono::microseconds(100);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

template <class Ready, class Watch>
void spin_until(Ready ready, Watch watch) {
    auto end = std::chrono::steady_clock::now() + kIdleSpin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return;
            cpu_relax();
        }
        watch();
    } while (std::chrono::steady_clock::now() < end);
}

std::string failure_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return std::string("blocking job failed: ") + x.what();
    } catch (...) {
        return "blocking job failed with an unknown fault";
    }
}

// One set of threads serves both kinds of work; what keeps the rule that no
// task waits behind I/O is the count of places: at most max_tasks_ threads
// run tasks at a time, and a task that reaches its blocking job leaves its
// place before the job starts. A request thus runs its task and its exchange
// on one thread, and the thread that frees up takes the next one.
class ThreadRuntime final : public Runtime {
  public:
    ThreadRuntime()
        : max_tasks_(
              std::clamp(std::thread::hardware_concurrency(), kMinTaskThreads, kMaxTaskThreads)) {}

    void spawn(std::function<void()> task) override {
        std::unique_lock lock(mu_);
        tasks_.push_back(std::move(task));
        queued_changed();
        if (task_running_ >= max_tasks_) return;  // a running task's thread takes it next
        if (provide_thread(lock)) return;
        // No thread at all to run it: run it here rather than never.
        if (task_running_ > 0 || tasks_.empty()) return;
        auto t = std::move(tasks_.back());
        tasks_.pop_back();
        queued_changed();
        lock.unlock();
        run_task(t);
    }

    void run_blocking(std::function<void()> job, std::function<void(std::string)> done) override {
        std::unique_lock lock(mu_);
        if (tls_owner == this && tls_in_task && blocking_running_ < kMaxBlockingThreads) {
            // The job runs right here; this thread's task place goes to a
            // waiting task, if there is one.
            tls_in_task = false;
            --task_running_;
            ++blocking_running_;
            if (!tasks_.empty()) (void)provide_thread(lock);
            if (lock.owns_lock()) lock.unlock();
            run_job(job, done);
            return;
        }
        jobs_.push_back({std::move(job), std::move(done)});
        queued_changed();
        if (blocking_running_ >= kMaxBlockingThreads) return;  // waits for a job to end
        if (provide_thread(lock)) return;
        // Without a thread the job could wait behind stalled ones for as long
        // as they take; it fails now instead, so its caller answers.
        Job j = std::move(jobs_.back());
        jobs_.pop_back();
        queued_changed();
        lock.unlock();
        j.done(std::string("cannot start a thread for blocking work"));
    }

    void set_idle_watch(std::function<void()> watch) override {
        // A replaced watch is kept too: a watching thread may still be in it.
        std::lock_guard lock(mu_);
        watches_.push_back(std::make_unique<std::function<void()>>(std::move(watch)));
        idle_watch_.store(watches_.back().get(), std::memory_order_release);
    }

  private:
    struct Job {
        std::function<void()> work;
        std::function<void(std::string)> done;
    };

    // The queues' total, read by spinning threads without the lock.
    void queued_changed() {
        queued_.store(tasks_.size() + jobs_.size(), std::memory_order_relaxed);
    }

    // Sees that a thread will take the work just queued: a spinning thread
    // or one that is finishing its work will, a sleeping one is woken, or a
    // new one starts. False when no new
    // thread could be started and none is idle. Called with the lock held;
    // may release it.
    bool provide_thread(std::unique_lock<std::mutex>& lock) {
        const std::size_t queued = tasks_.size() + jobs_.size();
        if (spinning_ + finishing_ >= queued) return true;
        if (idle_ < queued && threads_ < kMaxThreads) {
            ++threads_;
            try {
                std::thread([this] { worker(); }).detach();
                return true;
            } catch (const std::system_error& e) {
                --threads_;
                std::fprintf(stderr, "ostrada: cannot start a runtime thread (%s)\n", e.what());
            }
        }
        if (idle_ == 0) return false;
        lock.unlock();
        cv_.notify_one();
        return true;
    }

    bool work_for_me() const {
        return (!tasks_.empty() && task_running_ < max_tasks_) ||
               (!jobs_.empty() && blocking_running_ < kMaxBlockingThreads);
    }

    void worker() {
        tls_owner = this;
        std::unique_lock lock(mu_);
        for (;;) {
            if (!tasks_.empty() && task_running_ < max_tasks_) {
                auto task = std::move(tasks_.front());
                tasks_.pop_front();
                queued_changed();
                ++task_running_;
                tls_in_task = true;
                lock.unlock();
                run_task(task);
                task = nullptr;  // its captures go before the thread waits again
                lock.lock();
                end_finishing();
                // A task that ran its blocking job in place has already given
                // its place up, and counts as a blocking thread until now.
                if (tls_in_task)
                    --task_running_;
                else
                    --blocking_running_;
                tls_in_task = false;
                continue;
            }
            if (!jobs_.empty() && blocking_running_ < kMaxBlockingThreads) {
                Job j = std::move(jobs_.front());
                jobs_.pop_front();
                queued_changed();
                ++blocking_running_;
                lock.unlock();
                run_job(j.work, j.done);
                j = {};
                lock.lock();
                end_finishing();
                --blocking_running_;
                continue;
            }
            ++idle_;
            ++spinning_;
            lock.unlock();
            spin_until([this] { return queued_.load(std::memory_order_relaxed) > 0; },
                       [this] {
                           if (const auto* watch = idle_watch_.load(std::memory_order_acquire))
                               (*watch)();
                       });
            lock.lock();
            --spinning_;
            const bool got = cv_.wait_for(lock, kIdleLinger, [this] { return work_for_me(); });
            --idle_;
            if (!got) {
                --threads_;
                return;
            }
        }
    }

    static void run_task(const std::function<void()>& task) {
        try {
            task();
        } catch (const std::exception& e) {
            // Tasks answer their own failures; one that escapes here is a
            // fault of the task, and must not take the pool down with it.
            std::fprintf(stderr, "ostrada: a task ended with an exception: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "ostrada: a task ended with an unknown exception\n");
        }
    }

    // The job, then its completion. From the job's end this thread counts as
    // finishing: whatever its completion sets off (the next request, once
    // the answer is out) is taken by this thread when it comes back, rather
    // than by one woken for it.
    void run_job(const std::function<void()>& work, const std::function<void(std::string)>& done) {
        std::string failure;
        try {
            work();
        } catch (...) {
            failure = failure_text(std::current_exception());
        }
        {
            std::lock_guard lock(mu_);
            ++finishing_;
        }
        tls_finishing = true;
        try {
            done(std::move(failure));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ostrada: a blocking job's completion threw: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr,
                         "ostrada: a blocking job's completion threw an unknown exception\n");
        }
    }

    // Called with the lock held when a worker is back from its work.
    void end_finishing() {
        if (!tls_finishing) return;
        tls_finishing = false;
        --finishing_;
    }

    // Which runtime's worker this thread is, whether it holds a task place,
    // and whether it counts as finishing.
    static thread_local const ThreadRuntime* tls_owner;
    static thread_local bool tls_in_task;
    static thread_local bool tls_finishing;

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::deque<Job> jobs_;
    const unsigned max_tasks_;
    static constexpr std::size_t kMaxThreads = kMaxTaskThreads + kMaxBlockingThreads;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;      // waiting for work, spinning or asleep
    std::size_t spinning_ = 0;  // of those, the ones still spinning
    std::size_t finishing_ = 0;  // past a job's end, not yet back for more work
    std::size_t task_running_ = 0;
    std::size_t blocking_running_ = 0;
    std::atomic<std::size_t> queued_{0};
    std::vector<std::unique_ptr<std::function<void()>>> watches_;  // every one set
    std::atomic<const std::function<void()>*> idle_watch_{nullptr};
};

thread_local const ThreadRuntime* ThreadRuntime::tls_owner = nullptr;
thread_local bool ThreadRuntime::tls_in_task = false;
thread_local bool ThreadRuntime::tls_finishing = false;

}  // namespace

Runtime& Runtime::instance() {
    // Never destroyed: detached pool threads may still be running when the
    // process exits, and must not find their runtime gone.
    static Runtime* runtime = new ThreadRuntime();
    return *runtime;
}

}  // namespace ostrada
