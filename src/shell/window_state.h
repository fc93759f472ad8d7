#pragma once
// What the shell keeps of the window between starts, in the data folder: the
// background of the page's palette, so that the window and the web view are
// painted in it before the page draws its first frame (a light flash in front
// of a dark page otherwise). Platform-neutral.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrada {

// The background until the page has named one: the default palette's.
inline constexpr std::string_view kDefaultBackground = "#0a0d12";
inline constexpr std::string_view kBackgroundFile = "window-background";

// "#rrggbb" in lower case, or nothing for any other text.
std::optional<std::string> read_background_colour(std::string_view text);

// The stored background in `dir`, or the default when none is stored or what
// is stored is not one.
std::string stored_background(const std::filesystem::path& dir);

// Stores `colour` (already read by read_background_colour) in `dir`, whole
// or not at all; the error is the system's own text.
Status<std::string> store_background(const std::filesystem::path& dir, const std::string& colour);

// An earlier version kept a picture of the first view in the data folder;
// nothing reads it any more.
void remove_first_view_picture(const std::filesystem::path& dir);

}  // namespace ostrada
