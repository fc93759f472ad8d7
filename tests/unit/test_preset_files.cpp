/*
 * Exercises the preset and text-file commands: how a display name becomes a file stem, the UTF-8
 * helpers behind it, and how the preset folder is created, listed, saved to and deleted from. Each
 * case works in its own temporary folder with regular files, sparse files, pipes, devices and
 * symbolic links, through a RecordingApp pointed at a data folder inside it. Saves are checked for
 * staying whole, both on a small private tmpfs that fills up and in a forked child killed at
 * random times. One case sends commands through DriverClient to check that refused reads are
 * answered and the next command still works.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "commands/commands.h"
#include "commands/preset_files.h"
#include "driver_client.h"
#include "wire/utf8.h"
#include "recording_app.h"

using namespace ostrada;
namespace fs = std::filesystem;

namespace {

// Makes a folder under the system temp path named from the process id and a random number, so
// parallel runs do not collide. Removal first restores the owner's rights on the folder itself and
// ignores any error, so a test that changed permissions does not break cleanup.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("ostrada-presets-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Writes the bytes exactly, replacing any old content; binary mode leaves line ends untouched.
void put(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Returns the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A file of `size` bytes that takes no room on the disk.
void put_sparse(const fs::path& p, std::uintmax_t size) {
    // Creates the file empty, then extends it; the added bytes read as zeros and take no blocks.
    put(p, "");
    fs::resize_file(p, size);
}

// The names in `folder` that a save uses for its temporary files.
std::vector<std::string> temp_files_in(const fs::path& folder) {
    // Compares only the start of each name with kTempFilePrefix, so a leftover of an interrupted
    // save is found whatever its suffix.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(kTempFilePrefix))
            out.push_back(e.path().filename().string());
    return out;
}

// The files listed with their content (not those listed as unreadable).
std::vector<std::string> listed_names(const CommandResult& listed) {
    // Entries with an error key are skipped; the rest give their file name from the path field.
    std::vector<std::string> names;
    for (const auto& f : listed.value())
        if (!f.contains("error"))
            names.push_back(fs::path(f["path"].get<std::string>()).filename().string());
    return names;
}

// The files listed as unreadable, each with its reason.
std::vector<std::pair<std::string, std::string>> unreadable(const CommandResult& listed) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : listed.value())
        if (f.contains("error")) {
            // An unreadable entry must carry an empty content field beside its error.
            EXPECT_EQ(f["content"], "");
            out.emplace_back(fs::path(f["path"].get<std::string>()).filename().string(),
                             f["error"].get<std::string>());
        }
    return out;
}

}  // namespace

TEST(PresetName, Cleaning) {
    // Each case pairs a display name with its expected stem. Characters that are not Unicode
    // letters or digits, apart from '-', become one underscore each; underscores at the ends are
    // trimmed; an empty result becomes "preset". For example, "../../etc/passwd" becomes
    // "______etc_passwd" and then "etc_passwd", and "..." becomes three underscores and then
    // "preset".
    struct Case {
        const char* name;
        const char* stem;
    } cases[] = {
        {"Pump A", "Pump_A"},
        {"a / b", "a___b"},
        {"__inner__", "inner"},
        {"_x_y_", "x_y"},
        {"", "preset"},
        {"   ", "preset"},
        {"...", "preset"},
        {"펌프-1 설정", "펌프-1_설정"},
        {"x²", "x²"},  // other number
        {"Ⅻ", "Ⅻ"},    // letter number
        {"٣", "٣"},    // Arabic-Indic digit
        {"ä.b", "ä_b"},
        {"../../etc/passwd", "etc_passwd"},
        {"..\\..\\win", "win"},
        {"C:\\x", "C__x"},
        {"a\tb\nc", "a_b_c"},
        {"€$%", "preset"},
        {"日本語", "日本語"},
        {"a\xff"
         "b",
         "a_b"},  // a byte that is not UTF-8 is one character to replace
    };
    for (const auto& c : cases) EXPECT_EQ(clean_preset_name(c.name), c.stem) << "name: " << c.name;
}

TEST(PresetName, LongNamesAreCutToWholeCharactersWithinTheFileNameBound) {
    // Ten thousand one-byte characters are cut to exactly kMaxPresetStemBytes.
    EXPECT_EQ(clean_preset_name(std::string(10000, 'a')), std::string(kMaxPresetStemBytes, 'a'));
    // Hangul takes three bytes: 66 whole syllables fit in 200 bytes, the cut
    // never splits one.
    std::string hangul;
    for (int i = 0; i < 3000; ++i) hangul += "펌";
    std::string want;
    for (int i = 0; i < 66; ++i) want += "펌";
    EXPECT_EQ(clean_preset_name(hangul), want);
    // With "x" first, 66 syllables take 199 bytes and a 67th would reach 202. It is dropped whole,
    // so the result stays valid UTF-8.
    EXPECT_TRUE(is_valid_utf8(clean_preset_name("x" + hangul)));
    // Underscores left at the cut go as at the ends.
    EXPECT_EQ(clean_preset_name(std::string(199, 'b') + " " + std::string(50, 'c')),
              std::string(199, 'b'));
}

TEST(PresetName, AlphanumericTableEdges) {
    EXPECT_TRUE(is_unicode_alphanumeric(U'0'));
    EXPECT_TRUE(is_unicode_alphanumeric(U'z'));
    EXPECT_TRUE(is_unicode_alphanumeric(U'가'));
    EXPECT_TRUE(is_unicode_alphanumeric(U'힣'));
    EXPECT_TRUE(
        is_unicode_alphanumeric(0x0345));  // combining ypogegrammeni: Alphabetic, not a letter
    EXPECT_FALSE(is_unicode_alphanumeric(U'_'));
    EXPECT_FALSE(is_unicode_alphanumeric(U'-'));
    EXPECT_FALSE(is_unicode_alphanumeric(U' '));
    EXPECT_FALSE(is_unicode_alphanumeric(0x3000));  // ideographic space
    // Code point 0 and the last code point, U+10FFFF, fall outside the table at both ends.
    EXPECT_FALSE(is_unicode_alphanumeric(0));
    EXPECT_FALSE(is_unicode_alphanumeric(0x10FFFF));
}

TEST(Utf8, LossyReplacesIllFormedParts) {
    EXPECT_EQ(utf8_lossy("abc"), "abc");
    EXPECT_EQ(utf8_lossy("a\xff"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A sequence cut short counts as one ill-formed part and gives a single U+FFFD.
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");  // truncated: one replacement
    // An encoded surrogate is never valid UTF-8, and each of its three bytes is replaced on its
    // own.
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    // A leading byte-order mark is ordinary valid UTF-8.
    EXPECT_TRUE(is_valid_utf8("\xEF\xBB\xBF한"));
    EXPECT_FALSE(is_valid_utf8("\xC0\x80"));  // overlong NUL
    // F4 90 would encode a code point above U+10FFFF.
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
}

// The fixture's data folder lies inside the temporary folder, and presets() is where
// get_preset_dir must place the preset folder under it.
class PresetFolder : public ::testing::Test {
  protected:
    TempDir tmp;
    RecordingApp app{tmp.path() / "data" / "dev.ostrada.app"};
    fs::path presets() const { return tmp.path() / "data" / "dev.ostrada.app" / "presets"; }
};

TEST_F(PresetFolder, ResolvedAndCreatedEachTime) {
    // Each call resolves the folder and creates it if missing. Removed between calls, it is made
    // again by the listing, which is then an empty array.
    auto dir = get_preset_dir(app);
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(dir.value().get<std::string>(), presets().string());
    EXPECT_TRUE(fs::is_directory(presets()));
    fs::remove_all(presets());
    ASSERT_TRUE(load_preset_files(app).ok());
    EXPECT_TRUE(fs::is_directory(presets()));
    EXPECT_EQ(load_preset_files(app).value(), ojson::array());
}

TEST_F(PresetFolder, FolderErrors) {
    RecordingApp nowhere;
    // A RecordingApp built without a data folder makes path resolution fail with this text.
    EXPECT_EQ(get_preset_dir(nowhere).error(),
              "설정 경로를 찾을 수 없습니다: no data folder in this test");

    // A file where the data folder should be: every folder command fails with
    // the creation text, the path commands still work.
    put(tmp.path() / "blocker", "x");
    // A regular file stands where a folder of the path is needed, so creating the preset folder
    // fails with the not-a-directory text.
    RecordingApp blocked(tmp.path() / "blocker" / "app");
    for (auto r : {get_preset_dir(blocked), load_preset_files(blocked),
                   save_preset_file(blocked, "a", "{}")})
        EXPECT_EQ(r.error(), "프리셋 폴더 생성 실패: Not a directory");
    // A write to an explicit path does not need the data folder.
    EXPECT_TRUE(write_text_file((tmp.path() / "free.txt").string(), "ok").ok());
}

TEST_F(PresetFolder, SaveLoadOverwriteDelete) {
    auto first = save_preset_file(app, "Pump / A", R"({"presetName":"Pump / A"})");
    ASSERT_TRUE(first.ok()) << first.error();
    // "Pump / A" cleans to Pump___A: the space, slash and space each become an underscore.
    EXPECT_EQ(first.value().get<std::string>(), (presets() / "Pump___A.json").string());
    // Colon, slash and dot also become underscores, so this name maps to the same file and
    // replaces its content.
    auto second = save_preset_file(app, "Pump:/.A", "second");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), first.value());
    EXPECT_EQ(slurp(presets() / "Pump___A.json"), "second");

    // Escape attempt: the file lands in the preset folder under the word.
    auto escaped = save_preset_file(app, "../../x", "y");
    // The cleaned stem is just "x", so the file stays in the preset folder and nothing is written
    // two levels up.
    EXPECT_EQ(escaped.value().get<std::string>(), (presets() / "x.json").string());
    EXPECT_FALSE(fs::exists(tmp.path() / "data" / "x.json"));

    put(presets() / "notes.txt", "skip");
    put(presets() / "CAPS.JSON", "skip");
    put(presets() / ".json", "skip");
    put(presets() / "bad.json", "\xff\xfe");
    fs::create_directory(presets() / "folder.json");
    put(presets() / "한글.json", "\xEF\xBB\xBF{}");

    // Only .json names with a stem are listed. notes.txt, CAPS.JSON and the bare .json are left
    // out, while the unreadable bad.json and the folder named folder.json are still listed.
    auto listed = load_preset_files(app);
    ASSERT_TRUE(listed.ok());
    std::vector<std::string> names;
    for (const auto& f : listed.value()) {
        EXPECT_EQ(f.begin().key(), "path");  // keys in their fixed order
        EXPECT_FALSE(f["builtin"].get<bool>());
        names.push_back(fs::path(f["path"].get<std::string>()).filename().string());
        if (names.back() == "한글.json") {
            // Content is passed on byte for byte, byte-order mark included.
            EXPECT_EQ(f["content"], "\xEF\xBB\xBF{}");
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Pump___A.json", "bad.json", "folder.json",
                                              "x.json", "한글.json"}));
    // The two that cannot be read are listed with the reason, empty.
    EXPECT_EQ(unreadable(listed),
              (std::vector<std::pair<std::string, std::string>>{
                  {"bad.json", "읽기 실패: " + std::string(kNotUtf8)},
                  {"folder.json", "읽기 실패: Is a directory"}}));

    // A name of ten thousand characters is saved, under the cut stem.
    auto long_name = save_preset_file(app, std::string(10000, 'L'), "{}");
    ASSERT_TRUE(long_name.ok()) << long_name.error();
    // The file is saved under the stem cut to kMaxPresetStemBytes.
    EXPECT_TRUE(fs::exists(presets() / (std::string(kMaxPresetStemBytes, 'L') + ".json")));

    EXPECT_TRUE(delete_preset_file((presets() / "x.json").string()).ok());
    EXPECT_FALSE(fs::exists(presets() / "x.json"));
    // A second delete of the same file fails with the system's text.
    EXPECT_EQ(delete_preset_file((presets() / "x.json").string()).error(),
              "삭제 실패: No such file or directory");
}

// A save is refused where the listing could not read the file back; at the
// bound it is written and listed.
TEST_F(PresetFolder, SaveOverTheReadBoundIsRefusedAndWritesNothing) {
    ASSERT_TRUE(save_preset_file(app, "big", "old").ok());
    // One byte over kMaxTextFileBytes, the bound the listing reads up to.
    const std::string over(static_cast<std::size_t>(kMaxTextFileBytes) + 1, ' ');
    EXPECT_EQ(save_preset_file(app, "big", over).error(),
              "저장 실패: the file is larger than 16 MiB");
    EXPECT_EQ(save_preset_file(app, "new", over).error(),
              "저장 실패: the file is larger than 16 MiB");
    // The refused save left the old content, and no file was made for the new name.
    EXPECT_EQ(slurp(presets() / "big.json"), "old");
    EXPECT_FALSE(fs::exists(presets() / "new.json"));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(presets())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"big.json"});  // no temporary file either

    const std::string at(static_cast<std::size_t>(kMaxTextFileBytes), ' ');
    // A save of exactly the bound succeeds, and the listing returns it whole.
    ASSERT_TRUE(save_preset_file(app, "big", at).ok());
    auto listed = load_preset_files(app);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 1u);
    EXPECT_EQ(listed.value()[0]["content"].get_ref<const std::string&>().size(), at.size());
}

// A file name that is not UTF-8 is listed as valid text that still leads
// back to the file: read, written and deleted by the listed path.
TEST_F(PresetFolder, ListedPathsAreValidTextThatReachesTheFile) {
    ASSERT_TRUE(get_preset_dir(app).ok());
    // The bytes 0xFF and 0xC3 are not valid UTF-8 in a file name.
    put(presets() / "a\xff\xc3.json", "{}");
    auto listed = load_preset_files(app);
    ASSERT_EQ(listed.value().size(), 1u);
    const std::string path = listed.value()[0]["path"].get<std::string>();
    EXPECT_TRUE(is_valid_utf8(path));
    // Each such byte is listed as the private-use character U+EF00 plus the byte, so 0xFF shows as
    // U+EFFF and 0xC3 as U+EFC3, and the commands map it back.
    EXPECT_EQ(fs::path(path).filename(), "a\uEFFF\uEFC3.json");
    EXPECT_EQ(read_text_file(path).value(), "{}");
    ASSERT_TRUE(write_text_file(path, "{\"x\":1}").ok());
    EXPECT_EQ(slurp(presets() / "a\xff\xc3.json"), "{\"x\":1}");
    // The write through the listed text reached the file with the raw name, and no second file was
    // made.
    EXPECT_FALSE(fs::exists(path));  // no second file under the listed text
    ASSERT_TRUE(delete_preset_file(path).ok());
    EXPECT_FALSE(fs::exists(presets() / "a\xff\xc3.json"));
    // A file whose name truly is that text is the one reached.
    put(path, "own");
    EXPECT_EQ(read_text_file(path).value(), "own");
}

TEST(PresetDelete, BuiltinRefused) {
    // Anything under the builtin: prefix is refused, the bare prefix included.
    for (const char* p : {"builtin:", "builtin:modbus_rtu/demo"})
        EXPECT_EQ(delete_preset_file(p).error(), "내장 프리셋은 삭제할 수 없습니다");
}

TEST(TextFiles, ReadWriteAndTheirTexts) {
    TempDir tmp;
    const auto file = (tmp.path() / "t.csv").string();
    // A byte-order mark and mixed CRLF and LF line ends, which must survive the round trip
    // unchanged.
    const std::string body =
        "\xEF\xBB\xBF"
        "a,b\r\n한,2\n";
    ASSERT_TRUE(write_text_file(file, body).ok());
    EXPECT_EQ(read_text_file(file).value(), body);  // mark and line ends kept as they are
    // A shorter write replaces the whole file, and nothing of the longer content remains.
    ASSERT_TRUE(write_text_file(file, "short").ok());
    EXPECT_EQ(read_text_file(file).value(), "short");

    put(tmp.path() / "bin", "\x80");
    fs::create_directory(tmp.path() / "sub");
    fs::create_directory_symlink(tmp.path() / "sub", tmp.path() / "dir-link");
    struct Case {
        CommandResult result;
        std::string text;
    } cases[] = {
        {read_text_file((tmp.path() / "missing").string()), "읽기 실패: No such file or directory"},
        {read_text_file(tmp.path().string()), "읽기 실패: Is a directory"},
        {read_text_file((tmp.path() / "bin").string()),
         "읽기 실패: the file is not valid UTF-8 text"},
        {read_text_file(std::string("/etc/hostname\0/x", 16)),
         "읽기 실패: file name contains a NUL character"},
        {write_text_file((tmp.path() / "no" / "dir.txt").string(), "x"),
         "쓰기 실패: No such file or directory"},
        {write_text_file(tmp.path().string(), "x"), "쓰기 실패: Is a directory"},
        {write_text_file((tmp.path() / "dir-link").string(), "x"), "쓰기 실패: Is a directory"},
        {write_text_file((tmp.path() / "sub" / "").string(), "x"), "쓰기 실패: Is a directory"},
        {write_text_file("", "x"), "쓰기 실패: No such file or directory"},
        {delete_preset_file(tmp.path().string()), "삭제 실패: Is a directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.error(), c.text);
    EXPECT_FALSE(fs::exists(tmp.path() / "no"));  // no folders are made for a write
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "dir-link"));
    // The link is still a link and the folder it points to stays empty, so the write neither
    // replaced nor followed it.
    EXPECT_TRUE(fs::is_empty(tmp.path() / "sub"));
}

TEST(TextFiles, OnlyBoundedRegularFilesAreRead) {
    TempDir tmp;
    const auto pipe = tmp.path() / "pipe";
    // Reading a FIFO that has no writer would block.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Sparse files exactly at the bound and one byte over it test the size check without using the
    // disk.
    put_sparse(tmp.path() / "edge", kMaxTextFileBytes);
    put_sparse(tmp.path() / "over", kMaxTextFileBytes + 1);
    put(tmp.path() / "target", "through the link");
    fs::create_symlink(tmp.path() / "target", tmp.path() / "link");

    // Each would block or grow without end if it were read as it stands.
    struct Case {
        std::string path;
        const char* error;
    } refused[] = {
        {"/dev/zero", "읽기 실패: not a regular file"},
        {pipe.string(), "읽기 실패: not a regular file"},
        {(tmp.path() / "over").string(), "읽기 실패: the file is larger than 16 MiB"},
    };
    // All three are refused: /dev/zero and the pipe are not regular files, and the oversized file
    // fails the size check.
    for (const auto& c : refused) EXPECT_EQ(read_text_file(c.path).error(), c.error) << c.path;

    EXPECT_EQ(
        read_text_file((tmp.path() / "edge").string()).value().get_ref<const std::string&>().size(),
        kMaxTextFileBytes);
    // A link to a regular file is followed and read.
    EXPECT_EQ(read_text_file((tmp.path() / "link").string()).value(), "through the link");
    // A file that states no size (the kernel's own) is held to the bound as
    // it is read.
    EXPECT_EQ(read_whole_file("/proc/self/status", 16).error(), "the file is larger than 16 bytes");
    // Without the explicit bound, the same file is read.
    EXPECT_TRUE(read_whole_file("/proc/self/status").ok());
}

TEST(TextFiles, WriteReplacesWholeAndKeepsPermissions) {
    TempDir tmp;
    const auto file = tmp.path() / "shared.csv";
    put(file, "a much longer earlier content");
    // Mode 0640, which must survive the replacement.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(write_text_file(file.string(), "new").ok());
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The write leaves no temporary file behind in the folder.
    EXPECT_TRUE(temp_files_in(tmp.path()).empty());

    // Writing into a device or a pipe is refused rather than replacing it.
    EXPECT_EQ(write_text_file("/dev/null", "x").error(), "쓰기 실패: not a regular file");
    // /dev/null is still the device after the refused write.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(TextFiles, ReadOnlyPresetIsDeleted) {
    TempDir tmp;
    const auto file = tmp.path() / "ro.json";
    put(file, "{}");
    fs::permissions(file, fs::perms::owner_read);
    // Deleting needs only the right to change the folder, so an owner-read-only file is removed.
    EXPECT_TRUE(delete_preset_file(file.string()).ok());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(PresetFolder, ListingIsInNameOrderOfRegularFilesOnly) {
    ASSERT_TRUE(get_preset_dir(app).ok());
    // The names show byte order: uppercase sorts before lowercase, and "a.json" comes before
    // "a0.json" because '.' is below '0'. The Hangul name starts with a byte above ASCII, so it
    // comes last.
    for (const char* name : {"b.json", "a0.json", "가.json", "B.json", "a.json"})
        put(presets() / name, "{}");
    put(tmp.path() / "outside.json", "{\"from\":\"outside\"}");
    // A link to a regular file outside the folder is followed and its content listed.
    fs::create_symlink(tmp.path() / "outside.json", presets() / "linked.json");
    // None of these is read: a pipe would wait for a writer, a device and an
    // oversized file would fill the memory, a dangling link has nothing.
    ASSERT_EQ(::mkfifo((presets() / "pipe.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", presets() / "zero.json");
    fs::create_symlink(tmp.path() / "gone.json", presets() / "dangling.json");
    put_sparse(presets() / "huge.json", kMaxTextFileBytes + 1);

    auto listed = load_preset_files(app);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed_names(listed), (std::vector<std::string>{"B.json", "a.json", "a0.json",
                                                              "b.json", "linked.json", "가.json"}));
    // The full listing keeps unreadable entries in name order too, so linked.json follows B, a,
    // a0, b, dangling and huge at index 6.
    EXPECT_EQ(listed.value()[6]["content"], "{\"from\":\"outside\"}");
    // The others are listed as unreadable, each with its reason, never read.
    EXPECT_EQ(unreadable(listed),
              (std::vector<std::pair<std::string, std::string>>{
                  {"dangling.json", "읽기 실패: No such file or directory"},
                  {"huge.json", "읽기 실패: the file is larger than 16 MiB"},
                  {"pipe.json", "읽기 실패: not a regular file"},
                  {"zero.json", "읽기 실패: not a regular file"}}));
}

TEST_F(PresetFolder, SaveReplacesLinksInsteadOfWritingThroughThem) {
    ASSERT_TRUE(get_preset_dir(app).ok());
    const auto outside = tmp.path() / "outside";
    fs::create_directory(outside);
    put(outside / "kept.json", "outside");
    // One link to an existing file outside the folder, and one dangling link whose target does not
    // exist.
    fs::create_symlink(outside / "kept.json", presets() / "linked.json");
    fs::create_symlink(outside / "made.json", presets() / "dangling.json");

    ASSERT_TRUE(save_preset_file(app, "linked", "one").ok());
    ASSERT_TRUE(save_preset_file(app, "dangling", "two").ok());
    // The linked file keeps its content, and the dangling link's target is never created.
    EXPECT_EQ(slurp(outside / "kept.json"), "outside");
    EXPECT_FALSE(fs::exists(outside / "made.json"));
    for (auto [name, content] : {std::pair{"linked.json", "one"}, {"dangling.json", "two"}}) {
        // symlink_status looks at the entry itself, which shows each link was replaced by a
        // regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(presets() / name))) << name;
        EXPECT_EQ(slurp(presets() / name), content);
    }
}

TEST_F(PresetFolder, StaleTempFilesAreRemovedRunningOnesKept) {
    ASSERT_TRUE(get_preset_dir(app).ok());
    const std::string dead = std::string(kTempFilePrefix) + "dead",
                      live = std::string(kTempFilePrefix) + "live";
    // A leftover temporary file from a save that ended, holding cut-off JSON.
    put(presets() / dead, "{\"cut\":");
    put(presets() / live, "{");
    // A save still under way holds its file locked.
    const int fd = ::open((presets() / live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    // The listing removes the unlocked temporary file, keeps the locked one, and lists neither.
    EXPECT_EQ(load_preset_files(app).value(), ojson::array());
    EXPECT_EQ(temp_files_in(presets()), std::vector<std::string>{live});
    ::close(fd);
    // Once the lock is released, the next save also clears the remaining temporary file.
    ASSERT_TRUE(save_preset_file(app, "p", "{}").ok());
    EXPECT_TRUE(temp_files_in(presets()).empty());
    EXPECT_EQ(listed_names(load_preset_files(app)), std::vector<std::string>{"p.json"});
}

namespace {

// A tmpfs of its own, mounted in a mount namespace of this test program so
// that nothing is left mounted however the program ends.
class SmallFileSystem {
  public:
    // Unshares the mount namespace and makes every mount in it private, so nothing propagates back
    // out. It then mounts a tmpfs at the path with the given options. A failing step records its
    // name and errno text in why_not_ and leaves at_ empty, which ok() reports.
    SmallFileSystem(const fs::path& at, const char* options) {
        if (::unshare(CLONE_NEWNS) != 0) {
            why_not_ = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_not_ = std::string("making mounts private: ") + std::strerror(errno);
            return;
        }
        fs::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) {
            why_not_ = std::string("mount: ") + std::strerror(errno);
            return;
        }
        at_ = at;
    }
    ~SmallFileSystem() {
        // A lazy unmount, so it succeeds even if something under it is still open.
        if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool ok() const { return !at_.empty(); }
    const std::string& why_not() const { return why_not_; }

  private:
    fs::path at_;
    std::string why_not_;
};

}  // namespace

TEST(PresetFilesFullDisk, FailedSaveLeavesTheOldFile) {
    TempDir tmp;
    const auto root = tmp.path() / "small";
    // A 256 KiB tmpfs, which a 1 MiB write cannot fit.
    SmallFileSystem small(root, "size=256k");
    if (!small.ok())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << small.why_not()
                     << "); the full-disk case needs the right to mount";
    RecordingApp app(root / "app");
    const auto preset = root / "app" / "presets" / "pump.json";
    const auto notes = root / "notes.txt";
    const std::string old_preset = R"({"presetName":"pump"})";
    ASSERT_TRUE(save_preset_file(app, "pump", old_preset).ok());
    ASSERT_TRUE(write_text_file(notes.string(), "old notes").ok());

    // 1 MiB, four times the filesystem's size, so both writes run out of space.
    const std::string big(1u << 20, 'x');
    struct Case {
        CommandResult result;
        fs::path file;
        std::string old;
        const char* error;
    } cases[] = {
        {save_preset_file(app, "pump", big), preset, old_preset,
         "저장 실패: No space left on device"},
        {write_text_file(notes.string(), big), notes, "old notes",
         "쓰기 실패: No space left on device"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.error(), c.error);
        EXPECT_EQ(slurp(c.file), c.old);
        // Neither failed write left its temporary file.
        EXPECT_TRUE(temp_files_in(c.file.parent_path()).empty()) << c.file;
    }
    // The room the failed save took is given back.
    ASSERT_TRUE(save_preset_file(app, "pump", std::string(128u << 10, 'y')).ok());
    EXPECT_EQ(slurp(preset).size(), 128u << 10);
}

TEST(PresetFilesDriver, RefusedReadsAnswerAtOnceAndTheNextCommandToo) {
    // Commands go through DriverClient by name, each with a five-second limit.
    ostrada::test::DriverClient d;
    const auto pipe = d.data_home() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto over = d.data_home() / "over.csv";
    put_sparse(over, kMaxTextFileBytes + 1);
    for (const auto& path : {std::string("/dev/zero"), pipe.string(), over.string()}) {
        auto a = d.call("read_text_file", {{"path", path}}, std::chrono::seconds(5));
        ASSERT_TRUE(a) << path << " was not answered";
        // Each refused read must come back as an error within the limit instead of blocking.
        EXPECT_TRUE(a->err().starts_with("읽기 실패: ")) << a->line;
        // The next command is answered too, so the refused read left nothing waiting.
        auto next = d.call("get_preset_dir", nlohmann::json::object(), std::chrono::seconds(5));
        ASSERT_TRUE(next && next->ok) << "after " << path;
    }
    EXPECT_EQ(d.finish(), 0);
}

TEST(PresetFilesKill, KilledSaveLeavesTheOldOrTheNewFile) {
    TempDir home;
    RecordingApp app(home.path() / "app");
    const auto presets = home.path() / "app" / "presets";
    const auto file = presets / "pump.json";
    // Large enough that the write and the flush take a while, so that most
    // kills land inside a save.
    constexpr std::size_t kSize = 1u << 20;
    // 26 versions, each 1 MiB of one letter, so any mix of two versions shows up.
    std::vector<std::string> versions;
    for (char c = 'a'; c <= 'z'; ++c) versions.emplace_back(kSize, c);
    ASSERT_TRUE(save_preset_file(app, "pump", versions[0]).ok());

    constexpr int kTries = 24;
    // A fixed seed, so the kill times repeat from run to run.
    std::mt19937 pick(20240611);
    int cut_short = 0;
    for (int t = 0; t < kTries; ++t) {
        // A child that saves one version after another until it is killed.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child saves the versions in turn without end. A failed save exits with status 3,
            // so only the kill can end it otherwise.
            for (std::size_t v = 1;; ++v)
                if (!save_preset_file(app, "pump", versions[v % versions.size()]).ok()) ::_exit(3);
        }
        // Waits between 2 and about 42 ms before the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + pick() % 40000));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child must have died by the signal, not stopped on a failed save.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself: " << status;

        const std::string got = slurp(file);
        ASSERT_EQ(got.size(), kSize) << "try " << t;
        // The file must be exactly one whole version: the right size and a single repeated letter.
        ASSERT_EQ(got.find_first_not_of(got[0]), std::string::npos) << "try " << t;
        // A temporary file left behind shows the kill landed inside a save.
        if (!temp_files_in(presets).empty()) ++cut_short;
    }
    std::cout << "kills that cut a save short: " << cut_short << " of " << kTries << "\n";

    // What the kills left is neither listed nor kept.
    EXPECT_EQ(listed_names(load_preset_files(app)), std::vector<std::string>{"pump.json"});
    EXPECT_TRUE(temp_files_in(presets).empty());
}
