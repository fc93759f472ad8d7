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

std::optional<std::string> read_theme_setting(std::string_view text) {
    for (std::string_view t : {"dark", "gray", "light", "system"})
        if (text == t) return std::string(t);
    return std::nullopt;
}

WindowLook stored_look(const std::filesystem::path& dir) {
    WindowLook look{std::string(kDefaultBackground), std::nullopt};
    // Not followed when it is a link: the folder's own file or nothing.
    const int fd = ::open((dir / kBackgroundFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return look;
    char buf[32];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return look;
    // The colour on the first line, the theme on the second.
    std::string_view text(buf, static_cast<std::size_t>(n));
    const auto end = text.find('\n');
    const auto colour = read_background_colour(text.substr(0, end));
    if (!colour) return look;
    look.background = *colour;
    if (end == std::string_view::npos) return look;
    std::string_view rest = text.substr(end + 1);
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    look.theme = read_theme_setting(rest);
    return look;
}

Status<std::string> store_look(const std::filesystem::path& dir, const WindowLook& look) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    // Replaced whole, and a link planted under the name is replaced, not followed.
    std::string text = look.background + "\n";
    if (look.theme) text += *look.theme + "\n";
    return write_whole_file((dir / kBackgroundFile).string(), text);
}

void remove_first_view_picture(const std::filesystem::path& dir) {
    std::error_code ec;
    // remove() takes a link away itself, never what it points to.
    std::filesystem::remove(dir / "first-view.png", ec);
    std::filesystem::remove(dir / "first-view.png.part", ec);
}

}  // namespace ostrada
