#pragma once
// Where the application keeps its per-user data.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrada {

// The application identifier, the name of its folder under the user's data folder.
inline constexpr std::string_view kAppIdentifier = "dev.ostrada.app";

// The per-user data folder of the application: $XDG_DATA_HOME when it is set
// to an absolute path, else $HOME/.local/share (the home folder taken from the
// user database when HOME is unset or relative), joined with the identifier.
// Nothing is created here. The error is a text saying what could not be found.
Result<std::filesystem::path, std::string> resolve_app_data_dir();

}  // namespace ostrada
