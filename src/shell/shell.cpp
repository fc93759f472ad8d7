/*
 * Builds the window shell in steps. The constructor makes the invoke key and queues the bridge and
 * drag-region scripts first; plugins append their scripts in call order. build() hands the key,
 * scripts, plugin flags, state and handler to the platform. A failure is kept in status_ rather
 * than thrown, so build() returns it as an error.
 */
#include "shell/shell.h"

#include "shell/invoke_key.h"
#include "shell/page_scripts.h"

namespace ostrada {

Plugin opener_plugin() {
    return {"opener", opener_script()};
}
Plugin dialog_plugin() {
    return {"dialog", dialog_script()};
}

ShellBuilder::ShellBuilder() {
    auto key = make_invoke_key();
    if (!key) {
        status_ = fail(std::move(key).error());
        return;
    }
    key_ = std::move(key).value();
    // The bridge comes first so that window.__OSTRADA__ is defined before the handlers of the
    // later scripts call it.
    scripts_.push_back(bridge_script(key_));
    scripts_.push_back(drag_region_script());
}

ShellBuilder& ShellBuilder::plugin(Plugin plugin) {
    // Any other name still adds its script but turns on no command group.
    if (plugin.name == "opener") plugins_.opener = true;
    if (plugin.name == "dialog") plugins_.dialogs = true;
    scripts_.push_back(std::move(plugin.page_script));
    return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(InvokeHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Result<std::unique_ptr<ShellApp>, std::string> ShellBuilder::build(AppContext context,
                                                                   ShellOptions options) {
    // status_ can also hold a duplicate-state error recorded by manage().
    if (!status_) return fail(status_.error());
    return create_platform_app(ShellParts{
        .context = std::move(context),
        .options = options,
        .invoke_key = key_,
        .page_scripts = scripts_,
        .plugins = plugins_,
        .state = state_,
        .handler = handler_,
    });
}

}  // namespace ostrada
