/*
 * Claims a download's file in a folder by creating it exclusively, trying numbered names while a
 * name is taken, and returns the path, whether it was claimed and the system's reason if not.
 */
#include "shell/downloads.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace ostrada {

DownloadPath claim_download_path(const std::filesystem::path& folder, std::string_view suggested) {
    namespace fs = std::filesystem;
    std::string name = fs::path(std::string(suggested)).filename().string();
    if (name.empty() || name == "." || name == "..") name = "download";
    const fs::path first = folder / name;
    // "report.csv" gives stem "report" and extension ".csv", so retries are "report (1).csv",
    // "report (2).csv"; "a.tar.gz" becomes "a.tar (1).gz".
    const std::string stem = first.stem().string(), ext = first.extension().string();
    fs::path candidate = first;
    for (int n = 1; n < 10000; ++n) {
        errno = 0;
        // "x": created here or not at all.
        if (std::FILE* f = std::fopen(candidate.c_str(), "wx")) {
            std::fclose(f);
            return {candidate, true, {}};
        }
        // Any failure other than an existing file ends the search at once.
        if (errno != EEXIST) return {candidate, false, std::generic_category().message(errno)};
        candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    }
    return {candidate, false, std::generic_category().message(EEXIST)};
}

}  // namespace ostrada
