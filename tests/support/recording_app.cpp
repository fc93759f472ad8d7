/*
 * Records emitted events under one mutex and signals a condition variable, so wait_for wakes on
 * each new event and re-evaluates its predicate over the full list. Readers get copies taken under
 * the lock.
 */
#include "recording_app.h"

namespace ostrada {

void RecordingApp::emit(std::string_view event, std::string payload_json) {
    {
        std::lock_guard lock(mu_);
        events_.push_back({std::string(event), std::move(payload_json)});
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    cv_.notify_all();
}

Result<std::filesystem::path, std::string> RecordingApp::app_data_dir() const {
    // An empty path means the test gave no data folder, so callers get a failure.
    if (data_dir_.empty()) return fail(std::string("no data folder in this test"));
    return data_dir_;
}

std::vector<RecordedEvent> RecordingApp::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

std::vector<std::string> RecordingApp::payloads(std::string_view name) const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_)
        if (e.name == name) out.push_back(e.payload);
    return out;
}

void RecordingApp::clear() {
    std::lock_guard lock(mu_);
    events_.clear();
}

bool RecordingApp::wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                            std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // The predicate runs with the mutex held, so it must not call back into this object.
    return cv_.wait_for(lock, limit, [&] { return pred(events_); });
}

}  // namespace ostrada
