#include "runtime/runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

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
// An idle blocking thread lingers this long for the next job before it ends.
constexpr auto kBlockingIdleLinger = std::chrono::seconds(10);
// A thread that runs out of work watches its queue this long before it goes to
// sleep: a request hops from the dispatcher to a task and on to the blocking
// pool, and waking a sleeping thread costs more than the whole exchange on a
// fast link. The spin ends at once when work arrives.
constexpr auto kIdleSpin = std::chrono::microseconds(100);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

template <class Ready>
void spin_until(Ready ready) {
    auto end = std::chrono::steady_clock::now() + kIdleSpin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return;
            cpu_relax();
        }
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

class ThreadRuntime final : public Runtime {
  public:
    ThreadRuntime()
        : max_task_threads_(
              std::clamp(std::thread::hardware_concurrency(), kMinTaskThreads, kMaxTaskThreads)) {}

    void spawn(std::function<void()> task) override {
        std::unique_lock lock(task_mu_);
        tasks_.push_back(std::move(task));
        task_pending_.store(tasks_.size(), std::memory_order_relaxed);
        if (task_idle_ >= tasks_.size() || task_threads_ >= max_task_threads_) {
            lock.unlock();
            task_cv_.notify_one();
            return;
        }
        ++task_threads_;
        try {
            std::thread([this] { task_loop(); }).detach();
        } catch (const std::system_error& e) {
            --task_threads_;
            if (task_threads_ > 0) return;  // a running task thread will take it
            // No task thread at all: run it here rather than never.
            auto t = std::move(tasks_.back());
            tasks_.pop_back();
            task_pending_.store(tasks_.size(), std::memory_order_relaxed);
            lock.unlock();
            std::fprintf(stderr,
                         "ostrada: cannot start a task thread (%s); running the task in place\n",
                         e.what());
            run_task(t);
        }
    }

    void run_blocking(std::function<void()> job, std::function<void(std::string)> done) override {
        std::unique_lock lock(pool_mu_);
        jobs_.push_back({std::move(job), std::move(done)});
        pending_.store(jobs_.size(), std::memory_order_relaxed);
        if (idle_ >= jobs_.size() || threads_ >= kMaxBlockingThreads) {
            lock.unlock();
            pool_cv_.notify_one();
            return;
        }
        ++threads_;
        try {
            std::thread([this] { blocking_loop(); }).detach();
        } catch (const std::system_error& e) {
            --threads_;
            // Without a new thread the job could wait behind stalled ones for
            // as long as they take; it fails now instead, so its caller answers.
            Job j = std::move(jobs_.back());
            jobs_.pop_back();
            pending_.store(jobs_.size(), std::memory_order_relaxed);
            lock.unlock();
            j.done(std::string("cannot start a thread for blocking work: ") + e.what());
        }
    }

  private:
    struct Job {
        std::function<void()> work;
        std::function<void(std::string)> done;
    };

    void task_loop() {
        std::unique_lock lock(task_mu_);
        for (;;) {
            ++task_idle_;
            if (tasks_.empty()) {
                lock.unlock();
                spin_until([this] { return task_pending_.load(std::memory_order_relaxed) > 0; });
                lock.lock();
            }
            task_cv_.wait(lock, [this] { return !tasks_.empty(); });
            --task_idle_;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            task_pending_.store(tasks_.size(), std::memory_order_relaxed);
            lock.unlock();
            run_task(task);
            task = nullptr;
            lock.lock();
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

    void blocking_loop() {
        std::unique_lock lock(pool_mu_);
        for (;;) {
            if (jobs_.empty()) {
                ++idle_;
                lock.unlock();
                spin_until([this] { return pending_.load(std::memory_order_relaxed) > 0; });
                lock.lock();
                bool got =
                    pool_cv_.wait_for(lock, kBlockingIdleLinger, [this] { return !jobs_.empty(); });
                --idle_;
                if (!got) {
                    --threads_;
                    return;
                }
            }
            Job j = std::move(jobs_.front());
            jobs_.pop_front();
            pending_.store(jobs_.size(), std::memory_order_relaxed);
            lock.unlock();
            std::string failure;
            try {
                j.work();
            } catch (...) {
                failure = failure_text(std::current_exception());
            }
            run_done(j.done, std::move(failure));
            j = {};  // the job's captures go before the thread waits again
            lock.lock();
        }
    }

    static void run_done(const std::function<void(std::string)>& done, std::string failure) {
        try {
            done(std::move(failure));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ostrada: a blocking job's completion threw: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr,
                         "ostrada: a blocking job's completion threw an unknown exception\n");
        }
    }

    std::mutex task_mu_;
    std::condition_variable task_cv_;
    std::deque<std::function<void()>> tasks_;
    const unsigned max_task_threads_;
    unsigned task_threads_ = 0;
    std::size_t task_idle_ = 0;
    std::atomic<std::size_t> task_pending_{0};  // tasks_.size(), for the idle spin

    std::mutex pool_mu_;
    std::condition_variable pool_cv_;
    std::deque<Job> jobs_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::atomic<std::size_t> pending_{0};  // jobs_.size(), for the idle spin
};

}  // namespace

Runtime& Runtime::instance() {
    // Never destroyed: detached pool threads may still be running when the
    // process exits, and must not find their runtime gone.
    static Runtime* runtime = new ThreadRuntime();
    return *runtime;
}

}  // namespace ostrada
