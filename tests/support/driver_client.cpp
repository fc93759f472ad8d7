/*
 * Runs the driver as a child process and talks to it in JSON lines: each command goes out as one
 * line with a numeric id, and pump files every line read back as an answer, an event or a stray
 * line. The waiting methods loop on pump until their condition holds or the deadline passes, so
 * answers and events that arrive meanwhile are kept for later calls.
 */
#include "driver_client.h"

#include <cstdlib>
#include <system_error>

namespace ostrada::test {

DriverClient::DriverClient(std::vector<std::string> extra_env) {
    char tmpl[] = "/tmp/ostrada-driver-XXXXXX";
    // If mkdtemp fails, data_home_ stays empty, XDG_DATA_HOME is passed with an empty value, and
    // the destructor removes nothing.
    if (mkdtemp(tmpl)) data_home_ = tmpl;
    std::vector<std::string> env{"XDG_DATA_HOME=" + data_home_.string()};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    child_ = Child::spawn({build_path("ostrada-driver")}, true, env);
}

DriverClient::~DriverClient() {
    child_.stop();
    if (!data_home_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(data_home_, ec);
    }
}

int DriverClient::send(const std::string& cmd, const nlohmann::json& args) {
    int id = next_id_++;
    send_line(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    return id;
}

void DriverClient::send_line(const std::string& line) {
    child_.write(line + "\n");
}

std::optional<DriverAnswer> DriverClient::call(const std::string& cmd, const nlohmann::json& args,
                                               std::chrono::milliseconds limit) {
    return wait_answer(send(cmd, args), limit);
}

std::optional<DriverAnswer> DriverClient::wait_answer(const nlohmann::json& id,
                                                      std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // checked keeps the scan from comparing answers already seen again; each pump adds at most one
    // line.
    std::size_t checked = 0;
    for (;;) {
        for (; checked < answers_.size(); ++checked)
            if (answers_[checked].id == id) return answers_[checked];
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A timeout or a failed read ends the wait with nothing; answers filed meanwhile stay in
        // answers_.
        if (left.count() <= 0 || !pump(left)) return std::nullopt;
    }
}

std::vector<DriverEvent> DriverClient::events(std::string_view name) const {
    std::vector<DriverEvent> out;
    for (const auto& e : events_)
        if (e.name == name) out.push_back(e);
    return out;
}

bool DriverClient::wait_events(const std::function<bool(const std::vector<DriverEvent>&)>& pred,
                               std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (pred(events_)) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The predicate is checked once more after the last read, so an event filed by that read
        // still counts.
        if (left.count() <= 0 || !pump(left)) return pred(events_);
    }
}

std::optional<int> DriverClient::finish(std::chrono::milliseconds limit) {
    // Closing stdin comes first; the loop then drains the remaining output until reads stop or the
    // deadline passes.
    child_.close_stdin();
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(left)) break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Whatever is left of the same deadline bounds the wait for the exit, never below zero.
    return child_.wait(std::max(left, std::chrono::milliseconds(0)));
}

bool DriverClient::pump(std::chrono::milliseconds limit) {
    auto line = child_.read_line(limit);
    if (!line) return false;
    // The +1 counts the line end, so output_bytes() reports lines with their line ends.
    output_bytes_ += line->size() + 1;
    // Parsing without exceptions: bad JSON becomes a discarded value, which fails both checks
    // below and ends up in stray_.
    auto v = nlohmann::ordered_json::parse(*line, nullptr, false);
    if (v.is_object() && v.contains("event") && v["event"].is_string() && v.contains("payload")) {
        events_.push_back({v["event"].get<std::string>(), v["payload"]});
    } else if (v.is_object() && v.contains("id") && (v.contains("ok") != v.contains("err"))) {
        bool ok = v.contains("ok");
        answers_.push_back(
            {nlohmann::json::parse(v["id"].dump()), ok, ok ? v["ok"] : v["err"], *line});
    } else {
        stray_.push_back(*line);
    }
    return true;
}

}  // namespace ostrada::test
