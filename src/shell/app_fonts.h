#pragma once
// The faces the page carries (Latin, Hangul, kana), handed to the window's
// native parts too: a file chooser or a message box draws with the system's
// fonts, and a machine without CJK fonts would show the Korean default name
// of an export as boxes.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace ostrada {

// Where the faces are written: the application's folder in the user's cache.
std::filesystem::path embedded_fonts_folder();

// Writes every embedded face into `folder` (each file whole: a part file,
// then a rename; a file already there with the right size is kept; faces of
// other builds are removed) and adds the folder to the process's font
// configuration. Call it before the toolkit lays out any text. The error says
// what failed; the window works without the faces, only native dialogs then
// lack the scripts the system has no font for.
Status<std::string> provide_embedded_fonts(const std::filesystem::path& folder);

}  // namespace ostrada
