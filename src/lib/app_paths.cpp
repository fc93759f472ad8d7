/*
 * Finds the per-user data folder by trying three places in order: an absolute XDG_DATA_HOME, then
 * an absolute HOME, then the current user's home directory from the user database. Only a home
 * folder gets .local/share added before the identifier.
 */
#include "lib/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace ostrada {

namespace {

std::filesystem::path absolute_env(const char* name) {
    const char* v = std::getenv(name);
    // An unset, empty or relative value counts as unknown and comes back as an empty path, which
    // callers test for.
    if (!v || !*v) return {};
    std::filesystem::path p(v);
    return p.is_absolute() ? p : std::filesystem::path{};
}

std::filesystem::path home_from_user_database() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no fixed limit, so a fixed size is used instead.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    std::filesystem::path p(found->pw_dir);
    return p.is_absolute() ? p : std::filesystem::path{};
}

}  // namespace

Result<std::filesystem::path, std::string> resolve_app_data_dir() {
    std::filesystem::path base = absolute_env("XDG_DATA_HOME");
    if (base.empty()) {
        std::filesystem::path home = absolute_env("HOME");
        if (home.empty()) home = home_from_user_database();
        if (home.empty())
            return fail(std::string(
                "no user data folder: XDG_DATA_HOME and the home folder are both unknown"));
        base = home / ".local" / "share";
    }
    return base / kAppIdentifier;
}

}  // namespace ostrada
