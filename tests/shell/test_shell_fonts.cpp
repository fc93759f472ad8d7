// The embedded faces reach the toolkit's own text: what a native file chooser
// lays out with Pango finds a glyph for Hangul and kana even on a machine
// without CJK system fonts (the test machine has none).
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/app_fonts.h"
#include "shell/assets.h"

using namespace ostrada;
namespace fs = std::filesystem;

namespace {

class EmbeddedFonts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("ostrada-fonts-" + std::to_string(::getpid()));
        fs::create_directories(root / "cache");
        // fontconfig keeps its scan of the folder in the user's cache; keep it here.
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    static inline fs::path root;
};

std::size_t face_count() {
    std::size_t n = 0;
    for (const auto& a : embedded_assets()) n += std::string_view(a.key).ends_with(".woff2");
    return n;
}

// Glyphs that no font had, for text laid out as a dialog lays out a file name.
int unknown_glyphs(const char* text) {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_from_string("Sans 10");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text, -1);
    const int unknown = pango_layout_get_unknown_glyphs_count(layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
    return unknown;
}

}  // namespace

TEST_F(EmbeddedFonts, written_whole_stale_faces_removed_then_dialog_text_has_every_glyph) {
    const fs::path folder = root / "fonts";
    fs::create_directories(folder);
    std::ofstream(folder / "pretendard-old0000.ttf") << "a face of an earlier build";
    std::ofstream(folder / "face.ttf.part-1") << "another start writing";

    const auto provided = provide_embedded_fonts(folder);
    ASSERT_TRUE(provided) << provided.error();

    std::size_t faces = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const auto name = e.path().filename().string();
        EXPECT_NE(name, "pretendard-old0000.ttf");
        if (!name.ends_with(".ttf")) continue;
        ++faces;
        // Plain OpenType (TrueType or CFF outlines), not the page's packed form.
        std::ifstream in(e.path(), std::ios::binary);
        char tag[4] = {};
        in.read(tag, 4);
        const std::string_view t(tag, 4);
        EXPECT_TRUE(t == std::string_view("\0\1\0\0", 4) || t == "OTTO") << name;
        EXPECT_NE(find_asset("/assets/" + name.substr(0, name.size() - 4) + ".woff2"), nullptr) << name;
    }
    EXPECT_EQ(faces, face_count());
    EXPECT_GT(faces, 0u);
    EXPECT_TRUE(fs::exists(folder / "face.ttf.part-1"));

    // A Korean export name, Hangul typed by the operator outside the page's
    // own texts, and kana. (A blank after a CJK word is laid out with that
    // word's face, which has no blank: Pango draws it empty but counts it.)
    for (const char* text : {"심볼_목록_20250301_143005.csv", "뷁펲_설정.json", "ひらがな_カタカナ.csv"})
        EXPECT_EQ(unknown_glyphs(text), 0) << text;
}

TEST_F(EmbeddedFonts, faces_already_there_are_kept) {
    const fs::path folder = root / "again";
    ASSERT_TRUE(provide_embedded_fonts(folder));
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& e : fs::directory_iterator(folder)) fs::last_write_time(e.path(), stamp);
    ASSERT_TRUE(provide_embedded_fonts(folder));
    for (const auto& e : fs::directory_iterator(folder)) EXPECT_EQ(fs::last_write_time(e.path()), stamp) << e.path();
}

TEST_F(EmbeddedFonts, a_folder_that_cannot_be_made_is_an_error_not_a_crash) {
    const fs::path file = root / "a-file";
    std::ofstream(file) << "x";
    const auto r = provide_embedded_fonts(file / "fonts");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("cannot create"), std::string::npos) << r.error();
}
