#include "shell/window_state.h"

#include "commands/preset_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ostrada {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::optional<std::string> read_background_colour(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::string out = "#";
    for (char c : text.substr(1)) {
        if (!is_hex(c)) return std::nullopt;
        out += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

std::string stored_background(const std::filesystem::path& dir) {
    // Not followed when it is a link: the folder's own file or nothing.
    const int fd = ::open((dir / kBackgroundFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::string(kDefaultBackground);
    char buf[16];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::string(kDefaultBackground);
    return read_background_colour(std::string_view(buf, static_cast<std::size_t>(n)))
        .value_or(std::string(kDefaultBackground));
}

Status<std::string> store_background(const std::filesystem::path& dir, const std::string& colour) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    // Replaced whole, and a link planted under the name is replaced, not followed.
    return write_whole_file((dir / kBackgroundFile).string(), colour + "\n");
}

void remove_first_view_picture(const std::filesystem::path& dir) {
    std::error_code ec;
    // remove() takes a link away itself, never what it points to.
    std::filesystem::remove(dir / "first-view.png", ec);
    std::filesystem::remove(dir / "first-view.png.part", ec);
}

}  // namespace ostrada
