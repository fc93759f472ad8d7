#include "shell/bridge.h"

#include <array>
#include <filesystem>

#include "shell/invoke_key.h"

namespace ostrada {

namespace {

using nlohmann::json;

constexpr std::string_view kNotText = "refused: a command message must be JSON text";
constexpr std::string_view kNotJson = "refused: the command message is not valid JSON";
constexpr std::string_view kNoCommand = "refused: the command message names no command";
constexpr std::string_view kBadKey =
    "refused: the command message does not carry this window's invoke key";

void refuse(const std::shared_ptr<ReplyChannel>& reply, std::string_view text) {
    reply->reject(std::string(text));
}

std::string backticked(std::string_view name) {
    return "`" + std::string(name) + "`";
}

// Reading a shell command's arguments. Each reader answers the call itself
// when the value is unusable, so a command body only sees good values.
class Args {
  public:
    Args(std::string_view command, const json& args, const std::shared_ptr<ReplyChannel>& reply)
        : command_(command), args_(args), reply_(reply) {}

    bool failed() const { return failed_; }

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

    bool flag(const char* key) {
        const auto it = args_.find(key);
        if (it == args_.end() || it->is_null()) return false;
        if (!it->is_boolean()) {
            bad(key, "expected true or false");
            return false;
        }
        return it->get<bool>();
    }

    std::optional<std::uint64_t> id(const char* key) {
        const auto it = args_.find(key);
        if (it == args_.end() || !it->is_number_unsigned()) {
            bad(key, "expected a non-negative integer");
            return std::nullopt;
        }
        return it->get<std::uint64_t>();
    }

    const json* value(const char* key) {
        const auto it = args_.find(key);
        return it == args_.end() ? nullptr : &*it;
    }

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

ojson size_json(Size s) {
    ojson o = ojson::object();
    o["width"] = s.width;
    o["height"] = s.height;
    return o;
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

Bridge::Bridge(const AppContext& context, Platform& platform, std::shared_ptr<EventHub> events,
               std::string invoke_key, PluginSet plugins, OwnCommandHandler own)
    : context_(context),
      platform_(platform),
      events_(std::move(events)),
      key_(std::move(invoke_key)),
      plugins_(plugins),
      own_(std::move(own)) {}

void Bridge::handle_message(std::string_view window_label, const std::optional<std::string>& text,
                            std::shared_ptr<ReplyChannel> reply) {
    if (!text) return refuse(reply, kNotText);
    const json msg = json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (msg.is_discarded()) return refuse(reply, kNotJson);
    if (!msg.is_object()) return refuse(reply, kNoCommand);
    const auto key = msg.find("key");
    if (key == msg.end() || !key->is_string() ||
        !invoke_key_matches(key_, key->get_ref<const std::string&>()))
        return refuse(reply, kBadKey);
    const auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return refuse(reply, kNoCommand);
    const std::string& name = cmd->get_ref<const std::string&>();

    static const json kNoArgs = json::object();
    const auto a = msg.find("args");
    const json& args = (a == msg.end() || a->is_null()) ? kNoArgs : *a;
    if (!args.is_object())
        return reply->reject("invalid args for command " + backticked(name) +
                             ": expected a JSON object");

    // The program's own commands are never subject to the capability.
    if (own_ && own_(name, args, reply)) return;

    if (name.find(':') == std::string::npos) return reply->reject(unknown_command_text(name));
    if (!context_.capability.allows(window_label, name))
        return reply->reject("command " + backticked(name) + " is not allowed in the window \"" +
                             std::string(window_label) + "\"");
    if (!shell_command(name, args, reply))
        reply->reject("command " + backticked(name) + " is not available in this shell");
}

bool Bridge::shell_command(std::string_view name, const json& json_args,
                           const std::shared_ptr<ReplyChannel>& reply) {
    Args args(name, json_args, reply);
    const auto& id = context_.identity;
    const auto& win = context_.window;
    const auto done = [&](ojson v) {
        if (!args.failed()) reply->resolve(std::move(v));
        return true;
    };
    const auto done_null = [&] { return done(ojson(nullptr)); };

    // Application queries.
    if (name == "app:version") return done(id.version);
    if (name == "app:name") return done(id.product_name);
    if (name == "app:identifier") return done(id.identifier);
    if (name == "app:shell_version") return done(platform_.engine_version());
    if (name == "app:supports_multiple_windows") return done(false);

    // Events between the back end and the page, and from the page to itself.
    if (name == "event:listen" || name == "event:unlisten") {
        const auto event = args.text("event", true);
        const auto handler = args.id("handler");
        if (args.failed()) return true;
        if (name == "event:listen")
            events_->listen(*event, *handler);
        else
            events_->unlisten(*event, *handler);
        return done(ojson(*handler));
    }
    if (name == "event:emit" || name == "event:emit_to") {
        if (name == "event:emit_to") args.text("target", true);
        const auto event = args.text("event", true);
        if (args.failed()) return true;
        const json* payload = args.value("payload");
        events_->emit(*event, payload
                                  ? payload->dump(-1, ' ', false, json::error_handler_t::replace)
                                  : "null");
        return done_null();
    }

    // Window control.
    if (name == "window:minimize") return platform_.minimize(), done_null();
    if (name == "window:maximize") return platform_.maximize(), done_null();
    if (name == "window:unmaximize") return platform_.unmaximize(), done_null();
    if (name == "window:toggle_maximize" || name == "window:internal_toggle_maximize") {
        if (name == "window:toggle_maximize" || (win.resizable && win.maximizable)) {
            if (platform_.is_maximized())
                platform_.unmaximize();
            else
                platform_.maximize();
        }
        return done_null();
    }
    if (name == "window:close") return platform_.close(), done_null();
    if (name == "window:start_dragging") return platform_.start_dragging(), done_null();
    if (name == "window:set_theme") {
        const auto theme = args.choice<std::optional<std::string>>(
            "theme", {{"dark", std::string("dark")}, {"light", std::string("light")}},
            std::nullopt);
        if (args.failed()) return true;
        platform_.set_theme(*theme);
        return done_null();
    }

    // Window queries.
    if (name == "window:scale_factor") return done(platform_.scale_factor());
    if (name == "window:inner_size") return done(size_json(platform_.inner_size()));
    if (name == "window:outer_size") return done(size_json(platform_.outer_size()));
    if (name == "window:is_maximized") return done(platform_.is_maximized());
    if (name == "window:is_minimized") return done(platform_.is_minimized());
    if (name == "window:is_focused") return done(platform_.is_focused());
    if (name == "window:is_visible") return done(platform_.is_visible());
    if (name == "window:is_decorated") return done(win.decorations);
    if (name == "window:is_resizable") return done(win.resizable);
    if (name == "window:is_maximizable") return done(win.maximizable);
    if (name == "window:is_minimizable") return done(win.minimizable);
    if (name == "window:is_closable") return done(win.closable);
    if (name == "window:is_fullscreen" || name == "window:is_always_on_top") return done(false);
    if (name == "window:is_enabled") return done(true);
    if (name == "window:title") return done(platform_.title());
    if (name == "window:theme") return done(platform_.theme());

    // Native dialogs.
    if (plugins_.dialogs && (name == "dialog:open" || name == "dialog:save")) {
        FileDialogOptions o;
        o.title = args.text("title", false).value_or("");
        o.filters = args.filters();
        o.default_path = args.text("defaultPath", false).value_or("");
        if (name == "dialog:open") {
            o.multiple = args.flag("multiple");
            o.directory = args.flag("directory");
        }
        if (args.failed()) return true;
        if (name == "dialog:save") {
            platform_.save_file_dialog(o, [reply](std::optional<std::string> path) {
                reply->resolve(path ? ojson(*path) : ojson(nullptr));
            });
        } else {
            platform_.open_file_dialog(
                o, [reply, multiple = o.multiple](std::vector<std::string> paths) {
                    if (paths.empty()) return reply->resolve(ojson(nullptr));
                    if (!multiple) return reply->resolve(ojson(paths.front()));
                    reply->resolve(ojson(paths));
                });
        }
        return true;
    }
    if (plugins_.dialogs && name == "dialog:message") {
        MessageOptions o;
        o.message = args.text("message", true).value_or("");
        o.title = args.text("title", false).value_or(context_.identity.product_name);
        const auto kind = args.choice<MessageKind>("kind",
                                                   {{"info", MessageKind::info},
                                                    {"warning", MessageKind::warning},
                                                    {"error", MessageKind::error}},
                                                   MessageKind::info);
        const auto buttons = args.choice<MessageButtons>("buttons",
                                                         {{"ok", MessageButtons::ok},
                                                          {"okCancel", MessageButtons::ok_cancel},
                                                          {"yesNo", MessageButtons::yes_no}},
                                                         MessageButtons::ok);
        if (args.failed()) return true;
        o.kind = *kind;
        o.buttons = *buttons;
        platform_.message_dialog(o, [reply](bool yes) { reply->resolve(ojson(yes)); });
        return true;
    }

    // The opener. Only web, mail and telephone addresses leave through it, so
    // that nothing in the page can start a program by its address.
    if (plugins_.opener && name == "opener:open_url") {
        const auto url = args.text("url", true);
        if (args.failed()) return true;
        static constexpr std::array<std::string_view, 4> kSchemes = {"http", "https", "mailto",
                                                                     "tel"};
        bool allowed = false;
        for (auto s : kSchemes) allowed = allowed || scheme_is(*url, s);
        if (!allowed) {
            reply->reject(
                "command `opener:open_url` opens only http, https, mailto and tel addresses");
            return true;
        }
        auto opened = platform_.open_uri(*url);
        if (!opened) return reply->reject(std::move(opened).error()), true;
        return done_null();
    }
    if (plugins_.opener && (name == "opener:open_path" || name == "opener:reveal_item_in_dir")) {
        const auto path = args.text("path", true);
        if (args.failed()) return true;
        std::error_code ec;
        if (!std::filesystem::path(*path).is_absolute() || !std::filesystem::exists(*path, ec)) {
            reply->reject("command " + backticked(name) + ": no such file or folder: " + *path);
            return true;
        }
        auto opened = name == "opener:open_path" ? platform_.open_uri(file_uri(*path))
                                                 : platform_.reveal_in_folder(*path);
        if (!opened) return reply->reject(std::move(opened).error()), true;
        return done_null();
    }
    return false;
}

}  // namespace ostrada
