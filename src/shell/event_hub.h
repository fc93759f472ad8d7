#pragma once
// Carries back-end events to the page. emit() may be called from any thread
// and never waits for the page: events are queued and delivered on the main
// thread, in the order they were emitted, many per script run, with at most
// one script in flight so that a flood cannot starve the page. A script
// counts as in flight until the page says it took it (page_took_batch),
// which the page's bridge does after its next frame and a turn of its
// timers: a page that cannot keep up is sent one script a frame, and has its
// frames, input and timers between them.
//
// What waits for the page is bounded per session. A session that emits
// faster than the page takes its events (a simulator under a fast peer) has
// its comm-log entries beyond the bound folded into one summary, sent as a
// `comm-log-summary` event where the first folded entry would have been: the
// page's statistics stay exact and its log says how many lines it was not
// sent. Its sim-activity beyond the bound is merged to the last value per
// address, delivered at the same place. Everything else (connection-state
// above all) is always delivered. The session's threads pay one parse of the
// payload per event, as the check that it is one JSON value always cost.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/platform.h"

namespace ostrada {

inline constexpr std::string_view kCommLogSummaryEvent = "comm-log-summary";

// How much may wait for the page per session before its entries are folded.
struct EventBounds {
    std::size_t events = 2048;
    std::size_t bytes = 4u << 20;
};

// The comm-log entries of one session that the page is not sent one by one:
// what its statistics need of them.
struct CommLogFold {
    static constexpr std::size_t kRecent = 60;  // the page's trend length

    std::array<std::uint64_t, 4> counts{};  // tx, rx, error, info
    std::uint64_t replies = 0;              // rx entries with a reply time
    double reply_sum_ms = 0;
    double min_ms = 0, max_ms = 0;
    std::array<double, kRecent> recent{};  // a ring of the last reply times
    std::int64_t first_timestamp_ms = 0, last_timestamp_ms = 0;

    std::uint64_t entries() const { return counts[0] + counts[1] + counts[2] + counts[3]; }
    // `direction` 0..3 as CommDirection; `elapsed_ms` only for a reply time.
    void add(int direction, std::int64_t timestamp_ms, std::optional<double> elapsed_ms);
    // The `comm-log-summary` payload, keys in a fixed order.
    std::string to_json(std::string_view session_id) const;
};

class EventHub : public std::enable_shared_from_this<EventHub> {
  public:
    // How many events one script carries at most.
    static constexpr std::size_t kMaxBatch = 1024;

    explicit EventHub(Platform& platform, EventBounds bounds = {})
        : platform_(platform), bounds_(bounds) {}

    // Queues the event when the page listens to it; otherwise, or when the
    // hub is closed, drops it. `payload_json` must be one JSON value;
    // anything else is dropped too.
    void emit(std::string_view event, std::string payload_json);

    // The page's listeners, counted per event name (main thread).
    void listen(const std::string& event, std::uint64_t handler);
    void unlisten(const std::string& event, std::uint64_t handler);
    // The page has taken the last script and drawn a frame since (main thread).
    void page_took_batch();
    // A new page has no listeners; what was queued for the old one goes.
    void reset();
    // No more deliveries (the window is gone).
    void close();

    // The script that hands `events` ([name, payload] pairs) to the page.
    static std::string delivery_script(
        const std::deque<std::pair<std::string, std::string>>& events);

  private:
    // One session's summary-in-waiting: folded comm-log entries, and merged
    // sim-activity keyed by space and address (delivered in that order).
    struct Fold {
        std::string session;
        CommLogFold log;
        std::map<std::pair<std::string, std::uint32_t>, std::int64_t> activity;
    };
    struct Item {
        std::string name;
        std::string payload;
        std::string session;  // empty when the event belongs to none
        std::unique_ptr<Fold> fold;
    };
    struct Waiting {
        std::size_t events = 0, bytes = 0;
        Fold* open = nullptr;  // the fold at the queue's end for this session
    };
    struct Facts;

    void flush();
    void take_batch(std::deque<std::pair<std::string, std::string>>& into);
    void expand(const Fold& fold, std::deque<std::pair<std::string, std::string>>& into) const;
    bool listened(std::string_view event) const;

    Platform& platform_;
    const EventBounds bounds_;
    std::mutex mu_;
    std::deque<Item> queue_;
    std::map<std::string, Waiting, std::less<>> waiting_;
    std::map<std::string, std::map<std::uint64_t, int>, std::less<>> listeners_;
    bool wake_pending_ = false;
    bool closed_ = false;
    bool in_flight_ = false;  // main thread only
};

}  // namespace ostrada
