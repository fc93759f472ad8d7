// The preset folder and whole text files. Paths are byte strings handed to the
// system as they are; what the page gets back is always valid UTF-8.
#include "commands/preset_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "commands/commands.h"
#include "wire/utf8.h"

namespace ostrada {

namespace {

constexpr std::string_view kBuiltinPrefix = "builtin:";
constexpr std::string_view kPresetsFolder = "presets";
constexpr std::string_view kPresetExtension = ".json";
constexpr std::string_view kEmptyStem = "preset";

struct CodeRange {
    char32_t first, last;
};
constexpr CodeRange kAlnumRanges[] = {
#include "commands/unicode_alnum_table.inc"
};

std::string system_text(int err) {
    return std::generic_category().message(err);
}

// A path is text to the page, and a file name need not be UTF-8. So that
// such a file can still be read and deleted by the path it is listed under,
// each byte of an ill-formed part of the name is written as one private-use
// character, byte b as U+EF00 + b (U+EF80 to U+EFFF), and a path handed back
// is turned into those bytes again where no file has the path as written.
constexpr char32_t kRawByteBase = 0xEF00;

std::string path_text(const std::filesystem::path& p) {
    const std::string& name = p.native();
    if (is_valid_utf8(name)) return name;
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const Utf8Step step = decode_utf8_at(name, i);
        if (step.ok) {
            out.append(name, i, step.length);
        } else {
            for (std::size_t k = 0; k < step.length; ++k)
                append_utf8(out, kRawByteBase + static_cast<std::uint8_t>(name[i + k]));
        }
        i += step.length;
    }
    return out;
}

// The file a command's path names: the path as written when something is
// there or it carries no written bytes; otherwise the name of those bytes
// when that exists.
std::string system_path(const std::string& path) {
    std::string raw;
    bool carried = false;
    for (std::size_t i = 0; i < path.size();) {
        const Utf8Step step = decode_utf8_at(path, i);
        if (step.ok && step.code >= kRawByteBase + 0x80 && step.code <= kRawByteBase + 0xFF) {
            raw.push_back(static_cast<char>(step.code - kRawByteBase));
            carried = true;
        } else {
            raw.append(path, i, step.length);
        }
        i += step.length;
    }
    struct stat st;
    if (!carried || ::lstat(path.c_str(), &st) == 0 || ::lstat(raw.c_str(), &st) != 0) return path;
    return raw;
}

// The system refuses names with a NUL in them; handing such a string to open()
// would silently act on the shorter name before it instead.
bool has_nul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}
constexpr std::string_view kNulInPath = "file name contains a NUL character";

std::string too_large_text(std::uintmax_t most) {
    const bool whole_mib = most % (std::uintmax_t{1} << 20) == 0;
    return "the file is larger than " +
           (whole_mib ? std::to_string(most >> 20) + " MiB" : std::to_string(most) + " bytes");
}

// Closes a descriptor on every way out.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool is_unicode_alphanumeric(char32_t cp) {
    const auto it = std::upper_bound(std::begin(kAlnumRanges), std::end(kAlnumRanges), cp,
                                     [](char32_t c, const CodeRange& r) { return c < r.first; });
    return it != std::begin(kAlnumRanges) && cp <= std::prev(it)->last;
}

std::string clean_preset_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto d = decode_utf8_at(name, i);
        if (d.ok && (d.code == '-' || is_unicode_alphanumeric(d.code)))
            out.append(name.substr(i, d.length));
        else
            out += '_';
        i += d.length;
    }
    auto first = out.find_first_not_of('_');
    if (first == std::string::npos) return std::string(kEmptyStem);
    out.erase(0, first);
    // A file name holds at most 255 bytes: a longer stem is cut at a
    // character's start, so the save lands in a file instead of failing.
    if (out.size() > kMaxPresetStemBytes) {
        std::size_t cut = kMaxPresetStemBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out.substr(0, out.find_last_not_of('_') + 1);
}

namespace {

// Why the file described by `st` is not read: a folder keeps the system's own
// text, as reading one would give it.
std::optional<std::string> refuse_to_read(const struct stat& st, std::uintmax_t most) {
    if (S_ISDIR(st.st_mode)) return system_text(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::string(kNotRegularFile);
    if (static_cast<std::uintmax_t>(st.st_size) > most) return too_large_text(most);
    return std::nullopt;
}

}  // namespace

Result<std::string, std::string> read_whole_file(const std::string& path, std::uintmax_t most) {
    if (has_nul(path)) return fail(std::string(kNulInPath));
    // Looked at before it is opened: opening a pipe waits for a writer, and
    // opening a device may act on it (a serial line raises its control lines).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(system_text(errno));
    if (auto why = refuse_to_read(st, most)) return fail(std::move(*why));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(system_text(errno));
    FdCloser closer{fd};
    // The name may have been given to something else in between.
    if (::fstat(fd, &st) != 0) return fail(system_text(errno));
    if (auto why = refuse_to_read(st, most)) return fail(std::move(*why));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            // A file that grows while it is read (a log being written, a file
            // of the kernel's that states no size) is held to the same bound.
            if (data.size() + static_cast<std::size_t>(n) > most) return fail(too_large_text(most));
            data.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return fail(system_text(errno));
        }
    }
    return data;
}

namespace {

std::filesystem::path folder_of(const std::filesystem::path& p) {
    auto parent = p.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string random_suffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 gen{std::random_device{}() ^
                                     (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::string out(12, '0');
    for (auto& c : out) c = kDigits[gen() % (sizeof kDigits - 1)];
    return out;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new, empty temporary file in `folder`, locked for as long as `fd` stays
// open. The lock is what tells a cleaner that its save is still running; the
// system drops it when the process ends, however it ends.
struct TempFile {
    std::filesystem::path path;
    int fd = -1;
};
Result<TempFile, int> create_temp_file(const std::filesystem::path& folder) {
    for (int attempt = 0; attempt < 32; ++attempt) {
        auto path = folder / (std::string(kTempFilePrefix) + random_suffix());
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(errno);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // A cleaner that came between the creation and the lock may have
            // removed the name: then the file is no use.
            struct stat mine {};
            struct stat named {};
            if (::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                same_file(mine, named))
                return TempFile{std::move(path), fd};
        } else if (errno != EWOULDBLOCK) {
            // No locks on this file system: a cleaner cannot tell either, and
            // leaves every temporary file alone.
            return TempFile{std::move(path), fd};
        }
        ::close(fd);
    }
    return fail(EEXIST);
}

}  // namespace

void remove_stale_temp_files(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) return;
        const auto& path = it->path();
        if (!path.filename().native().starts_with(kTempFilePrefix)) continue;
        const int fd =
            ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat held {};
        struct stat named {};
        // Only a regular file whose lock nobody holds: its writer has ended.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            same_file(held, named))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

Status<std::string> write_whole_file(const std::string& path, std::string_view content) {
    if (has_nul(path)) return fail(std::string(kNulInPath));
    const std::filesystem::path target(path);
    // No file name, no file: the system's answers to opening such a name.
    if (target.filename().empty()) return fail(system_text(path.empty() ? ENOENT : EISDIR));
    // What stands at the name now. A link is replaced by the rename below; a
    // device or a pipe would be too, so it is refused instead.
    struct stat old {};
    bool replaces_file = false;
    if (::lstat(path.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) return fail(system_text(EISDIR));
        if (S_ISREG(old.st_mode)) {
            // The folder would allow the rename, but a file the operator may
            // not write is not the operator's to replace.
            if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
                return fail(system_text(errno));
            replaces_file = true;
        } else if (S_ISLNK(old.st_mode)) {
            // A link to a folder is refused as the folder is: a file in its
            // place would only lose the link.
            struct stat linked {};
            if (::stat(path.c_str(), &linked) == 0 && S_ISDIR(linked.st_mode))
                return fail(system_text(EISDIR));
        } else {
            return fail(std::string(kNotRegularFile));
        }
    } else if (errno != ENOENT) {
        return fail(system_text(errno));
    }

    const auto folder = folder_of(target);
    remove_stale_temp_files(folder);
    auto temp = create_temp_file(folder);
    if (!temp) return fail(system_text(temp.error()));
    const auto& tmp = temp.value();
    FdCloser closer{tmp.fd};
    auto give_up = [&](int err) -> Status<std::string> {
        ::unlink(tmp.path.c_str());
        return fail(system_text(err));
    };

    if (replaces_file) {
        // Kept where the system allows; a file that cannot keep them is
        // still written.
        struct stat now {};
        if (::fstat(tmp.fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            (void)::fchown(tmp.fd, old.st_uid, old.st_gid);
        (void)::fchmod(tmp.fd, old.st_mode & 07777);
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(tmp.fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // A full disk may only show itself when the data goes to the disk; and
    // without it a crash soon after the rename could leave an empty file.
    if (::fsync(tmp.fd) != 0) return give_up(errno);
    // The lock is held across the rename, so no cleaner takes the finished file.
    if (::rename(tmp.path.c_str(), path.c_str()) != 0) return give_up(errno);
    // The new name itself is made durable; a failure here loses nothing that
    // is not on the disk already.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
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
    remove_stale_temp_files(dir.value());
    ojson files = ojson::array();
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.value(), ec), end;
    if (ec) return files;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() == kPresetExtension) paths.push_back(it->path());
    }
    // One order on every machine and file system, since the page lets the
    // later of two presets with the same name win: the file names' bytes.
    std::sort(paths.begin(), paths.end(),
              [](const auto& a, const auto& b) { return a.native() < b.native(); });
    for (const auto& path : paths) {
        auto text = read_whole_file(path.native());
        ojson entry = ojson::object();
        entry["path"] = path_text(path);
        entry["builtin"] = false;
        // A file that cannot be read is listed with the reason, empty, so that
        // the operator learns why a preset is missing instead of losing it.
        if (!text) {
            entry["content"] = "";
            entry["error"] = "읽기 실패: " + text.error();
        } else if (!is_valid_utf8(text.value())) {
            entry["content"] = "";
            entry["error"] = "읽기 실패: " + std::string(kNotUtf8);
        } else {
            entry["content"] = std::move(text).value();
        }
        files.push_back(std::move(entry));
    }
    return files;
}

CommandResult save_preset_file(const AppHandle& app, const std::string& preset_name,
                               const std::string& content) {
    auto dir = preset_dir(app);
    if (!dir) return fail(std::move(dir).error());
    // The listing reads presets up to the text-file bound only: a larger one
    // would be saved without error and then be missing from the list at the
    // next start. The file already under that name stays as it was.
    if (content.size() > kMaxTextFileBytes)
        return fail("저장 실패: " + too_large_text(kMaxTextFileBytes));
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
    if (::unlink(system_path(path).c_str()) != 0) return fail("삭제 실패: " + system_text(errno));
    return ojson(nullptr);
}

CommandResult read_text_file(const std::string& path) {
    auto text = read_whole_file(system_path(path));
    if (!text) return fail("읽기 실패: " + text.error());
    if (!is_valid_utf8(text.value()))
        return fail(std::string("읽기 실패: ") + std::string(kNotUtf8));
    return ojson(std::move(text).value());
}

CommandResult write_text_file(const std::string& path, const std::string& content) {
    auto written = write_whole_file(system_path(path), content);
    if (!written) return fail("쓰기 실패: " + written.error());
    return ojson(nullptr);
}

}  // namespace ostrada
