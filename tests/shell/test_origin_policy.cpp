// What the app's origin allows its page, and what the shell keeps of the
// window between starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/origin_policy.h"
#include "shell/window_state.h"

using namespace ostrada;

namespace {

// Copies the views into owned strings so that EXPECT_EQ can compare them with a vector of
// std::string values.
std::vector<std::string> as_strings(const std::vector<std::string_view>& v) {
    return {v.begin(), v.end()};
}

}  // namespace

TEST(OriginPolicy, FindsOnlyTheInlineElements) {
    // The page mixes what must count with what must not: an uppercase SCRIPT tag and an attribute
    // whose value is "src" still count, while an element with a src attribute, tags whose names
    // only begin with "script" or "style", and a script never closed do not.
    const std::string page = R"(<html><head>
<script type="module" crossorigin src="./assets/index-1.js"></script>
<script>one()</script>
<SCRIPT data-x="src">two()</SCRIPT>
<scripts>not an element of ours</scripts>
<script
  src=./x.js></script>
<style>html{}</style><style-x></style-x>
</head><body><script>three()</script><script>never closed
)";
    // Bodies come back in document order, and only those of the three closed inline scripts.
    EXPECT_EQ(as_strings(inline_elements(page, "script")),
              (std::vector<std::string>{"one()", "two()", "three()"}));
    EXPECT_EQ(as_strings(inline_elements(page, "style")), std::vector<std::string>{"html{}"});
    // An empty page yields no elements, not an error.
    EXPECT_TRUE(inline_elements("", "script").empty());
}

TEST(OriginPolicy, NamesEachInlineElementByItsHashAndAllowsNothingElse) {
    // Digests computed apart from this code (Python's hashlib).
    EXPECT_EQ(policy_hash("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
    // The style body keeps its newlines and indentation, so its expected digest depends on that
    // exact text; the script with src adds no digest.
    const std::string policy = content_security_policy(
        "<head><script>alert(1)</script><style>\n      html { background: #0a0d12; }\n    "
        "</style><script src=./a.js></script></head>");
    // Each source list names 'self' first and then the digests of that kind's inline bodies, and
    // the header form ends with frame-ancestors 'none'.
    EXPECT_EQ(policy,
              "default-src 'none'; "
              "script-src 'self' 'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='; "
              "style-src 'self' 'sha256-CS4t08h32LLDrWIZrAItlmA3n95g+Gh+rsj+ZTymWQk='; "
              "font-src 'self' data:; img-src 'self' data:; connect-src 'self'; base-uri 'none'; "
              "form-action 'none'; frame-ancestors 'none'");
    // A page without inline code allows none.
    EXPECT_NE(content_security_policy("<p>").find("script-src 'self'; style-src 'self';"),
              std::string::npos);
}

TEST(OriginPolicy, ThePageHandedOverInMemoryCarriesThePolicyAheadOfItsCode) {
    const std::string script = "<script>alert(1)</script>";
    // The meta form carries every directive but frame-ancestors, which only a header can carry
    // (see the check at the end of this test).
    const std::string meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src "
        "'self' 'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='; style-src 'self'; font-src "
        "'self' data:; img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action "
        "'none'\">";
    // Each case pairs a page with the page expected back: the meta goes right after an opening
    // head tag, matched whatever the case and with attributes; with no head, after the html tag;
    // with neither, at the very start.
    const struct {
        std::string page, expected;
    } cases[] = {
        {"<!doctype html><html><head>" + script, "<!doctype html><html><head>" + meta + script},
        {"<HTML lang=ko><HEAD data-x>" + script, "<HTML lang=ko><HEAD data-x>" + meta + script},
        // "<header>" is no head: the policy opens the <html> element then.
        {"<html class=\"dark\"><header>" + script, "<html class=\"dark\">" + meta + "<header>" + script},
        {script, meta + script},
    };
    for (const auto& c : cases) EXPECT_EQ(page_with_policy(c.page), c.expected) << c.page;
    // The same policy as the header's, but for what only a header can carry.
    const std::string page = "<head>" + script + "</head>";
    // Cuts the policy out of the meta: +9 skips `content="`, and 11 is those 9 plus the closing
    // `">`; appending frame-ancestors must then give the header policy.
    EXPECT_EQ(content_security_policy(page),
              meta.substr(meta.find("content=") + 9, meta.size() - meta.find("content=") - 11) +
                  "; frame-ancestors 'none'");
}

TEST(OriginPolicy, TheFilterBlocksEveryLoadButTheAppsAndLocalSchemes) {
    // "app" is the app's own scheme, which shows up below as the filter "^app:".
    const auto rules = nlohmann::json::parse(foreign_load_rules("app"));
    ASSERT_EQ(rules.size(), 5u);
    // The block-everything rule must come first, because each later ignore-previous-rules rule
    // only undoes rules that come before it.
    EXPECT_EQ(rules[0]["trigger"]["url-filter"], ".*");
    EXPECT_EQ(rules[0]["action"]["type"], "block");
    std::vector<std::string> let_through;
    for (std::size_t i = 1; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i]["action"]["type"], "ignore-previous-rules");
        let_through.push_back(rules[i]["trigger"]["url-filter"]);
    }
    // Exactly four exceptions, and in this order: the app scheme, then data, blob and about.
    EXPECT_EQ(let_through, (std::vector<std::string>{"^app:", "^data:", "^blob:", "^about:"}));
}

TEST(WindowState, ReadsOnlyAColourOfSixHexDigits) {
    // Each case gives stored text and the colour expected back, in lower case, or nullptr where
    // the text must be refused.
    const struct {
        const char* text;
        const char* colour;  // nullptr: refused
    } cases[] = {
        {"#0a0d12", "#0a0d12"}, {"#E4E8EF\n", "#e4e8ef"}, {"#0a0d12\n\n", nullptr},
        {"#0a0d1", nullptr},    {"0a0d12a", nullptr},    {"#0a0d1g", nullptr},
        {"#0a0d1280", nullptr}, {"", nullptr},           {" #0a0d12", nullptr},
    };
    // One trailing newline is accepted but two are not; five digits, a missing '#', a non-hex
    // digit, eight digits, an empty text and a leading space are all refused.
    for (const auto& c : cases) {
        const auto got = read_background_colour(c.text);
        if (c.colour)
            EXPECT_EQ(got, std::string(c.colour)) << c.text;
        else
            EXPECT_EQ(got, std::nullopt) << c.text;
    }
}

// Each test gets its own folder, emptied before it runs and removed after it, so that no test sees
// another's files.
class WindowStateFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time apart.
        dir = std::filesystem::temp_directory_path() /
              ("ostrada-window-state-" + std::to_string(::getpid()));
        // Clears what a crashed earlier run with the same process id may have left behind.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Reads the whole file as bytes; a missing file reads as an empty string.
    std::string read(const std::filesystem::path& p) {
        std::ifstream f(p);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::filesystem::path dir;
};

TEST_F(WindowStateFolder, StoresTheBackgroundWholeAndNeverThroughALink) {
    // A folder that does not exist reads as the default colour, not as an error.
    EXPECT_EQ(stored_background(dir / "missing"), kDefaultBackground);
    ASSERT_TRUE(store_background(dir, "#2c313a"));
    EXPECT_EQ(stored_background(dir), "#2c313a");
    ASSERT_TRUE(store_background(dir, "#e4e8ef"));
    // The stored form is the colour followed by exactly one newline.
    EXPECT_EQ(read(dir / kBackgroundFile), "#e4e8ef\n");
    // Nothing but the stored file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    // A stored file that is not a colour, or a link to one, counts as none.
    std::ofstream(dir / kBackgroundFile) << "#e4e8ef and more";
    // Trailing text makes the whole file count as no colour; the colour at its start is not
    // salvaged.
    EXPECT_EQ(stored_background(dir), kDefaultBackground);
    std::ofstream(dir / "elsewhere") << "#ffffff";
    std::filesystem::remove(dir / kBackgroundFile);
    // The link points at a file holding a valid colour, yet reading refuses to follow it and gives
    // the default.
    std::filesystem::create_symlink(dir / "elsewhere", dir / kBackgroundFile);
    EXPECT_EQ(stored_background(dir), kDefaultBackground);
    // Storing replaces the link itself; what it pointed to stays as it was.
    ASSERT_TRUE(store_background(dir, "#0a0d12"));
    // After storing, the name is a regular file, and the link's target keeps its old contents.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / kBackgroundFile));
    EXPECT_EQ(read(dir / "elsewhere"), "#ffffff");
    EXPECT_EQ(stored_background(dir), "#0a0d12");
}

// The background and the theme it belongs to are one record, written whole;
// a record of an older version names no theme, and a line that is not a
// theme is left out while the colour stands.
TEST_F(WindowStateFolder, KeepsTheThemeWithTheBackgroundInOneRecord) {
    ASSERT_TRUE(store_look(dir, {"#e4e8ef", "light"}));
    // The record is the colour line, then the theme line, each ending in a newline.
    EXPECT_EQ(read(dir / kBackgroundFile), "#e4e8ef\nlight\n");
    EXPECT_EQ(stored_look(dir), (WindowLook{"#e4e8ef", "light"}));
    // A missing theme line or a missing final newline is accepted; an unknown theme or an extra
    // third line drops the theme but keeps the colour; a bad colour drops both and gives the
    // default.
    const struct {
        const char* text;
        WindowLook look;
    } cases[] = {
        {"#2c313a\n", {"#2c313a", std::nullopt}},
        {"#2c313a", {"#2c313a", std::nullopt}},
        {"#2c313a\nsystem\n", {"#2c313a", "system"}},
        {"#2c313a\nsystem", {"#2c313a", "system"}},
        {"#2c313a\nsepia\n", {"#2c313a", std::nullopt}},
        {"#2c313a\nlight\nmore\n", {"#2c313a", std::nullopt}},
        {"red\nlight\n", {std::string(kDefaultBackground), std::nullopt}},
    };
    for (const auto& c : cases) {
        // Truncating rewrites each case whole, so no bytes from a longer earlier case are left
        // over.
        std::ofstream(dir / kBackgroundFile, std::ios::trunc) << c.text;
        EXPECT_EQ(stored_look(dir), c.look) << c.text;
    }
}

TEST_F(WindowStateFolder, RemovesTheOldPictureButNotWhatALinkPointsTo) {
    std::ofstream(dir / "first-view.png") << "PNG";
    std::ofstream(dir / "target") << "kept";
    // The leftover partial file is a link, so removing it must delete the link and not its target.
    std::filesystem::create_symlink(dir / "target", dir / "first-view.png.part");
    remove_first_view_picture(dir);
    EXPECT_FALSE(std::filesystem::exists(dir / "first-view.png"));
    // is_symlink checks the link itself; exists would follow it to the target, which is meant to
    // stay.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "first-view.png.part"));
    EXPECT_EQ(read(dir / "target"), "kept");
    // A folder that does not exist is a no-op and must not throw.
    remove_first_view_picture(dir / "no such folder");  // nothing to do, nothing thrown
}
