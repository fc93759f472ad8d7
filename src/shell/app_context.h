#pragma once
// The fixed description of the program that the window shell is built from:
// identity, the one window, the bundle icons, the capability (which shell
// commands the window may call) and the embedded files. Constant data; start-up
// builds it once.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"

namespace ostrada {

struct PackageIdentity {
    std::string product_name;  // also the window and page title
    std::string package_name;
    std::string version;
    std::string description;
    std::string identifier;  // names the per-user data folder
};

struct WindowConfig {
    std::string label;
    std::string page;  // an embedded asset, relative to the app origin
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    bool centred = true;
    bool decorations = false;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
};

// One grant of the capability: the shell command `group:command` may be called
// by the window with the label `window`. The program's own commands are never
// looked up here.
struct Capability {
    std::string window;
    std::vector<std::string> commands;  // wire names, "group:command"

    bool allows(std::string_view window_label, std::string_view command) const;
};

struct AppContext {
    PackageIdentity identity;
    WindowConfig window;
    std::vector<std::string> icons;  // bundle icons, relative to the source tree
    Capability capability;
    // The asset lookup the origin handler uses.
    const EmbeddedAsset* (*find_asset)(std::string_view path) = nullptr;
};

AppContext build_app_context();

}  // namespace ostrada
