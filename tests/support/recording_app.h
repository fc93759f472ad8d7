#pragma once
// An AppHandle that keeps every event it is given, for tests.
#include <condition_variable>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_handle.h"

namespace ostrada {

struct RecordedEvent {
    std::string name;
    std::string payload;
};

class RecordingApp : public AppHandle {
public:
    explicit RecordingApp(std::filesystem::path data_dir = {}) : data_dir_(std::move(data_dir)) {}

    void emit(std::string_view event, std::string payload_json) override;
    Result<std::filesystem::path, std::string> app_data_dir() const override;

    std::vector<RecordedEvent> events() const;
    // Events whose name is `name`, payloads parsed by the caller.
    std::vector<std::string> payloads(std::string_view name) const;
    void clear();
    // Waits until `pred` holds over the recorded events, or the time runs out.
    bool wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& pred,
                  std::chrono::milliseconds limit);

private:
    std::filesystem::path data_dir_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
};

}  // namespace ostrada
