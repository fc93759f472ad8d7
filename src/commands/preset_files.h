#pragma once
// Helpers of the preset and text-file commands, shared with their tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"

namespace ostrada {

// Why a file read as text was refused although the system read it.
inline constexpr std::string_view kNotUtf8 = "the file is not valid UTF-8 text";
// Why a file that is not a regular file (a device, a pipe, a socket) was refused.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// The most a text file or a preset may hold. Every such file is answered to
// the page in one piece, and far below this a preset, a symbol list or a
// scenario is already absurd; the bound keeps a stray choice (a device, a
// disk image) from filling the memory and freezing the window.
inline constexpr std::uintmax_t kMaxTextFileBytes = std::uintmax_t{16} << 20;

// Temporary files of a save start with this name, in the folder of the file
// they replace; one that a killed process left is removed by the next save
// there or, in the preset folder, the next listing.
inline constexpr std::string_view kTempFilePrefix = ".ostrada-save-";

// Letters and numbers in the Unicode sense: the Alphabetic property, or the
// general categories Nd, Nl and No.
bool is_unicode_alphanumeric(char32_t cp);

// The most bytes of a preset file's stem: with ".json" well within the 255
// bytes a file name may hold on the usual file systems.
inline constexpr std::size_t kMaxPresetStemBytes = 200;

// The file stem a preset is stored under: every character but alphanumerics
// and "-" becomes "_", underscores at both ends go, and nothing left gives
// "preset"; a stem over kMaxPresetStemBytes is cut to whole characters within
// it (and its underscores at the end go again). The result never holds a
// separator or a dot, so it cannot name a place outside the preset folder.
std::string clean_preset_name(std::string_view name);

// The "presets" folder of the application's data folder, created with any
// missing parents.
Result<std::filesystem::path, std::string> preset_dir(const AppHandle& app);

// The whole content of the regular file at `path` (a link to one is
// followed). A folder, a device, a pipe, a socket or a file over `most` bytes
// is refused before anything is read from it, so no read blocks or grows
// without end. The error is the system's own text, or one of the texts above.
Result<std::string, std::string> read_whole_file(const std::string& path,
                                                 std::uintmax_t most = kMaxTextFileBytes);

// Replaces the file at `path` whole or not at all: the content goes to a
// temporary file in the same folder, is flushed to the disk and then renamed
// over `path`. On any failure the earlier file is untouched and the temporary
// file is gone. A link at `path` is replaced, never written through; a
// regular file keeps its permissions. The error is the system's own text.
Status<std::string> write_whole_file(const std::string& path, std::string_view content);

// Removes the temporary files in `folder` whose save is no longer running.
void remove_stale_temp_files(const std::filesystem::path& folder);

}  // namespace ostrada
