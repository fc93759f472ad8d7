#pragma once
// The page's one door into the program: takes a command message as the page
// posted it, checks it (form, invoke key, capability) and hands it to the
// program's own command handler or to the shell's commands. Platform-neutral.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "json/reply_channel.h"
#include "shell/app_context.h"
#include "shell/event_hub.h"
#include "shell/path_grants.h"
#include "shell/platform.h"

namespace ostrada {

// Handles a call of one of the program's own commands and answers `reply`, or
// returns false when `name` is none of them.
using OwnCommandHandler = std::function<bool(std::string_view name, const nlohmann::json& args,
                                             std::shared_ptr<ReplyChannel> reply)>;

struct PluginSet {
    bool opener = false;
    bool dialogs = false;
};

class Bridge {
  public:
    Bridge(const AppContext& context, Platform& platform, std::shared_ptr<EventHub> events,
           std::string invoke_key, PluginSet plugins, OwnCommandHandler own);

    // One message from the window `window_label`: its text, or nothing when
    // the page posted something that is not a string. Always answers `reply`
    // exactly once (perhaps later, on the main thread).
    void handle_message(std::string_view window_label, const std::optional<std::string>& text,
                        std::shared_ptr<ReplyChannel> reply);

    // What the opener may hand over; the dialogs' answers add to it.
    PathGrants& grants() { return grants_; }

  private:
    // False when the shell has no such command.
    bool shell_command(std::string_view name, const nlohmann::json& args,
                       const std::shared_ptr<ReplyChannel>& reply);

    const AppContext& context_;
    Platform& platform_;
    std::shared_ptr<EventHub> events_;
    std::string key_;
    PluginSet plugins_;
    OwnCommandHandler own_;
    PathGrants grants_;
};

// file:// address of an absolute path, every byte outside the unreserved set
// percent-encoded.
std::string file_uri(std::string_view absolute_path);

}  // namespace ostrada
