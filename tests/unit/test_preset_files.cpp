#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "commands/commands.h"
#include "commands/preset_files.h"
#include "recording_app.h"

using namespace ostrada;
namespace fs = std::filesystem;

namespace {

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

void put(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(PresetName, Cleaning) {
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
    EXPECT_FALSE(is_unicode_alphanumeric(0));
    EXPECT_FALSE(is_unicode_alphanumeric(0x10FFFF));
}

TEST(Utf8, LossyReplacesIllFormedParts) {
    EXPECT_EQ(utf8::lossy("abc"), "abc");
    EXPECT_EQ(utf8::lossy("a\xff"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf8::lossy("\xE2\x82"), "\xEF\xBF\xBD");  // truncated: one replacement
    EXPECT_EQ(utf8::lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_TRUE(utf8::valid("\xEF\xBB\xBF한"));
    EXPECT_FALSE(utf8::valid("\xC0\x80"));  // overlong NUL
    EXPECT_FALSE(utf8::valid("\xF4\x90\x80\x80"));
}

class PresetFolder : public ::testing::Test {
  protected:
    TempDir tmp;
    RecordingApp app{tmp.path() / "data" / "dev.ostrada.app"};
    fs::path presets() const { return tmp.path() / "data" / "dev.ostrada.app" / "presets"; }
};

TEST_F(PresetFolder, ResolvedAndCreatedEachTime) {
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
    EXPECT_EQ(get_preset_dir(nowhere).error(),
              "설정 경로를 찾을 수 없습니다: no data folder in this test");

    // A file where the data folder should be: every folder command fails with
    // the creation text, the path commands still work.
    put(tmp.path() / "blocker", "x");
    RecordingApp blocked(tmp.path() / "blocker" / "app");
    for (auto r : {get_preset_dir(blocked), load_preset_files(blocked),
                   save_preset_file(blocked, "a", "{}")})
        EXPECT_EQ(r.error(), "프리셋 폴더 생성 실패: Not a directory");
    EXPECT_TRUE(write_text_file((tmp.path() / "free.txt").string(), "ok").ok());
}

TEST_F(PresetFolder, SaveLoadOverwriteDelete) {
    auto first = save_preset_file(app, "Pump / A", R"({"presetName":"Pump / A"})");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value().get<std::string>(), (presets() / "Pump___A.json").string());
    auto second = save_preset_file(app, "Pump:/.A", "second");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), first.value());
    EXPECT_EQ(slurp(presets() / "Pump___A.json"), "second");

    // Escape attempt: the file lands in the preset folder under the word.
    auto escaped = save_preset_file(app, "../../x", "y");
    EXPECT_EQ(escaped.value().get<std::string>(), (presets() / "x.json").string());
    EXPECT_FALSE(fs::exists(tmp.path() / "data" / "x.json"));

    put(presets() / "notes.txt", "skip");
    put(presets() / "CAPS.JSON", "skip");
    put(presets() / ".json", "skip");
    put(presets() / "bad.json", "\xff\xfe");
    fs::create_directory(presets() / "folder.json");
    put(presets() / "한글.json", "\xEF\xBB\xBF{}");

    auto listed = load_preset_files(app);
    ASSERT_TRUE(listed.ok());
    std::vector<std::string> names;
    for (const auto& f : listed.value()) {
        EXPECT_EQ(f.begin().key(), "path");  // keys in their fixed order
        EXPECT_FALSE(f["builtin"].get<bool>());
        names.push_back(fs::path(f["path"].get<std::string>()).filename().string());
        if (names.back() == "한글.json") {
            EXPECT_EQ(f["content"], "\xEF\xBB\xBF{}");
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Pump___A.json", "x.json", "한글.json"}));

    EXPECT_TRUE(delete_preset_file((presets() / "x.json").string()).ok());
    EXPECT_FALSE(fs::exists(presets() / "x.json"));
    EXPECT_EQ(delete_preset_file((presets() / "x.json").string()).error(),
              "삭제 실패: No such file or directory");
}

TEST_F(PresetFolder, ListedPathsAreValidText) {
    ASSERT_TRUE(get_preset_dir(app).ok());
    put(presets() / "a\xff.json", "{}");
    auto listed = load_preset_files(app);
    ASSERT_EQ(listed.value().size(), 1u);
    EXPECT_EQ(fs::path(listed.value()[0]["path"].get<std::string>()).filename(),
              "a\xEF\xBF\xBD.json");
}

TEST(PresetDelete, BuiltinRefused) {
    for (const char* p : {"builtin:", "builtin:modbus_rtu/demo"})
        EXPECT_EQ(delete_preset_file(p).error(), "내장 프리셋은 삭제할 수 없습니다");
}

TEST(TextFiles, ReadWriteAndTheirTexts) {
    TempDir tmp;
    const auto file = (tmp.path() / "t.csv").string();
    const std::string body =
        "\xEF\xBB\xBF"
        "a,b\r\n한,2\n";
    ASSERT_TRUE(write_text_file(file, body).ok());
    EXPECT_EQ(read_text_file(file).value(), body);  // mark and line ends kept as they are
    ASSERT_TRUE(write_text_file(file, "short").ok());
    EXPECT_EQ(read_text_file(file).value(), "short");

    put(tmp.path() / "bin", "\x80");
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
        {delete_preset_file(tmp.path().string()), "삭제 실패: Is a directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.error(), c.text);
    EXPECT_FALSE(fs::exists(tmp.path() / "no"));  // no folders are made for a write
}

TEST(TextFiles, ReadOnlyPresetIsDeleted) {
    TempDir tmp;
    const auto file = tmp.path() / "ro.json";
    put(file, "{}");
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_TRUE(delete_preset_file(file.string()).ok());
    EXPECT_FALSE(fs::exists(file));
}
