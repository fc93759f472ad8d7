/*
 * Records the files and folders that may be handed to the desktop, and checks a requested path
 * against them under one mutex. Grants and checks both store and compare paths in resolved form.
 * check() needs an absolute path that exists; it refuses anything that is neither a regular file
 * nor a folder, and any file that is a launcher or has an execute bit. A folder passes only if it
 * was granted itself. A file passes if it was granted, or if its direct parent folder was.
 */
#include "shell/path_grants.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace ostrada {

namespace {

// Where a path leads, links resolved; a path that does not exist stays as it is written.
std::filesystem::path resolved(const std::filesystem::path& p) {
    std::error_code ec;
    // Resolves links in the part of the path that exists. If that fails, the path is only tidied
    // lexically, so a later lookup still compares like with like.
    auto r = std::filesystem::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
}

bool is_launcher(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    // Lowercased, so "run.Desktop" counts as a launcher too.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".desktop";
}

}  // namespace

void PathGrants::grant_file(const std::filesystem::path& path) {
    // A relative path is dropped without an error.
    if (!path.is_absolute()) return;
    std::lock_guard lock(mu_);
    files_.insert(resolved(path));
}

void PathGrants::grant_folder(const std::filesystem::path& path) {
    if (!path.is_absolute()) return;
    std::lock_guard lock(mu_);
    folders_.insert(resolved(path));
}

Status<std::string> PathGrants::check(const std::string& text) const {
    const std::filesystem::path path(text);
    std::error_code ec;
    // exists() follows links, so a dangling link is reported as missing.
    if (!path.is_absolute() || !std::filesystem::exists(path, ec))
        return fail("no such file or folder: " + text);
    const auto target = resolved(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return fail("no such file or folder: " + text);
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && !S_ISREG(st.st_mode)) return fail("not a file or folder: " + text);
    // Both the written name and the resolved one are tested, so a link named notes.txt that points
    // to a .desktop file is refused. Mode 0644 passes; 0755 fails on any of the three execute
    // bits.
    if (!folder && (is_launcher(path) || is_launcher(target) || (st.st_mode & 0111) != 0))
        return fail("a launcher or a program is never opened: " + text);
    // The lock covers only the set lookups; the file-system checks above run without it.
    std::lock_guard lock(mu_);
    // The parent is taken from the resolved target. With /home/u/presets granted,
    // /home/u/presets/a.json passes, but /home/u/presets/sub/a.json does not.
    if (folder ? folders_.count(target) > 0
               : files_.count(target) > 0 || folders_.count(target.parent_path()) > 0)
        return Unit{};
    return fail(std::string(folder ? "a folder" : "a file") +
                " that the program did not write and the operator did not choose: " + text);
}

}  // namespace ostrada
