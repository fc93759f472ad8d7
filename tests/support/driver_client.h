#pragma once
// Drives build/ostrada-driver from a GoogleTest program.
//
//   ostrada::test::DriverClient d;                       // private XDG_DATA_HOME
//   auto a = d.call("sim_read", {{"sessionId", "x"}, {"space", "coils"},
//                                {"start", 0}, {"count", 1}});
//   ASSERT_TRUE(a);                                     // answered in time
//   EXPECT_FALSE(a->ok);  EXPECT_EQ(a->err(), "...");
//   d.events("connection-state")                         // events seen so far
//
// Every line the driver writes is collected while waiting: answers by id,
// events in arrival order. The driver is stopped by its pid when the client
// goes away, and the temporary data folder is removed.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"

namespace ostrada::test {

using namespace std::chrono_literals;

struct DriverAnswer {
    nlohmann::json id;
    bool ok = false;               // {"ok": ...} rather than {"err": ...}
    nlohmann::ordered_json value;  // the result, or the error text as a JSON string
    std::string line;              // the line as written

    // The error text ("" for an ok answer).
    std::string err() const {
        return !ok && value.is_string() ? value.get<std::string>() : std::string();
    }
};

struct DriverEvent {
    std::string name;
    nlohmann::ordered_json payload;  // keys in the order they were written
};

class DriverClient {
  public:
    // Starts the driver; `extra_env` entries ("NAME=value") are added to its
    // environment after XDG_DATA_HOME.
    explicit DriverClient(std::vector<std::string> extra_env = {});
    ~DriverClient();
    DriverClient(const DriverClient&) = delete;
    DriverClient& operator=(const DriverClient&) = delete;

    // The private XDG_DATA_HOME; the driver's data folder is data_home()/"dev.ostrada.app".
    const std::filesystem::path& data_home() const { return data_home_; }

    // Sends one command under a fresh numeric id and waits for its answer.
    std::optional<DriverAnswer> call(const std::string& cmd,
                                     const nlohmann::json& args = nlohmann::json::object(),
                                     std::chrono::milliseconds limit = 5s);
    // Sends one command under a fresh numeric id without waiting; the id.
    int send(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
    // Sends `line` as it stands (a line end is added).
    void send_line(const std::string& line);
    // The answer with this id, waiting for it up to `limit`.
    std::optional<DriverAnswer> wait_answer(const nlohmann::json& id,
                                            std::chrono::milliseconds limit = 5s);

    // Every answer so far, in the order written.
    const std::vector<DriverAnswer>& answers() const { return answers_; }
    // Events so far, in the order written; all of them or those named `name`.
    const std::vector<DriverEvent>& events() const { return events_; }
    std::vector<DriverEvent> events(std::string_view name) const;
    void clear_events() { events_.clear(); }
    // Reads on until `pred` holds over the events, or the time runs out.
    bool wait_events(const std::function<bool(const std::vector<DriverEvent>&)>& pred,
                     std::chrono::milliseconds limit = 5s);
    // Bytes the driver has written so far (the lines read, with their line ends).
    std::size_t output_bytes() const { return output_bytes_; }
    // Lines that were neither an answer nor an event (a fault of the driver).
    const std::vector<std::string>& stray_lines() const { return stray_; }

    // Closes stdin, reads what is left and waits for the exit; the status, or
    // nothing when the driver did not end within `limit`.
    std::optional<int> finish(std::chrono::milliseconds limit = 10s);

    Child& child() { return child_; }

  private:
    // Reads and files one line; false when none came within `limit`.
    bool pump(std::chrono::milliseconds limit);

    std::filesystem::path data_home_;
    Child child_;
    int next_id_ = 1;
    std::vector<DriverAnswer> answers_;
    std::vector<DriverEvent> events_;
    std::vector<std::string> stray_;
    std::size_t output_bytes_ = 0;
};

}  // namespace ostrada::test
