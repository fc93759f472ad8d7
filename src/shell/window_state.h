#pragma once
// What the shell keeps of the window between starts, in the data folder: the
// background of the page's palette, so that the window and the web view are
// painted in it before the page draws its first frame (a light flash in front
// of a dark page otherwise), and the theme setting it belongs to, which the
// page takes over its own stored one: both come from this one record, so a
// program killed between the page's two writes still starts in one palette.
// Platform-neutral.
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

// One of the page's theme settings ("dark", "gray", "light", "system"), or nothing.
std::optional<std::string> read_theme_setting(std::string_view text);

// The window's look as stored: its background, and the theme setting it was
// drawn for (none when the record names none, as an older one does).
struct WindowLook {
    std::string background;
    std::optional<std::string> theme;
    bool operator==(const WindowLook&) const = default;
};

// The stored look in `dir`: the default background and no theme when none is
// stored or what is stored is not one; a theme that is not one is left out.
WindowLook stored_look(const std::filesystem::path& dir);
inline std::string stored_background(const std::filesystem::path& dir) { return stored_look(dir).background; }

// Stores `look` (its fields already read by the readers above) in `dir`,
// whole or not at all; the error is the system's own text.
Status<std::string> store_look(const std::filesystem::path& dir, const WindowLook& look);
inline Status<std::string> store_background(const std::filesystem::path& dir, const std::string& colour) {
    return store_look(dir, {colour, std::nullopt});
}

// An earlier version kept a picture of the first view in the data folder;
// nothing reads it any more.
void remove_first_view_picture(const std::filesystem::path& dir);

}  // namespace ostrada
