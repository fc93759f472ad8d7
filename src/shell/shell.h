#pragma once
// The window shell: a builder that start-up fills in (invoke key, plugins,
// managed state, the command handler), and the application it builds from the
// application context. Platform-neutral; the platform's window is made by
// create_platform_app() (gtk_app.cpp on this system).
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>

#include "core/app_handle.h"
#include "lib/dispatcher.h"
#include "core/result.h"
#include "shell/app_context.h"
#include "shell/bridge.h"

namespace ostrada {

struct ShellOptions {
    // Lets WebKitWebDriver drive the window (tests only).
    bool automation = false;
};

// Managed state: at most one value per type, handed by type to commands.
class StateStore {
  public:
    template <class T>
    Status<std::string> manage(std::shared_ptr<T> value) {
        if (!values_.emplace(std::type_index(typeid(T)), std::move(value)).second)
            return fail(std::string("state of this type is already managed: ") + typeid(T).name());
        return Unit{};
    }
    template <class T>
    T* get() const {
        const auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

  private:
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

// One call of a command that is not the shell's own.
struct Invocation {
    const AppPtr& app;
    const StateStore& state;
    std::string_view name;
    const nlohmann::json& args;
    std::shared_ptr<ReplyChannel> reply;
};
// Answers the call and returns true, or returns false for an unknown name.
using InvokeHandler = std::function<bool(const Invocation&)>;

struct Plugin {
    std::string name;  // "opener" or "dialog"
    std::string page_script;
};
Plugin opener_plugin();
Plugin dialog_plugin();

class ShellApp {
  public:
    virtual ~ShellApp() = default;
    // Runs the event loop until the window closes; the process's exit code.
    virtual int run() = 0;
};

// Everything the platform needs to make the window.
struct ShellParts {
    AppContext context;
    ShellOptions options;
    std::string invoke_key;
    std::vector<std::string> page_scripts;  // in the order they run
    PluginSet plugins;
    std::shared_ptr<StateStore> state;
    InvokeHandler handler;
};
Result<std::unique_ptr<ShellApp>, std::string> create_platform_app(ShellParts parts);

class ShellBuilder {
  public:
    // Makes the invoke key and the shell's own page scripts.
    ShellBuilder();

    // Whether the builder could be made (the system gave random bytes).
    const Status<std::string>& status() const { return status_; }

    ShellBuilder& plugin(Plugin plugin);
    template <class T>
    ShellBuilder& manage(std::shared_ptr<T> value) {
        auto r = state_->manage(std::move(value));
        if (!r && status_) status_ = std::move(r);
        return *this;
    }
    ShellBuilder& invoke_handler(InvokeHandler handler);

    Result<std::unique_ptr<ShellApp>, std::string> build(AppContext context, ShellOptions options);

  private:
    Status<std::string> status_ = Unit{};
    std::string key_;
    std::vector<std::string> scripts_;
    PluginSet plugins_;
    std::shared_ptr<StateStore> state_ = std::make_shared<StateStore>();
    InvokeHandler handler_;
};

}  // namespace ostrada
