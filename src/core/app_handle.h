#pragma once
// The one seam between the back end and whatever hosts it: the window shell,
// the test driver (events as JSON lines) or a recording sink in unit tests.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrada {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends one event to the page. `payload_json` is the payload already written
    // as JSON text in its fixed key order. Must be safe to call from any thread,
    // must not block on the page, and never fails for the caller: an event that
    // cannot be delivered is dropped.
    virtual void emit(std::string_view event, std::string payload_json) = 0;

    // The per-user application-data folder (not created here). The error is the
    // resolver's own text.
    virtual Result<std::filesystem::path, std::string> app_data_dir() const = 0;
};

}  // namespace ostrada
