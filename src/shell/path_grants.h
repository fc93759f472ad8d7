#pragma once
// What the opener may hand to the desktop: the files the operator chose in a
// file dialog or that a download wrote (log exports, presets, scenarios), and
// the folders the program keeps its own files in (the presets), with the
// files directly inside them. Anything else (a system file, another folder)
// is refused, and so is a launcher or a program wherever it is: handed to
// the desktop, a .desktop file or an executable would run.
// Platform-neutral; thread-safe.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "core/result.h"

namespace ostrada {

class PathGrants {
  public:
    // A file the operator chose or the program wrote (it need not exist yet).
    void grant_file(const std::filesystem::path& path);
    // A folder of the program's own, and the files directly inside it.
    void grant_folder(const std::filesystem::path& path);

    // Whether `path` may be opened or shown in its folder; the error says why not.
    Status<std::string> check(const std::string& path) const;

  private:
    mutable std::mutex mu_;
    std::set<std::filesystem::path> files_;
    std::set<std::filesystem::path> folders_;
};

}  // namespace ostrada
