#pragma once
// Carries back-end events to the page. emit() may be called from any thread
// and never waits for the page: events are queued and delivered on the main
// thread, in the order they were emitted, many per script run, with at most
// one script in flight so that a flood cannot starve the page.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/platform.h"

namespace ostrada {

class EventHub : public std::enable_shared_from_this<EventHub> {
  public:
    // How many events one script carries at most, and how many may wait.
    static constexpr std::size_t kMaxBatch = 4096;
    static constexpr std::size_t kMaxQueued = 1 << 20;

    explicit EventHub(Platform& platform) : platform_(platform) {}

    // Queues the event when the page listens to it; otherwise, or when the
    // queue is full or the hub is closed, drops it. `payload_json` must be one
    // JSON value; anything else is dropped too.
    void emit(std::string_view event, std::string payload_json);

    // The page's listeners, counted per event name (main thread).
    void listen(const std::string& event, std::uint64_t handler);
    void unlisten(const std::string& event, std::uint64_t handler);
    // A new page has no listeners; what was queued for the old one goes.
    void reset();
    // No more deliveries (the window is gone).
    void close();

    // The script that hands `events` ([name, payload] pairs) to the page.
    static std::string delivery_script(
        const std::deque<std::pair<std::string, std::string>>& events);

  private:
    void flush();

    Platform& platform_;
    std::mutex mu_;
    std::deque<std::pair<std::string, std::string>> queue_;
    std::map<std::string, std::map<std::uint64_t, int>, std::less<>> listeners_;
    bool wake_pending_ = false;
    bool closed_ = false;
    bool in_flight_ = false;  // main thread only
};

}  // namespace ostrada
