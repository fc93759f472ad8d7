/*
 * Takes one command message posted by the page and answers it through its reply channel. The
 * message is checked in order: that it is text, that it parses as JSON, its invoke key, its
 * command name and its arguments object. It then goes to the delivery acknowledgement, to the
 * program's own handler, or past the window's capability check to a fixed table of shell commands.
 * For a shell command, Args reads typed arguments and refuses the call on the first bad one, and
 * ShellCall hands that reader, the reply and the platform services to the command's body. The
 * dialogs add what the operator chose to PathGrants, and the opener's path commands then check
 * against it.
 */
#include "shell/bridge.h"

#include <array>
#include <filesystem>

#include "lib/app_paths.h"
#include "lib/dispatcher.h"
#include "shell/window_state.h"
#include "shell/invoke_key.h"
#include "shell/page_scripts.h"

namespace ostrada {

namespace {

using nlohmann::json;

// Texts for refusals that come before any command is known, so none of them names a command.
constexpr std::string_view kNotText = "refused: a command message must be JSON text";
constexpr std::string_view kNotJson = "refused: the command message is not valid JSON";
constexpr std::string_view kNoCommand = "refused: the command message names no command";
constexpr std::string_view kBadKey =
    "refused: the command message does not carry this window's invoke key";

void refuse(const std::shared_ptr<ReplyChannel>& reply, std::string_view text) {
    reply->reject(std::string(text));
}

// Quotes a name for error texts, e.g. `app:name` becomes "`app:name`".
std::string backticked(std::string_view name) {
    return "`" + std::string(name) + "`";
}

// Reading a shell command's arguments. Each reader answers the call itself
// when the value is unusable, so a command body only sees good values.
class Args {
  public:
    // Holds only references to the name, the arguments and the reply, so a reader must not be used
    // once shell_command returns; asynchronous callbacks capture their own copy of the reply
    // instead.
    Args(std::string_view command, const json& args, const std::shared_ptr<ReplyChannel>& reply)
        : command_(command), args_(args), reply_(reply) {}

    bool failed() const { return failed_; }

    // A missing or null key fails only when required; a present value that is not a string always
    // fails, even for an optional key.
    std::optional<std::string> text(const char* key, bool required) {
        const auto it = args_.find(key);
        if (it == args_.end() || it->is_null()) {
            if (required) bad(key, "the key is missing");
            return std::nullopt;
        }
        if (!it->is_string()) {
            bad(key, "expected a string");
            return std::nullopt;
        }
        return it->get<std::string>();
    }

    // Absent or null reads as false; any other non-boolean fails the call and also returns false.
    bool flag(const char* key) {
        const auto it = args_.find(key);
        if (it == args_.end() || it->is_null()) return false;
        if (!it->is_boolean()) {
            bad(key, "expected true or false");
            return false;
        }
        return it->get<bool>();
    }

    // There is no optional form: a missing key fails, and so does any value nlohmann does not hold
    // as unsigned, e.g. -1 or 5.0, while 5 passes.
    std::optional<std::uint64_t> id(const char* key) {
        const auto it = args_.find(key);
        if (it == args_.end() || !it->is_number_unsigned()) {
            bad(key, "expected a non-negative integer");
            return std::nullopt;
        }
        return it->get<std::uint64_t>();
    }

    // Raw access with no type check; nullptr only when the key is absent, while a JSON null comes
    // back as a pointer to that null.
    const json* value(const char* key) {
        const auto it = args_.find(key);
        return it == args_.end() ? nullptr : &*it;
    }

    // Expects e.g. [{"name":"Images","extensions":["png","jpg"]}]; absent or null gives an empty
    // list, and any malformed entry fails the call and drops the whole list.
    std::vector<FileFilter> filters() {
        std::vector<FileFilter> out;
        const auto it = args_.find("filters");
        if (it == args_.end() || it->is_null()) return out;
        if (!it->is_array()) {
            bad("filters", "expected a list of {name, extensions}");
            return out;
        }
        for (const auto& f : *it) {
            const auto name = f.find("name");
            const auto ext = f.find("extensions");
            if (!f.is_object() || name == f.end() || !name->is_string() || ext == f.end() ||
                !ext->is_array()) {
                bad("filters", "expected a list of {name, extensions}");
                return {};
            }
            FileFilter filter{name->get<std::string>(), {}};
            for (const auto& e : *ext) {
                if (!e.is_string()) {
                    bad("filters", "extensions must be strings");
                    return {};
                }
                filter.extensions.push_back(e.get<std::string>());
            }
            out.push_back(std::move(filter));
        }
        return out;
    }

    // Absent or null gives the fallback; e.g. for "kind", "warning" gives MessageKind::warning and
    // "fatal" fails with unknown value "fatal". It also returns nullopt when an earlier argument
    // already failed, so callers must check failed() before dereferencing.
    template <class T>
    std::optional<T> choice(const char* key,
                            std::initializer_list<std::pair<std::string_view, T>> options,
                            T fallback) {
        const auto t = text(key, false);
        if (failed_) return std::nullopt;
        if (!t) return fallback;
        for (const auto& [name, v] : options)
            if (*t == name) return v;
        bad(key, "unknown value \"" + *t + "\"");
        return std::nullopt;
    }

  private:
    // Only the first failure rejects the reply; later ones are ignored so the reply is answered
    // once, e.g. "invalid args `handler` for command `event:listen`: expected a non-negative
    // integer".
    void bad(std::string_view key, const std::string& why) {
        if (failed_) return;
        failed_ = true;
        reply_->reject("invalid args `" + std::string(key) + "` for command " +
                       backticked(command_) + ": " + why);
    }

    std::string_view command_;
    const json& args_;
    const std::shared_ptr<ReplyChannel>& reply_;
    bool failed_ = false;
};

bool scheme_is(std::string_view url, std::string_view scheme) {
    if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

// Builds {"width": w, "height": h} for the size queries.
ojson size_json(Size s) {
    ojson o = ojson::object();
    o["width"] = s.width;
    o["height"] = s.height;
    return o;
}

// One call of a shell command: its reader, its answer and what it may use.
// A body answers the call itself, at once or later from the platform's
// callback; answering through resolve() skips a call whose arguments failed,
// since the reader has already refused it.
struct ShellCall {
    // Every member refers to objects that live only for the duration of shell_command; a body that
    // answers later must capture what it needs by value.
    std::string_view name;
    Args& args;
    const std::shared_ptr<ReplyChannel>& reply;
    Platform& platform;
    EventHub& events;
    const AppContext& context;
    PathGrants& grants;

    void resolve(ojson v) const {
        if (!args.failed()) reply->resolve(std::move(v));
    }
    void resolve_null() const { resolve(ojson(nullptr)); }
    // Success answers null; failure rejects with the status's error text.
    void resolve_or_reject(Status<std::string> s) const {
        if (s)
            resolve_null();
        else
            reply->reject(std::move(s).error());
    }
};

// Which plugin must be registered for a command to exist in this window.
enum class Needs { nothing, opener, dialogs };

// A plain function pointer, so the captureless lambdas of the macros convert to it and the table
// can be constexpr.
struct ShellCommand {
    std::string_view name;
    Needs needs;
    void (*run)(ShellCall&);
};

void toggle_maximize(Platform& p) {
    if (p.is_maximized())
        p.unmaximize();
    else
        p.maximize();
}

// Only web, mail and telephone addresses leave through the opener, so that
// nothing in the page can start a program by its address.
bool openable_url(std::string_view url) {
    static constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto", "tel"};
    for (auto s : kSchemes)
        if (scheme_is(url, s)) return true;
    return false;
}

// Serves both event:listen and event:unlisten, chosen by the command name. Both arguments are read
// before the failure check, and the handler id is sent back as the answer.
void listen_or_unlisten(ShellCall& c) {
    const auto event = c.args.text("event", true);
    const auto handler = c.args.id("handler");
    if (c.args.failed()) return;
    if (c.name == "event:listen")
        c.events.listen(*event, *handler);
    else
        c.events.unlisten(*event, *handler);
    c.resolve(ojson(*handler));
}

void emit_to_page(ShellCall& c) {
    // The target is read only so a non-string target refuses the call; the event goes to the same
    // hub whatever it names.
    if (c.name == "event:emit_to") c.args.text("target", true);
    const auto event = c.args.text("event", true);
    if (c.args.failed()) return;
    const json* payload = c.args.value("payload");
    // Compact dump that replaces invalid UTF-8 instead of throwing; an absent payload sends
    // "null", and so does a null one.
    c.events.emit(*event,
                  payload ? payload->dump(-1, ' ', false, json::error_handler_t::replace) : "null");
    c.resolve_null();
}

// Reads every field without stopping at a failure, so the caller must check failed(). A missing
// title or default path becomes an empty string, and multiple and directory apply only to opening.
FileDialogOptions file_dialog_options(ShellCall& c, bool opening) {
    FileDialogOptions o;
    o.title = c.args.text("title", false).value_or("");
    o.filters = c.args.filters();
    o.default_path = c.args.text("defaultPath", false).value_or("");
    if (opening) {
        o.multiple = c.args.flag("multiple");
        o.directory = c.args.flag("directory");
    }
    return o;
}

void open_dialog(ShellCall& c) {
    const auto o = file_dialog_options(c, true);
    if (c.args.failed()) return;
    // The callback keeps a shared reply and a pointer to the Bridge's grants, so the Bridge must
    // still exist when the platform answers.
    c.platform.open_file_dialog(
        o, [reply = c.reply, multiple = o.multiple, directory = o.directory,
            grants = &c.grants](std::vector<std::string> paths) {
            // No paths means the operator cancelled, answered as null.
            if (paths.empty()) return reply->resolve(ojson(nullptr));
            // What the operator chose may be opened from the page later.
            for (const auto& p : paths)
                if (directory)
                    grants->grant_folder(p);
                else
                    grants->grant_file(p);
            // A single-choice dialog answers one string; a multiple-choice one answers a list,
            // even with one entry.
            if (!multiple) return reply->resolve(ojson(paths.front()));
            reply->resolve(ojson(paths));
        });
}

void save_dialog(ShellCall& c) {
    const auto o = file_dialog_options(c, false);
    if (c.args.failed()) return;
    // A saved path is granted so the opener may later open or reveal that file.
    c.platform.save_file_dialog(o, [reply = c.reply, grants = &c.grants](std::optional<std::string> path) {
        if (path) grants->grant_file(*path);
        reply->resolve(path ? ojson(*path) : ojson(nullptr));
    });
}

// The window's background, painted before the page draws; the page names its
// palette's and the theme setting it belongs to, and both are kept together
// for the next start.
void set_background_color(ShellCall& c) {
    const auto text = c.args.text("color", true);
    const auto theme_text = c.args.text("theme", false);
    if (c.args.failed()) return;
    // The colour must be of the form #rrggbb, as the refusal text says.
    const auto colour = read_background_colour(*text);
    if (!colour)
        return c.reply->reject("command `window:set_background_color`: not a colour of the form "
                               "#rrggbb: " + *text);
    std::optional<std::string> theme;
    if (theme_text) {
        theme = read_theme_setting(*theme_text);
        if (!theme)
            return c.reply->reject("command `window:set_background_color`: not a theme "
                                   "(dark, gray, light or system): " + *theme_text);
    }
    // The background is applied before it is stored, so a failure to store rejects the call but
    // leaves the colour painted.
    c.platform.set_background(*colour);
    auto dir = resolve_app_data_dir();
    const WindowLook look{*colour, theme};
    // With no app data directory, or a look equal to the stored one, nothing is written and the
    // call succeeds.
    if (!dir || stored_look(dir.value()) == look) return c.resolve_null();
    auto stored = store_look(dir.value(), look);
    if (!stored)
        return c.reply->reject("command `window:set_background_color`: cannot keep it: " +
                               stored.error());
    c.resolve_null();
}

void message_dialog(ShellCall& c) {
    MessageOptions o;
    // The value_or only gives the field a value when "message" is missing; the failure check below
    // refuses the call before the dialog opens.
    o.message = c.args.text("message", true).value_or("");
    o.title = c.args.text("title", false).value_or(c.context.identity.product_name);
    const auto kind = c.args.choice<MessageKind>("kind",
                                                 {{"info", MessageKind::info},
                                                  {"warning", MessageKind::warning},
                                                  {"error", MessageKind::error}},
                                                 MessageKind::info);
    // Each choice is read even after an earlier failure; it then returns nullopt, which the check
    // below covers.
    const auto buttons = c.args.choice<MessageButtons>("buttons",
                                                       {{"ok", MessageButtons::ok},
                                                        {"okCancel", MessageButtons::ok_cancel},
                                                        {"yesNo", MessageButtons::yes_no}},
                                                       MessageButtons::ok);
    if (c.args.failed()) return;
    o.kind = *kind;
    o.buttons = *buttons;
    // The dialog answers true for OK or Yes and false otherwise.
    c.platform.message_dialog(o, [reply = c.reply](bool yes) { reply->resolve(ojson(yes)); });
}

void open_url(ShellCall& c) {
    const auto url = c.args.text("url", true);
    if (c.args.failed()) return;
    if (!openable_url(*url))
        return c.reply->reject(
            "command `opener:open_url` opens only http, https, mailto and tel addresses");
    // The address is handed to the platform unchanged once its scheme passes.
    c.resolve_or_reject(c.platform.open_uri(*url));
}

void open_or_reveal_path(ShellCall& c) {
    const auto path = c.args.text("path", true);
    if (c.args.failed()) return;
    // Only what the operator chose or the program wrote: the desktop's handler
    // would show any file, or run a launcher.
    if (auto allowed = c.grants.check(*path); !allowed)
        return c.reply->reject("command " + backticked(c.name) + ": " + std::move(allowed).error());
    c.resolve_or_reject(c.name == "opener:open_path" ? c.platform.open_uri(file_uri(*path))
                                                     : c.platform.reveal_in_folder(*path));
}

// Bodies that answer at once with what a getter gives.
#define OSTRADA_ANSWER(expr) [](ShellCall& c) { c.resolve(ojson(expr)); }
// Runs the statement and then answers null; like OSTRADA_ANSWER, it defines a captureless lambda
// that fits ShellCommand::run.
#define OSTRADA_DO(stmt)  \
    [](ShellCall& c) {    \
        stmt;             \
        c.resolve_null(); \
    }

// Searched in order by exact name, so a name entered twice would only reach its first entry. The
// Needs column is enforced in shell_command before a body runs.
constexpr auto kShellCommands = std::to_array<ShellCommand>({
    // Application queries.
    {"app:version", Needs::nothing, OSTRADA_ANSWER(c.context.identity.version)},
    {"app:name", Needs::nothing, OSTRADA_ANSWER(c.context.identity.product_name)},
    {"app:identifier", Needs::nothing, OSTRADA_ANSWER(c.context.identity.identifier)},
    {"app:shell_version", Needs::nothing, OSTRADA_ANSWER(c.platform.engine_version())},
    {"app:supports_multiple_windows", Needs::nothing, OSTRADA_ANSWER(false)},

    // Events between the back end and the page, and from the page to itself.
    {"event:listen", Needs::nothing, &listen_or_unlisten},
    {"event:unlisten", Needs::nothing, &listen_or_unlisten},
    {"event:emit", Needs::nothing, &emit_to_page},
    {"event:emit_to", Needs::nothing, &emit_to_page},

    // Window control.
    {"window:minimize", Needs::nothing, OSTRADA_DO(c.platform.minimize())},
    {"window:maximize", Needs::nothing, OSTRADA_DO(c.platform.maximize())},
    {"window:unmaximize", Needs::nothing, OSTRADA_DO(c.platform.unmaximize())},
    {"window:toggle_maximize", Needs::nothing, OSTRADA_DO(toggle_maximize(c.platform))},
    // The drag region's double click, which a window that may not change its
    // size ignores.
    {"window:internal_toggle_maximize", Needs::nothing,
     OSTRADA_DO(if (c.context.window.resizable && c.context.window.maximizable)
                    toggle_maximize(c.platform))},
    {"window:close", Needs::nothing, OSTRADA_DO(c.platform.close())},
    {"window:start_dragging", Needs::nothing, OSTRADA_DO(c.platform.start_dragging())},
    {"window:set_background_color", Needs::nothing, &set_background_color},
    {"window:set_theme", Needs::nothing,
     [](ShellCall& c) {
         // The outer optional is empty only on failure. An absent or null theme yields an inner
         // nullopt that is passed on to set_theme, while "dark" passes "dark".
         const auto theme = c.args.choice<std::optional<std::string>>(
             "theme", {{"dark", std::string("dark")}, {"light", std::string("light")}},
             std::nullopt);
         if (c.args.failed()) return;
         c.platform.set_theme(*theme);
         c.resolve_null();
     }},

    // Window queries.
    {"window:scale_factor", Needs::nothing, OSTRADA_ANSWER(c.platform.scale_factor())},
    {"window:inner_size", Needs::nothing, OSTRADA_ANSWER(size_json(c.platform.inner_size()))},
    {"window:outer_size", Needs::nothing, OSTRADA_ANSWER(size_json(c.platform.outer_size()))},
    {"window:is_maximized", Needs::nothing, OSTRADA_ANSWER(c.platform.is_maximized())},
    {"window:is_minimized", Needs::nothing, OSTRADA_ANSWER(c.platform.is_minimized())},
    {"window:is_focused", Needs::nothing, OSTRADA_ANSWER(c.platform.is_focused())},
    {"window:is_visible", Needs::nothing, OSTRADA_ANSWER(c.platform.is_visible())},
    {"window:is_decorated", Needs::nothing, OSTRADA_ANSWER(c.context.window.decorations)},
    {"window:is_resizable", Needs::nothing, OSTRADA_ANSWER(c.context.window.resizable)},
    {"window:is_maximizable", Needs::nothing, OSTRADA_ANSWER(c.context.window.maximizable)},
    {"window:is_minimizable", Needs::nothing, OSTRADA_ANSWER(c.context.window.minimizable)},
    {"window:is_closable", Needs::nothing, OSTRADA_ANSWER(c.context.window.closable)},
    {"window:is_fullscreen", Needs::nothing, OSTRADA_ANSWER(false)},
    {"window:is_always_on_top", Needs::nothing, OSTRADA_ANSWER(false)},
    {"window:is_enabled", Needs::nothing, OSTRADA_ANSWER(true)},
    {"window:title", Needs::nothing, OSTRADA_ANSWER(c.platform.title())},
    {"window:theme", Needs::nothing, OSTRADA_ANSWER(c.platform.theme())},
    {"window:keys_passed", Needs::nothing, OSTRADA_ANSWER(c.platform.keys_passed())},

    // Native dialogs.
    {"dialog:open", Needs::dialogs, &open_dialog},
    {"dialog:save", Needs::dialogs, &save_dialog},
    {"dialog:message", Needs::dialogs, &message_dialog},

    // The opener.
    {"opener:open_url", Needs::opener, &open_url},
    {"opener:open_path", Needs::opener, &open_or_reveal_path},
    {"opener:reveal_item_in_dir", Needs::opener, &open_or_reveal_path},
});

#undef OSTRADA_ANSWER
#undef OSTRADA_DO

// Linear search; nullptr for a name that is not in the table.
const ShellCommand* find_shell_command(std::string_view name) {
    for (const auto& c : kShellCommands)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace

std::string file_uri(std::string_view absolute_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : absolute_path) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Context and platform are held by reference, so both must outlive the Bridge.
Bridge::Bridge(const AppContext& context, Platform& platform, std::shared_ptr<EventHub> events,
               std::string invoke_key, PluginSet plugins, OwnCommandHandler own)
    : context_(context),
      platform_(platform),
      events_(std::move(events)),
      key_(std::move(invoke_key)),
      plugins_(plugins),
      own_(std::move(own)) {}

// The steps run in a fixed order, and every path returns right after answering the reply once.
void Bridge::handle_message(std::string_view window_label, const std::optional<std::string>& text,
                            std::shared_ptr<ReplyChannel> reply) {
    if (!text) return refuse(reply, kNotText);
    // Parsing without exceptions: invalid JSON yields a discarded value instead of throwing.
    const json msg = json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (msg.is_discarded()) return refuse(reply, kNotJson);
    if (!msg.is_object()) return refuse(reply, kNoCommand);
    // The key is checked before the command is read, so a message without this window's key is
    // refused with kBadKey whatever it asks for.
    const auto key = msg.find("key");
    if (key == msg.end() || !key->is_string() ||
        !invoke_key_matches(key_, key->get_ref<const std::string&>()))
        return refuse(reply, kBadKey);
    const auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return refuse(reply, kNoCommand);
    const std::string& name = cmd->get_ref<const std::string&>();

    // A static empty object gives `args` something to refer to when the key is absent or null, so
    // no argument reader needs a null check.
    static const json kNoArgs = json::object();
    const auto a = msg.find("args");
    const json& args = (a == msg.end() || a->is_null()) ? kNoArgs : *a;
    if (!args.is_object())
        return reply->reject("invalid args for command " + backticked(name) +
                             ": expected a JSON object");

    // The delivery acknowledgement is answered before the own handler and the capability check, so
    // they never see it.
    if (name == kDeliveredCommand) {
        events_->page_took_batch();
        return reply->resolve(ojson(nullptr));
    }
    // The program's own commands are never subject to the capability.
    if (own_ && own_(name, args, reply)) return;

    // A name with no colon that the own handler did not take is refused as unknown, without a
    // capability check.
    if (name.find(':') == std::string::npos) return reply->reject(unknown_command_text(name));
    // Capability is decided per window label and command name, before the shell table is searched.
    if (!context_.capability.allows(window_label, name))
        return reply->reject("command " + backticked(name) + " is not allowed in the window \"" +
                             std::string(window_label) + "\"");
    if (!shell_command(name, args, reply))
        reply->reject("command " + backticked(name) + " is not available in this shell");
}

// Returns false for an unknown name or a missing plugin, so the caller answers "not available".
// Otherwise it returns true even when the arguments failed, because the reader has already refused
// the call.
bool Bridge::shell_command(std::string_view name, const json& args,
                           const std::shared_ptr<ReplyChannel>& reply) {
    const ShellCommand* cmd = find_shell_command(name);
    if (!cmd) return false;
    if ((cmd->needs == Needs::opener && !plugins_.opener) ||
        (cmd->needs == Needs::dialogs && !plugins_.dialogs))
        return false;
    Args reader(name, args, reply);
    // The reader and the call live on this stack frame only while run executes; callbacks that
    // answer later hold copies of the reply.
    ShellCall call{name, reader, reply, platform_, *events_, context_, grants_};
    cmd->run(call);
    return true;
}

}  // namespace ostrada
