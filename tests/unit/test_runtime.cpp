#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "runtime/runtime.h"

using namespace ostrada;
using namespace std::chrono_literals;

namespace {

TEST(Runtime, AJobThatThrowsEndsWithItsText) {
    std::promise<std::string> done;
    Runtime::instance().run_blocking(
        [] { throw std::runtime_error("port vanished"); },
        [&](std::string failure) { done.set_value(std::move(failure)); });
    auto f = done.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    auto text = f.get();
    EXPECT_NE(text.find("port vanished"), std::string::npos) << text;

    std::promise<std::string> odd;
    Runtime::instance().run_blocking(
        [] { throw 42; }, [&](std::string failure) { odd.set_value(std::move(failure)); });
    auto g = odd.get_future();
    ASSERT_EQ(g.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(g.get().empty());

    std::promise<Result<int, std::string>> value;
    Runtime::instance().run_blocking_value<int>(
        [] { return 7; }, [&](Result<int, std::string> r) { value.set_value(std::move(r)); });
    auto h = value.get_future();
    ASSERT_EQ(h.wait_for(5s), std::future_status::ready);
    auto r = h.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), 7);
}

// A thread that has run out of work makes the idle watch's check while it
// looks for more, and a task the check hands in is taken by that thread,
// with none woken or started for it.
TEST(Runtime, ATaskFromTheIdleWatchRunsOnTheWatchingThread) {
    // Kept by the watch, which the runtime keeps.
    struct State {
        std::atomic<bool> armed{false};
        std::promise<std::pair<std::thread::id, std::thread::id>> ran;
    };
    auto state = std::make_shared<State>();
    Runtime::instance().set_idle_watch([state] {
        if (!state->armed.exchange(false)) return;
        const auto watcher = std::this_thread::get_id();
        Runtime::instance().spawn(
            [state, watcher] { state->ran.set_value({watcher, std::this_thread::get_id()}); });
    });
    std::this_thread::sleep_for(1ms);  // no thread still looks after earlier work
    // The thread that runs this looks for work once it is done.
    Runtime::instance().spawn([state] { state->armed = true; });
    auto f = state->ran.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    const auto [watcher, runner] = f.get();
    EXPECT_EQ(watcher, runner);
    Runtime::instance().set_idle_watch([] {});
}

// Stalled blocking jobs (one per stalled session) must neither hold up new
// tasks nor keep further blocking jobs waiting, whether they were queued from
// outside or started by tasks, as a request's exchange is.
TEST(Runtime, StalledBlockingJobsDoNotStarveTasks) {
    for (bool from_tasks : {false, true}) {
        SCOPED_TRACE(from_tasks ? "jobs started by tasks" : "jobs queued from outside");
        constexpr int kStalled = 64;
        std::mutex mu;
        std::condition_variable cv;
        bool release = false;
        std::atomic<int> started{0}, finished{0};
        auto stall = [&] {
            Runtime::instance().run_blocking(
                [&] {
                    ++started;
                    std::unique_lock lock(mu);
                    cv.wait(lock, [&] { return release; });
                },
                [&](std::string failure) {
                    EXPECT_TRUE(failure.empty()) << failure;
                    ++finished;
                });
        };
        for (int i = 0; i < kStalled; ++i) {
            if (from_tasks)
                Runtime::instance().spawn(stall);
            else
                stall();
        }
        // Every one of them runs at once, each on its own thread.
        for (int i = 0; i < 500 && started < kStalled; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(started.load(), kStalled);

        std::promise<void> task_ran, job_ran, task_job_ran;
        Runtime::instance().spawn([&] { task_ran.set_value(); });
        Runtime::instance().run_blocking([] {}, [&](std::string) { job_ran.set_value(); });
        Runtime::instance().spawn([&] {
            Runtime::instance().run_blocking([] {}, [&](std::string) { task_job_ran.set_value(); });
        });
        EXPECT_EQ(task_ran.get_future().wait_for(2s), std::future_status::ready);
        EXPECT_EQ(job_ran.get_future().wait_for(2s), std::future_status::ready);
        EXPECT_EQ(task_job_ran.get_future().wait_for(2s), std::future_status::ready);

        {
            std::lock_guard lock(mu);
            release = true;
        }
        cv.notify_all();
        for (int i = 0; i < 500 && finished < kStalled; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(finished.load(), kStalled);
    }
}

TEST(Runtime, ATaskThatThrowsLeavesThePoolWorking) {
    for (int i = 0; i < 8; ++i)
        Runtime::instance().spawn([] { throw std::logic_error("fault in a task"); });
    std::promise<void> ran;
    Runtime::instance().spawn([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(2s), std::future_status::ready);
}

}  // namespace
