// The preset folder and whole text files. Paths are byte strings handed to the
// system as they are; what the page gets back is always valid UTF-8.
#include "commands/preset_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "commands/commands.h"

namespace ostrada {

namespace {

constexpr std::string_view kBuiltinPrefix = "builtin:";
constexpr std::string_view kPresetsFolder = "presets";
constexpr std::string_view kPresetExtension = ".json";
constexpr std::string_view kEmptyStem = "preset";
constexpr char32_t kReplacement = 0xFFFD;

struct CodeRange {
    char32_t first, last;
};
constexpr CodeRange kAlnumRanges[] = {
#include "commands/unicode_alnum_table.inc"
};

std::string system_text(int err) {
    return std::generic_category().message(err);
}

// One decoded code point and the number of bytes it took; invalid input gives
// nothing and the length of its maximal ill-formed prefix (at least 1), so a
// decoder replaces exactly what a browser would replace.
struct Decoded {
    std::optional<char32_t> cp;
    std::size_t len;
};

Decoded decode_one(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return {c, 1};
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2, cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3, cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {std::nullopt, 1};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) return {std::nullopt, k};
        const unsigned char t = b(i + k);
        if (t < lo || t > hi) return {std::nullopt, k};
        lo = 0x80, hi = 0xBF;
        cp = (cp << 6) | (t & 0x3F);
    }
    return {cp, k};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string path_text(const std::filesystem::path& p) {
    return utf8::lossy(p.native());
}

// The system refuses names with a NUL in them; handing such a string to open()
// would silently act on the shorter name before it instead.
bool has_nul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}
constexpr std::string_view kNulInPath = "file name contains a NUL character";

}  // namespace

bool utf8::valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto d = decode_one(s, i);
        if (!d.cp) return false;
        i += d.len;
    }
    return true;
}

std::string utf8::lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto d = decode_one(s, i);
        if (d.cp)
            out.append(s.substr(i, d.len));
        else
            append_utf8(out, kReplacement);
        i += d.len;
    }
    return out;
}

bool is_unicode_alphanumeric(char32_t cp) {
    const auto it = std::upper_bound(std::begin(kAlnumRanges), std::end(kAlnumRanges), cp,
                                     [](char32_t c, const CodeRange& r) { return c < r.first; });
    return it != std::begin(kAlnumRanges) && cp <= std::prev(it)->last;
}

std::string clean_preset_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto d = decode_one(name, i);
        if (d.cp && (*d.cp == '-' || is_unicode_alphanumeric(*d.cp)))
            out.append(name.substr(i, d.len));
        else
            out += '_';
        i += d.len;
    }
    const auto first = out.find_first_not_of('_');
    if (first == std::string::npos) return std::string(kEmptyStem);
    const auto last = out.find_last_not_of('_');
    return out.substr(first, last - first + 1);
}

Result<std::string, std::string> read_whole_file(const std::string& path) {
    if (has_nul(path)) return fail(std::string(kNulInPath));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(system_text(errno));
    std::string data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            return fail(system_text(err));
        }
    }
    ::close(fd);
    return data;
}

Status<std::string> write_whole_file(const std::string& path, std::string_view content) {
    if (has_nul(path)) return fail(std::string(kNulInPath));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(system_text(errno));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(system_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
    // A full disk may only show itself when the data is handed over at close.
    if (::close(fd) != 0) return fail(system_text(errno));
    return Unit{};
}

Result<std::filesystem::path, std::string> preset_dir(const AppHandle& app) {
    auto base = app.app_data_dir();
    if (!base) return fail("설정 경로를 찾을 수 없습니다: " + base.error());
    auto dir = base.value() / kPresetsFolder;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("프리셋 폴더 생성 실패: " + ec.message());
    return dir;
}

CommandResult get_preset_dir(const AppHandle& app) {
    auto dir = preset_dir(app);
    if (!dir) return fail(std::move(dir).error());
    return ojson(path_text(dir.value()));
}

CommandResult load_preset_files(const AppHandle& app) {
    auto dir = preset_dir(app);
    if (!dir) return fail(std::move(dir).error());
    ojson files = ojson::array();
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.value(), ec), end;
    if (ec) return files;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        if (path.extension() != kPresetExtension) continue;
        auto text = read_whole_file(path.native());
        if (!text || !utf8::valid(text.value())) continue;
        ojson entry = ojson::object();
        entry["path"] = path_text(path);
        entry["builtin"] = false;
        entry["content"] = std::move(text).value();
        files.push_back(std::move(entry));
    }
    return files;
}

CommandResult save_preset_file(const AppHandle& app, const std::string& preset_name,
                               const std::string& content) {
    auto dir = preset_dir(app);
    if (!dir) return fail(std::move(dir).error());
    const auto path =
        dir.value() / (clean_preset_name(preset_name) + std::string(kPresetExtension));
    auto written = write_whole_file(path.native(), content);
    if (!written) return fail("저장 실패: " + written.error());
    return ojson(path_text(path));
}

CommandResult delete_preset_file(const std::string& path) {
    if (path.starts_with(kBuiltinPrefix))
        return fail(std::string("내장 프리셋은 삭제할 수 없습니다"));
    if (has_nul(path)) return fail("삭제 실패: " + std::string(kNulInPath));
    if (::unlink(path.c_str()) != 0) return fail("삭제 실패: " + system_text(errno));
    return ojson(nullptr);
}

CommandResult read_text_file(const std::string& path) {
    auto text = read_whole_file(path);
    if (!text) return fail("읽기 실패: " + text.error());
    if (!utf8::valid(text.value())) return fail(std::string("읽기 실패: ") + std::string(kNotUtf8));
    return ojson(std::move(text).value());
}

CommandResult write_text_file(const std::string& path, const std::string& content) {
    auto written = write_whole_file(path, content);
    if (!written) return fail("쓰기 실패: " + written.error());
    return ojson(nullptr);
}

}  // namespace ostrada
