/*
 * Routes a command name to its handler through a fixed table of thirteen entries. Each entry is
 * either an inline body that returns its result, or a starter that reads its arguments and then
 * spawns a runtime task. Inline bodies read typed arguments by key through call before the body
 * runs, and dispatch_command wraps each one in a local CallAnswer so that a thrown exception
 * becomes a rejection. Request commands instead share one CallAnswer between the caller's thread
 * and the task, so whichever side lets go last refuses the call if nothing answered it.
 */
#include "lib/dispatcher.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <tuple>
#include <utility>

#include "json/args.h"
#include "lib/answer.h"
#include "runtime/runtime.h"
#include "session/session_config_reader.h"

namespace ostrada {

namespace {

using json::Value;

// Reads the arguments under `keys` as Ts, in order; the first that fails
// decides the answer and the body does not run.
template <class... Ts, std::size_t... I, class Body>
CommandResult call_impl(std::index_sequence<I...>, const Value& args, std::string_view command,
                        const std::array<std::string_view, sizeof...(Ts)>& keys, Body&& body) {
    // A slot stays empty until its argument is read; the final return dereferences every slot only
    // when error is unset, and by then each one has been filled.
    std::tuple<std::optional<Ts>...> values;
    std::optional<std::string> error;
    auto read_one = [&](auto& slot, std::string_view key) {
        using T = typename std::remove_reference_t<decltype(slot)>::value_type;
        // Once one read fails the rest are skipped, so the answer names the first bad key in
        // order: for sim_read with a missing start, count is never read.
        if (error) return;
        auto r = json::read_arg<T>(args, command, key);
        if (r)
            slot.emplace(std::move(r.value()));
        else
            error = std::move(r.error());
    };
    (read_one(std::get<I>(values), keys[I]), ...);
    if (error) return fail(std::move(*error));
    return body(std::move(*std::get<I>(values))...);
}

template <class... Ts, class Body>
CommandResult call(const Value& args, std::string_view command,
                   const std::array<std::string_view, sizeof...(Ts)>& keys, Body&& body) {
    // The index sequence pairs each type with the key at the same position.
    return call_impl<Ts...>(std::index_sequence_for<Ts...>{}, args, command, keys,
                            std::forward<Body>(body));
}

using Text = std::string;
using InlineBody = CommandResult (*)(const CommandContext&, std::string_view, const Value&);
using RequestStart = void (*)(const CommandContext&, std::string_view, const Value&,
                              std::shared_ptr<ReplyChannel>);

// A request command: `sessionId` and the request are read here, on the
// caller's thread, so that the task gets them read rather than a copy of the
// arguments; the task runs the request and answers when its exchange ends.
template <class Request, Result<Request, std::string> (*Read)(const Value&),
          void (*Run)(const AppPtr&, SessionManager&, const std::string&, const Request&,
                      CommandDone)>
void start_request(const CommandContext& ctx, std::string_view name, const Value& args,
                   std::shared_ptr<ReplyChannel> reply) {
    // Shared by the early error paths, the task, its done callback and the catch handlers;
    // whichever copy is released last rejects the call if no one answered it.
    auto answer = std::make_shared<CallAnswer>(std::move(reply), std::string(name));
    try {
        auto id = json::read_arg<Text>(args, name, "sessionId");
        // Argument errors are answered here on the caller's thread, and no task is spawned.
        if (!id) return (*answer)(fail(std::move(id.error())));
        const Value* raw = json::find_arg(args, "request");
        if (!raw) return (*answer)(fail(json::missing_arg_text(name, "request")));
        auto request = Read(*raw);
        if (!request) return (*answer)(fail(std::move(request.error())));
        // The manager is captured by reference, so it must outlive the task; the app pointer, the
        // id and the parsed request are captured by value.
        Runtime::instance().spawn([app = ctx.app, &manager = ctx.manager,
                                   id = std::move(id).value(),
                                   request = std::move(request).value(), answer] {
            try {
                Run(app, manager, id, request,
                    [answer](CommandResult r) { (*answer)(std::move(r)); });
            } catch (...) {
                // If Run throws after it has already answered, this second answer is dropped; a
                // throw before any answer becomes the text "command `name` failed: " followed by
                // the reason.
                answer->failed(std::current_exception());
            }
        });
    } catch (...) {
        // Catches throws from the reads and from spawn itself, and answers on the caller's thread.
        answer->failed(std::current_exception());
    }
}

// Each table entry sets exactly one of its two pointers, and dispatch_command tries the task
// starter first.
struct Command {
    std::string_view name;
    InlineBody run_inline;     // set for the eleven inline commands
    RequestStart run_as_task;  // set for the two request commands
};

// The bodies capture nothing, so they convert to plain function pointers and the table can be
// constexpr.
constexpr std::array<Command, 13> kCommands{{
    {"list_serial_ports",
     [](const CommandContext&, std::string_view, const Value&) { return list_serial_ports(); },
     nullptr},
    {"connect_session",
     [](const CommandContext& c, std::string_view n, const Value& a) {
         return call<Text, SessionConfig>(
             a, n, {"sessionId", "config"}, [&](Text id, SessionConfig config) {
                 return connect_session(c.app, c.manager, id, std::move(config));
             });
     },
     nullptr},
    {"disconnect_session",
     [](const CommandContext& c, std::string_view n, const Value& a) {
         return call<Text>(a, n, {"sessionId"},
                           [&](Text id) { return disconnect_session(c.app, c.manager, id); });
     },
     nullptr},
    {"modbus_request", nullptr,
     &start_request<ModbusRequest, &read_modbus_request_arg, &modbus_request>},
    {"cnet_request", nullptr, &start_request<CnetRequest, &read_cnet_request_arg, &cnet_request>},
    {"sim_read",
     [](const CommandContext& c, std::string_view n, const Value& a) {
         return call<Text, Text, std::uint32_t, std::uint32_t>(
             a, n, {"sessionId", "space", "start", "count"},
             [&](Text id, Text space, std::uint32_t start, std::uint32_t count) {
                 return sim_read(c.manager, id, space, start, count);
             });
     },
     nullptr},
    {"sim_write",
     [](const CommandContext& c, std::string_view n, const Value& a) {
         return call<Text, Text, std::uint32_t, std::int64_t>(
             a, n, {"sessionId", "space", "address", "value"},
             [&](Text id, Text space, std::uint32_t address, std::int64_t value) {
                 return sim_write(c.manager, id, space, address, value);
             });
     },
     nullptr},
    {"get_preset_dir",
     [](const CommandContext& c, std::string_view, const Value&) { return get_preset_dir(*c.app); },
     nullptr},
    {"load_preset_files",
     [](const CommandContext& c, std::string_view, const Value&) {
         return load_preset_files(*c.app);
     },
     nullptr},
    {"save_preset_file",
     [](const CommandContext& c, std::string_view n, const Value& a) {
         return call<Text, Text>(a, n, {"presetName", "content"}, [&](Text name, Text content) {
             return save_preset_file(*c.app, name, content);
         });
     },
     nullptr},
    {"delete_preset_file",
     [](const CommandContext&, std::string_view n, const Value& a) {
         return call<Text>(a, n, {"path"}, [&](Text path) { return delete_preset_file(path); });
     },
     nullptr},
    {"read_text_file",
     [](const CommandContext&, std::string_view n, const Value& a) {
         return call<Text>(a, n, {"path"}, [&](Text path) { return read_text_file(path); });
     },
     nullptr},
    {"write_text_file",
     [](const CommandContext&, std::string_view n, const Value& a) {
         return call<Text, Text>(a, n, {"path", "content"}, [&](Text path, Text content) {
             return write_text_file(path, content);
         });
     },
     nullptr},
}};

// A linear search where the first exact name match wins; an unknown name gives null.
const Command* find_command(std::string_view name) {
    for (const auto& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace

bool dispatch_command(const CommandContext& ctx, std::string_view name, const nlohmann::json& args,
                      std::shared_ptr<ReplyChannel> reply) {
    const Command* cmd = find_command(name);
    if (!cmd) return false;
    if (cmd->run_as_task) {
        cmd->run_as_task(ctx, cmd->name, args, std::move(reply));
        return true;
    }
    // Either the body's result or the catch always answers before this object is destroyed on
    // return, so its refusal in the destructor does not fire on this path.
    CallAnswer answer(std::move(reply), std::string(cmd->name));
    try {
        answer(cmd->run_inline(ctx, cmd->name, args));
    } catch (...) {
        answer.failed(std::current_exception());
    }
    return true;
}

// Only looks the name up in the table; it runs nothing and touches no reply.
bool runs_as_task(std::string_view name) {
    const Command* cmd = find_command(name);
    return cmd && cmd->run_as_task;
}

std::string unknown_command_text(std::string_view name) {
    // For the name foo this gives: command `foo` not found.
    return "command `" + std::string(name) + "` not found";
}

}  // namespace ostrada
