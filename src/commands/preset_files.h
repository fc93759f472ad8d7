#pragma once
// Helpers of the preset and text-file commands, shared with their tests.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"

namespace ostrada {

// Why a file read as text was refused although the system read it.
inline constexpr std::string_view kNotUtf8 = "the file is not valid UTF-8 text";

// Letters and numbers in the Unicode sense: the Alphabetic property, or the
// general categories Nd, Nl and No.
bool is_unicode_alphanumeric(char32_t cp);

// The file stem a preset is stored under: every character but alphanumerics
// and "-" becomes "_", underscores at both ends go, and nothing left gives
// "preset". The result never holds a separator or a dot, so it cannot name a
// place outside the preset folder.
std::string clean_preset_name(std::string_view name);

// The "presets" folder of the application's data folder, created with any
// missing parents.
Result<std::filesystem::path, std::string> preset_dir(const AppHandle& app);

// Whole-file reads and writes; the error is the system's own text.
Result<std::string, std::string> read_whole_file(const std::string& path);
Status<std::string> write_whole_file(const std::string& path, std::string_view content);

}  // namespace ostrada
