#pragma once
// The one command handler: matches a command name, reads its arguments by key
// and type, runs the body inline or as a task, and answers exactly once.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "json/reply_channel.h"

namespace ostrada {

struct CommandContext {
    AppPtr app;
    SessionManager& manager;
};

// Handles the call and returns true, or returns false without touching `reply`
// when `name` is none of the thirteen commands (the host answers that itself,
// see unknown_command_text). `args` are read before this returns: a request
// command's task takes what it read from them, not the arguments.
bool dispatch_command(const CommandContext& ctx, std::string_view name, const nlohmann::json& args,
                      std::shared_ptr<ReplyChannel> reply);

// True for a command that runs as a task: handling its call never waits.
bool runs_as_task(std::string_view name);

// The host's answer to a name that is not a command.
std::string unknown_command_text(std::string_view name);

}  // namespace ostrada
