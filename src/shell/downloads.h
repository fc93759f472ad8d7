#pragma once
// Where a file the page hands over as a download is written.
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrada {

// A path in `folder` under the page's name, never over an existing file
// ("name (1).csv", "name (2).csv", ...). Only the last part of the name counts,
// so that a name cannot lead elsewhere. The name is claimed by creating the
// file empty, so two downloads at once cannot pick the same one; when the
// folder takes no file, the name is returned unclaimed and writing the
// download reports why.
struct DownloadPath {
    std::filesystem::path path;
    bool claimed = false;  // the empty file there is ours to replace
    std::string error;     // why not, when not: the system's text
};
DownloadPath claim_download_path(const std::filesystem::path& folder, std::string_view suggested);

}  // namespace ostrada
