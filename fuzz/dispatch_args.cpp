// The dispatcher's reading of arguments on arbitrary {"cmd", "args"} input:
// every call it handles is answered exactly once, and it never crashes.
//
// Commands that would touch files, devices or sockets on the fuzzing machine
// are left out: the file commands, the port listing, and a connect_session
// whose config would be accepted (its refusals are fuzzed). With no session
// open, the remaining bodies answer without I/O.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "json/args.h"
#include "json/parse.h"
#include "lib/dispatcher.h"
#include "null_app.h"
#include "session/session_config_reader.h"
#include "session/session_manager.h"

namespace {

using namespace ostrada;

using fuzz::NullApp;

class CountingReply final : public ReplyChannel {
  public:
    explicit CountingReply(std::atomic<int>& answers) : answers_(answers) {}
    void resolve(ojson) override { answer(); }
    void reject(std::string text) override {
        if (text.empty()) std::abort();  // a refusal always says why
        answer();
    }

  private:
    void answer() {
        if (answered_.exchange(true)) std::abort();  // answered twice
        ++answers_;
    }
    std::atomic<int>& answers_;
    std::atomic<bool> answered_{false};
};

bool harmless(std::string_view cmd, const nlohmann::json& args) {
    static constexpr std::string_view kSkipped[] = {
        "list_serial_ports",  "get_preset_dir", "load_preset_files", "save_preset_file",
        "delete_preset_file", "read_text_file", "write_text_file"};
    for (auto s : kSkipped)
        if (cmd == s) return false;
    if (cmd == "connect_session") {
        auto config = json::find_arg(args, "config");
        auto id = json::find_arg(args, "sessionId");
        if (config && id && id->is_string() && read_session_config(*config)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto* manager = new SessionManager();
    static auto app = std::make_shared<NullApp>();

    auto parsed = json::parse_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed || !parsed->is_object()) return 0;
    const auto& msg = parsed.value();
    auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string()) return 0;
    static const nlohmann::json kNoArgs = nlohmann::json::object();
    auto a = msg.find("args");
    const nlohmann::json& args = a == msg.end() ? kNoArgs : *a;
    const auto& name = cmd->get_ref<const std::string&>();
    if (!harmless(name, args)) return 0;

    std::atomic<int> answers{0};
    bool handled;
    {
        auto reply = std::make_shared<CountingReply>(answers);
        handled = dispatch_command(CommandContext{app, *manager}, name, args, reply);
    }
    if (!handled) {
        if (answers != 0) std::abort();  // not handled means not answered
        return 0;
    }
    // The request commands answer from their task.
    for (int i = 0; answers == 0 && i < 5000; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (answers != 1) std::abort();
    return 0;
}
