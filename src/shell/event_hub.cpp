#include "shell/event_hub.h"

#include <nlohmann/json.hpp>

#include "shell/page_scripts.h"

namespace ostrada {

void EventHub::emit(std::string_view event, std::string payload_json) {
    const auto listened = [&] {
        const auto it = listeners_.find(event);
        return !closed_ && it != listeners_.end() && !it->second.empty();
    };
    {
        std::lock_guard lock(mu_);
        if (!listened()) return;
    }
    // The payload goes into the script as it is, so it must be exactly one
    // JSON value; accept() checks that without building a document.
    if (!nlohmann::json::accept(payload_json)) return;
    bool wake = false;
    {
        std::lock_guard lock(mu_);
        if (!listened() || queue_.size() >= kMaxQueued) return;
        queue_.emplace_back(std::string(event), std::move(payload_json));
        wake = !wake_pending_;
        wake_pending_ = true;
    }
    if (wake) platform_.post([self = shared_from_this()] { self->flush(); });
}

void EventHub::flush() {
    if (in_flight_) return;  // the running script's completion flushes again
    std::deque<std::pair<std::string, std::string>> batch;
    {
        std::lock_guard lock(mu_);
        if (closed_ || queue_.empty()) {
            wake_pending_ = false;
            return;
        }
        const std::size_t n = std::min(queue_.size(), kMaxBatch);
        if (n == queue_.size()) {
            batch.swap(queue_);
        } else {
            batch.insert(batch.end(), std::make_move_iterator(queue_.begin()),
                         std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(n)));
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    in_flight_ = true;
    platform_.eval(delivery_script(batch), [self = shared_from_this()] {
        self->in_flight_ = false;
        self->flush();
    });
}

std::string EventHub::delivery_script(
    const std::deque<std::pair<std::string, std::string>>& events) {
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

void EventHub::reset() {
    std::lock_guard lock(mu_);
    listeners_.clear();
    queue_.clear();
}

void EventHub::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    queue_.clear();
}

}  // namespace ostrada
