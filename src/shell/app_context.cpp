/*
 * Builds the program's fixed description: identity, the single "main" window, bundle icons,
 * embedded-asset lookup and a capability. The capability's grants come from a per-group table,
 * flattened to "group:command" names and sorted. Capability::allows answers by matching the window
 * label exactly and binary-searching that sorted list, so the sort in build_app_context must
 * finish before any allows call.
 */
#include "shell/app_context.h"

#include <algorithm>

#include "lib/app_paths.h"

namespace ostrada {

namespace {

// One table row: a shell command group and its commands, joined as "name:command" when the
// capability is built.
struct Group {
    std::string_view name;
    std::vector<std::string_view> commands;
};

// The resolved allow-list of the window "main", by group. Most groups are the
// shell's default sets; the window-control row, the dialogs and the opener are
// this program's own grants. A granted command this shell does not provide is
// answered as unavailable; anything not listed is refused.
std::vector<Group> granted_groups() {
    // The order here does not matter, since build_app_context sorts the flattened names. Command
    // names repeat across groups (close, new, set_icon, is_enabled) but stay distinct once
    // prefixed, e.g. "menu:new", "tray:new" and "image:new".
    return {
        {"app",
         {"version", "name", "shell_version", "identifier", "bundle_type",
          "supports_multiple_windows", "register_listener", "remove_listener"}},
        {"event", {"listen", "unlisten", "emit", "emit_to"}},
        {"window",
         {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
          "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
          "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
          "is_visible", "is_enabled", "title", "theme", "is_always_on_top", "current_monitor",
          "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
          "activity_name", "scene_identifier",
          // window control
          "minimize", "maximize", "unmaximize", "toggle_maximize", "internal_toggle_maximize",
          "close", "start_dragging", "set_theme",
          // the background painted before the page draws
          "set_background_color",
          // the keys handed to the page, which it waits for before a click
          "keys_passed"}},
        {"webview",
         {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
        {"path",
         {"resolve", "resolve_directory", "join", "normalize", "dirname", "basename", "extname",
          "is_absolute"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"resources", {"close"}},
        {"menu",
         {"new",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "create_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "is_checked",
          "set_checked",
          "set_icon",
          "set_as_help_menu",
          "set_as_windows_menu"}},
        {"tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
          "set_visible", "set_temp_dir_path", "set_show_menu_on_left_click", "set_icon_as_template",
          "set_menu_on_left_click"}},
        {"dialog", {"message", "open", "save"}},
        {"opener", {"open_url", "open_path", "reveal_item_in_dir"}},
    };
}

}  // namespace

bool Capability::allows(std::string_view window_label, std::string_view command) const {
    // Both checks are exact, case-sensitive comparisons, and binary_search needs commands kept
    // sorted. Example: ("main", "dialog:open") is allowed, while ("main", "open") is refused
    // because stored names carry their group.
    return window_label == window && std::binary_search(commands.begin(), commands.end(), command);
}

AppContext build_app_context() {
    AppContext ctx;
    ctx.identity = {
        .product_name = "Ostrada",
        .package_name = "ostrada",
        .version = OSTRADA_VERSION,
        .description = "Industrial Modbus RTU / Modbus TCP / LS Cnet test & simulation utility",
        .identifier = std::string(kAppIdentifier),
    };
    // The minimum 1080x700 lies below the opening 1440x900, and the fields left unset keep
    // WindowConfig's defaults: centred, undecorated, resizable, maximizable, minimizable and
    // closable.
    ctx.window = {
        .label = "main",
        .page = "index.html",
        .title = "Ostrada",
        .width = 1440,
        .height = 900,
        .min_width = 1080,
        .min_height = 700,
    };
    ctx.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                 "icons/icon.ico"};
    // Must equal window.label above, or allows refuses every command the page sends.
    ctx.capability.window = "main";
    // Each grant becomes one wire name, e.g. the row {"dialog", {"open"}} gives "dialog:open".
    for (const auto& g : granted_groups())
        for (auto c : g.commands)
            ctx.capability.commands.push_back(std::string(g.name) + ":" + std::string(c));
    // Required by Capability::allows, which binary-searches this list.
    std::sort(ctx.capability.commands.begin(), ctx.capability.commands.end());
    // Stored as a plain function pointer; AppOrigin calls it for the page at start-up and for
    // every scheme request.
    ctx.find_asset = &ostrada::find_asset;
    return ctx;
}

}  // namespace ostrada
