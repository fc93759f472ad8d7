/*
 * Joins one platform window to the bridge. The constructor makes an event hub over the platform, a
 * handle that lets the back end emit through that hub, and the bridge. Commands the shell does not
 * know itself go to the start-up's handler, together with the managed state. The platform then
 * reports page messages, document commits, finished downloads and the window's end; WindowCore
 * forwards each to the bridge or the hub.
 */
#include "shell/window_core.h"

#include "commands/preset_files.h"
#include "lib/app_paths.h"

namespace ostrada {

namespace {

// What the back end sees of the shell: events go to the page, the data folder
// is the user's.
class ShellAppHandle final : public AppHandle {
  public:
    explicit ShellAppHandle(std::shared_ptr<EventHub> events) : events_(std::move(events)) {}
    void emit(std::string_view event, std::string payload_json) override {
        events_->emit(event, std::move(payload_json));
    }
    Result<std::filesystem::path, std::string> app_data_dir() const override {
        return resolve_app_data_dir();
    }

  private:
    std::shared_ptr<EventHub> events_;
};

OwnCommandHandler own_commands(const ShellParts& parts, const AppPtr& app) {
    // Handler, state and handle are captured by value, so the closure does not depend on the
    // lifetime of parts.
    return [handler = parts.handler, state = parts.state, app](
               std::string_view name, const nlohmann::json& args,
               std::shared_ptr<ReplyChannel> reply) {
        // With no handler set, this answers false, and the bridge treats the name as unknown.
        return handler && handler(Invocation{app, *state, name, args, std::move(reply)});
    };
}

}  // namespace

std::string download_payload(const DownloadOutcome& outcome) {
    ojson o = ojson::object();
    o["path"] = outcome.path;
    o["error"] = outcome.error ? ojson(*outcome.error) : ojson(nullptr);
    // The replace handler turns invalid UTF-8 in a path into replacement characters instead of
    // making dump() throw. An indent of -1 gives compact output.
    return o.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

WindowCore::WindowCore(const ShellParts& parts, Platform& platform)
    : parts_(parts),
      events_(std::make_shared<EventHub>(platform)),
      handle_(std::make_shared<ShellAppHandle>(events_)),
      bridge_(parts.context, platform, events_, parts.invoke_key, parts.plugins,
              own_commands(parts, handle_)) {
    // The program's own folder (the Settings page opens it) and its presets.
    if (auto presets = preset_dir(*handle_)) bridge_.grants().grant_folder(presets.value());
}

void WindowCore::page_message(const std::optional<std::string>& text,
                              std::shared_ptr<ReplyChannel> reply) {
    bridge_.handle_message(parts_.context.window.label, text, std::move(reply));
}

void WindowCore::page_committed() {
    events_->reset();
}

void WindowCore::download_done(const DownloadOutcome& outcome) {
    // Only a successful download's path becomes openable. The event goes to the page either way,
    // with error set to null on success.
    if (!outcome.error) bridge_.grants().grant_file(outcome.path);
    events_->emit(kDownloadEvent, download_payload(outcome));
}

void WindowCore::window_gone() {
    events_->close();
}

}  // namespace ostrada
