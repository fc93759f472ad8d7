/*
 * Queues events for the page and hands them over in batches on the main thread. emit() may run on
 * any thread: one SAX pass with Facts rejects anything but a single JSON value and picks out the
 * session, direction, timestamps and activity fields. The event is then queued under mu_ and
 * counted against its session's Waiting entry. Once a session's waiting count or bytes reach
 * bounds_, its foldable comm-log and sim-activity events go into one Fold item instead, which
 * take_batch expands into a summary and merged activity events. flush() keeps one script in flight
 * and sends the next only after page_took_batch().
 */
#include "shell/event_hub.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "shell/page_scripts.h"

namespace ostrada {

namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view kCommLog = "comm-log";
constexpr std::string_view kSimActivity = "sim-activity";
// What a fold counts for against its session's byte bound: about one summary.
constexpr std::size_t kFoldBytes = 256;

std::string dump(const ojson& j) { return j.dump(-1, ' ', false, ojson::error_handler_t::replace); }

// The index into CommLogFold::counts; -1 for an unknown direction makes the entry unfoldable, so
// it is queued as it came.
int direction_index(std::string_view d) {
    if (d == "tx") return 0;
    if (d == "rx") return 1;
    if (d == "error") return 2;
    if (d == "info") return 3;
    return -1;
}

}  // namespace

void CommLogFold::add(int direction, std::int64_t timestamp_ms, std::optional<double> elapsed_ms) {
    if (entries() == 0) first_timestamp_ms = timestamp_ms;
    last_timestamp_ms = timestamp_ms;
    ++counts[static_cast<std::size_t>(direction)];
    // The page counts reply times of rx entries only, and only finite ones
    // reach it (a payload cannot carry any other).
    if (direction != 1 || !elapsed_ms || !std::isfinite(*elapsed_ms)) return;
    const double ms = *elapsed_ms;
    // The first reply sets both bounds, since the zero they start at may lie outside the real
    // range.
    min_ms = replies == 0 ? ms : std::min(min_ms, ms);
    max_ms = replies == 0 ? ms : std::max(max_ms, ms);
    reply_sum_ms += ms;
    recent[replies % kRecent] = ms;
    ++replies;
}

std::string CommLogFold::to_json(std::string_view session_id) const {
    ojson j;
    j["sessionId"] = session_id;
    j["txCount"] = counts[0];
    j["rxCount"] = counts[1];
    j["errorCount"] = counts[2];
    j["infoCount"] = counts[3];
    j["replyCount"] = replies;
    j["replySumMs"] = reply_sum_ms;
    // Without replies min_ms and max_ms were never set, so they go out as null.
    j["minMs"] = replies ? ojson(min_ms) : ojson(nullptr);
    j["maxMs"] = replies ? ojson(max_ms) : ojson(nullptr);
    ojson recent_ms = ojson::array();
    const std::uint64_t kept = std::min<std::uint64_t>(replies, kRecent);
    // Oldest first: with 75 replies, kept is 60 and i runs 15..74, reading slots 15..59 and then
    // 0..14.
    for (std::uint64_t i = replies - kept; i < replies; ++i) recent_ms.push_back(recent[i % kRecent]);
    j["recentMs"] = std::move(recent_ms);
    j["firstTimestampMs"] = first_timestamp_ms;
    j["lastTimestampMs"] = last_timestamp_ms;
    return dump(j);
}

// What emit() learns of a payload while it checks that it is one JSON value:
// the top-level keys that say whose event it is and what a fold needs.
struct EventHub::Facts : nlohmann::json_sax<nlohmann::json> {
    std::optional<std::string> session;
    int direction = -1;
    std::optional<std::int64_t> timestamp_ms;
    std::optional<double> elapsed_ms;
    std::optional<std::string> space;
    std::optional<std::uint32_t> address;
    std::optional<std::int64_t> value;

    bool foldable_log() const { return session && direction >= 0 && timestamp_ms; }
    bool mergeable_activity() const { return session && space && address && value; }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t v) override { return integer(v, true); }
    bool number_unsigned(number_unsigned_t v) override {
        // An unsigned value above the int64 range is still valid JSON but is not stored, since the
        // cast would wrap it.
        return integer(static_cast<std::int64_t>(v), v <= static_cast<std::uint64_t>(
                                                         std::numeric_limits<std::int64_t>::max()));
    }
    // Only elapsedMs accepts a fractional number; a fractional timestamp, address or value leaves
    // that fact unset.
    bool number_float(number_float_t v, const string_t&) override {
        if (top() && key_ == Key::elapsed) elapsed_ms = v;
        return scalar();
    }
    bool string(string_t& v) override {
        if (top()) {
            if (key_ == Key::session) session = v;
            else if (key_ == Key::direction) direction = direction_index(v);
            else if (key_ == Key::space) space = v;
        }
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override {
        ++depth_;
        return true;
    }
    // Only keys of the root object are recognized; every other key, value and container boundary
    // resets key_, so a value counts only for the key right before it.
    bool key(string_t& k) override {
        key_ = Key::other;
        if (depth_ != 1) return true;
        if (k == "sessionId") key_ = Key::session;
        else if (k == "direction") key_ = Key::direction;
        else if (k == "timestampMs") key_ = Key::timestamp;
        else if (k == "elapsedMs") key_ = Key::elapsed;
        else if (k == "space") key_ = Key::space;
        else if (k == "address") key_ = Key::address;
        else if (k == "value") key_ = Key::value;
        return true;
    }
    bool end_object() override {
        --depth_;
        key_ = Key::other;
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth_;
        key_ = Key::other;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    // Returning false stops the parse and makes sax_parse return false, so emit drops the payload.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    enum class Key { other, session, direction, timestamp, elapsed, space, address, value };
    // A value directly under the root object, named by the key before it.
    bool top() const { return depth_ == 1; }
    bool scalar() {
        key_ = Key::other;
        return true;
    }
    // An address outside 0..UINT32_MAX, such as -1 or 4294967296, stays unset, so that activity is
    // not mergeable and is queued as an ordinary event.
    bool integer(std::int64_t v, bool fits) {
        if (top() && fits) {
            if (key_ == Key::timestamp) timestamp_ms = v;
            else if (key_ == Key::elapsed) elapsed_ms = static_cast<double>(v);
            else if (key_ == Key::address && v >= 0 && v <= std::numeric_limits<std::uint32_t>::max())
                address = static_cast<std::uint32_t>(v);
            else if (key_ == Key::value) value = v;
        }
        return scalar();
    }

    int depth_ = 0;
    Key key_ = Key::other;
};

// Callers hold mu_; once closed, no event counts as listened, so emit drops everything.
bool EventHub::listened(std::string_view event) const {
    const auto it = listeners_.find(event);
    return !closed_ && it != listeners_.end() && !it->second.empty();
}

void EventHub::emit(std::string_view event, std::string payload_json) {
    {
        std::lock_guard lock(mu_);
        // Checked before parsing so unlistened events cost no parse, and again below because
        // listeners may change while the lock is released.
        if (!listened(event)) return;
    }
    // The payload goes into the script as it is, so it must be exactly one
    // JSON value; the same pass reads what a fold needs.
    Facts facts;
    if (!nlohmann::json::sax_parse(payload_json, &facts)) return;
    const bool log = event == kCommLog && facts.foldable_log();
    const bool activity = event == kSimActivity && facts.mergeable_activity();

    bool wake = false;
    {
        std::lock_guard lock(mu_);
        if (!listened(event)) return;
        Item item{std::string(event), {}, {}, nullptr};
        if (facts.session) {
            auto it = waiting_.find(*facts.session);
            if (it == waiting_.end()) it = waiting_.emplace(*facts.session, Waiting{}).first;
            Waiting& w = it->second;
            // With the default bound of 2048 events, a foldable event arriving while 2048 of its
            // session's items wait is folded; other events keep queuing past the bound.
            const bool over = w.events >= bounds_.events || w.bytes >= bounds_.bytes;
            if (over && (log || activity)) {
                // A new fold is queued once, where the first folded entry would have been,
                // counting as one event of kFoldBytes; later over-bound events join it while it
                // stays open.
                if (!w.open) {
                    auto fold = std::make_unique<Fold>();
                    fold->session = *facts.session;
                    w.open = fold.get();
                    ++w.events;
                    w.bytes += kFoldBytes;
                    queue_.push_back(Item{std::string(kCommLogSummaryEvent), {}, *facts.session,
                                          std::move(fold)});
                }
                // Activity keeps only the last value per space and address; a later write to the
                // same pair overwrites it.
                if (log)
                    w.open->log.add(facts.direction, *facts.timestamp_ms, facts.elapsed_ms);
                else
                    w.open->activity[{std::move(*facts.space), *facts.address}] = *facts.value;
                return;  // the queue is not empty, so a flush is already due
            }
            // Anything of this session queued after a fold closes it, so
            // that the session's order holds across the summary.
            w.open = nullptr;
            ++w.events;
            w.bytes += payload_json.size();
            item.session = *facts.session;
        }
        item.payload = std::move(payload_json);
        queue_.push_back(std::move(item));
        // Only the first event since wake_pending_ was cleared posts a flush; it stays set while a
        // script is in flight, so page_took_batch drives the next flush instead.
        wake = !wake_pending_;
        wake_pending_ = true;
    }
    // Posted outside the lock; the captured shared_ptr keeps the hub alive until flush runs, so
    // the hub must be owned by a shared_ptr.
    if (wake) platform_.post([self = shared_from_this()] { self->flush(); });
}

void EventHub::expand(const Fold& fold,
                      std::deque<std::pair<std::string, std::string>>& into) const {
    // A fold holding only activity has no log entries and yields no summary; activity events
    // follow in map order, by space and then address.
    if (fold.log.entries() > 0 && listened(kCommLogSummaryEvent))
        into.emplace_back(std::string(kCommLogSummaryEvent), fold.log.to_json(fold.session));
    for (const auto& [where, value] : fold.activity) {
        ojson j;
        j["sessionId"] = fold.session;
        j["space"] = where.first;
        j["address"] = where.second;
        j["value"] = value;
        into.emplace_back(std::string(kSimActivity), dump(j));
    }
}

void EventHub::take_batch(std::deque<std::pair<std::string, std::string>>& into) {
    // Counts items, not events: a fold can expand to many events, so one batch may carry more than
    // kMaxBatch events.
    const std::size_t n = std::min(queue_.size(), kMaxBatch);
    for (std::size_t i = 0; i < n; ++i) {
        Item& item = queue_.front();
        if (!item.session.empty()) {
            // Every queued item with a session was counted in its Waiting entry when queued, so
            // the lookup finds it; reset and close clear both together.
            const auto it = waiting_.find(item.session);
            Waiting& w = it->second;
            --w.events;
            w.bytes -= item.fold ? kFoldBytes : item.payload.size();
            // Once its fold leaves the queue, later over-bound events of the session start a new
            // fold instead of joining one already sent.
            if (item.fold && w.open == item.fold.get()) w.open = nullptr;
            if (w.events == 0) waiting_.erase(it);
        }
        if (item.fold)
            expand(*item.fold, into);
        else
            into.emplace_back(std::move(item.name), std::move(item.payload));
        queue_.pop_front();
    }
}

void EventHub::flush() {
    if (in_flight_) return;  // the page's word that it took the last one flushes again
    std::deque<std::pair<std::string, std::string>> batch;
    {
        std::lock_guard lock(mu_);
        if (!closed_) take_batch(batch);
        if (batch.empty()) {
            // With the queue empty or the hub closed, wake_pending_ is cleared so the next emit
            // posts a flush again.
            wake_pending_ = !queue_.empty() && !closed_;
            if (!wake_pending_) return;
        }
    }
    if (batch.empty()) {
        // Only folds whose summary nobody listens to: look again.
        platform_.post([self = shared_from_this()] { self->flush(); });
        return;
    }
    // Cleared by page_took_batch, not by eval's completion, whose callback does nothing.
    in_flight_ = true;
    platform_.eval(delivery_script(batch), [] {});
}

void EventHub::page_took_batch() {
    if (!in_flight_) return;
    in_flight_ = false;
    flush();
}

std::string EventHub::delivery_script(
    const std::deque<std::pair<std::string, std::string>>& events) {
    // A size estimate: 64 for the wrapper and 8 per event for brackets, quotes and comma; a
    // 12-byte name with a 100-byte payload adds 120.
    std::size_t size = 64;
    for (const auto& [name, payload] : events) size += name.size() + payload.size() + 8;
    std::string s;
    s.reserve(size);
    s += kDeliverFunction;
    s += "([";
    bool first = true;
    for (const auto& [name, payload] : events) {
        if (!first) s += ',';
        first = false;
        s += '[';
        // The name is written as a JSON string, so quotes or backslashes in it cannot end the
        // literal.
        s += nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        s += ',';
        s += payload;  // checked to be one JSON value when it was queued
        s += ']';
    }
    s += "]);";
    return s;
}

void EventHub::listen(const std::string& event, std::uint64_t handler) {
    std::lock_guard lock(mu_);
    // Counted per handler: a handler that listened twice needs two unlisten calls before it stops
    // counting.
    ++listeners_[event][handler];
}

void EventHub::unlisten(const std::string& event, std::uint64_t handler) {
    std::lock_guard lock(mu_);
    const auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    const auto h = it->second.find(handler);
    if (h != it->second.end() && --h->second <= 0) it->second.erase(h);
    if (it->second.empty()) listeners_.erase(it);
}

// closed_ is left as it is, so a closed hub stays closed after reset.
void EventHub::reset() {
    std::lock_guard lock(mu_);
    listeners_.clear();
    queue_.clear();
    waiting_.clear();
    // The old page will not answer for its script, and nothing waits to be
    // flushed any more: the next event wakes the flush again.
    in_flight_ = false;
    wake_pending_ = false;
}

// Listeners are kept, but once closed_ is set listened() reports none and flush takes nothing, so
// nothing more is delivered.
void EventHub::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    queue_.clear();
    waiting_.clear();
}

}  // namespace ostrada
