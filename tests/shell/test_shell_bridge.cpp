// The shell's checks and queues without a window: a fake platform runs what
// the real one would run on the main loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "session/events.h"
#include "shell/app_context.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/window_state.h"
#include "shell/downloads.h"
#include "shell/event_hub.h"
#include "shell/invoke_key.h"
#include "shell/page_scripts.h"
#include "shell/window_core.h"

using namespace ostrada;
using nlohmann::json;

namespace {

// Records what the shell asks of the platform and runs nothing by itself: posted closures and
// finished scripts wait until turn() is called, which stands in for the main loop; post is the
// only member guarded by mu.
class FakePlatform final : public Platform {
  public:
    void post(std::function<void()> fn) override {
        std::lock_guard lock(mu);
        posted.push_back(std::move(fn));
    }
    void eval(std::string script, std::function<void()> done) override {
        // A script counts as in flight from eval until turn() runs its done; max_in_flight keeps
        // the highest overlap seen, which the event tests expect to stay 1.
        ++in_flight;
        max_in_flight = std::max(max_in_flight, in_flight);
        scripts.push_back(std::move(script));
        pending_done.push_back(std::move(done));
    }
    // One turn of the main loop: posted work, then one finished script.
    bool turn() {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mu);
            // Swapping under the lock takes everything posted so far and releases the lock before
            // running it, so threads that post are not blocked by running work, and work posted by
            // that work runs on the next turn.
            work.swap(posted);
        }
        for (auto& fn : work) fn();
        // At most one script finishes per turn, in the order the scripts were sent.
        if (!pending_done.empty()) {
            auto done = std::move(pending_done.front());
            pending_done.pop_front();
            --in_flight;
            done();
            // Stands in for the page's acknowledgment; setting page_took to nullptr models a page
            // that never acknowledges.
            if (page_took) page_took();
            return true;
        }
        // True while anything happened, so `while (turn())` drains the loop until nothing is left.
        return !work.empty();
    }

    void minimize() override { calls.push_back("minimize"); }
    void maximize() override { maximized = true; }
    void unmaximize() override { maximized = false; }
    void close() override { calls.push_back("close"); }
    void start_dragging() override { calls.push_back("start_dragging"); }
    // A null theme is recorded as "light".
    void set_theme(std::optional<std::string> t) override { theme_ = t.value_or("light"); }
    bool is_maximized() const override { return maximized; }
    bool is_minimized() const override { return false; }
    bool is_focused() const override { return true; }
    bool is_visible() const override { return true; }
    std::string title() const override { return "Ostrada"; }
    std::string theme() const override { return theme_; }
    Size inner_size() const override { return {1440, 900}; }
    Size outer_size() const override { return {1440, 900}; }
    double scale_factor() const override { return 1; }
    // Dialogs answer at once with the configured answer and keep the options they were given, for
    // the tests to inspect.
    void open_file_dialog(const FileDialogOptions& o,
                          std::function<void(std::vector<std::string>)> done) override {
        last_dialog = o;
        done(open_answer);
    }
    void save_file_dialog(const FileDialogOptions& o,
                          std::function<void(std::optional<std::string>)> done) override {
        last_dialog = o;
        done(save_answer);
    }
    void message_dialog(const MessageOptions&, std::function<void(bool)> done) override {
        done(true);
    }
    // Never fails; each URI handed over is recorded, so tests can count what reached the desktop.
    Status<std::string> open_uri(const std::string& uri) override {
        opened.push_back(uri);
        return Unit{};
    }
    Status<std::string> reveal_in_folder(const std::string& path) override {
        opened.push_back("reveal:" + path);
        return Unit{};
    }
    void set_background(const std::string& colour) override { backgrounds.push_back(colour); }
    std::string engine_version() const override { return "fake 1.0"; }

    // What the page's bridge says once it took a script of events.
    std::function<void()> page_took;

    std::vector<std::string> backgrounds;
    // What the operator answers in the file dialogs.
    std::vector<std::string> open_answer{"/tmp/a.json"};
    std::optional<std::string> save_answer;
    std::mutex mu;
    std::deque<std::function<void()>> posted;
    std::deque<std::function<void()>> pending_done;
    std::vector<std::string> scripts, calls, opened;
    int in_flight = 0, max_in_flight = 0;
    bool maximized = false;
    std::string theme_ = "light";
    FileDialogOptions last_dialog;
};

struct Answer {
    // done is set by either resolve or reject; post() expects it once the loop has drained.
    bool done = false, ok = false;
    ojson value;
    std::string error;
};

// Writes the outcome into the caller's Answer by reference, so that Answer has to outlive every
// use of the channel; post() keeps it on the stack until the loop is drained.
class Recorder final : public ReplyChannel {
  public:
    explicit Recorder(Answer& a) : a_(a) {}
    void resolve(ojson v) override { a_ = {true, true, std::move(v), {}}; }
    void reject(std::string t) override { a_ = {true, false, {}, std::move(t)}; }

  private:
    Answer& a_;
};

// The [name, payload] pairs of a delivery script.
json delivered(const std::string& script) {
    // A delivery script has the form `<kDeliverFunction>(<JSON array>);`: the prefix and the
    // trailing ");" are cut off and the array between them is parsed.
    const std::string prefix = std::string(kDeliverFunction) + "(";
    // rfind with position 0 can only match at the start, so this checks that the script starts
    // with the prefix.
    EXPECT_EQ(script.rfind(prefix, 0), 0u);
    EXPECT_EQ(script.substr(script.size() - 2), ");");
    return json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
}

// Builds the real context, hub, key and bridge on the fake platform; the own-command handler
// answers get_preset_dir alone.
class BridgeTest : public ::testing::Test {
  protected:
    BridgeTest() {
        // Every finished script acknowledges its batch to the hub, which is what lets the next
        // batch go out.
        platform.page_took = [this] { hub->page_took_batch(); };
        // PluginSet{true, true} turns on both plugin groups; the plugin test below shows that
        // PluginSet{} leaves out the dialog and opener commands.
        bridge = std::make_unique<Bridge>(
            context, platform, hub, key, PluginSet{true, true},
            [this](std::string_view name, const json& args, std::shared_ptr<ReplyChannel> reply) {
                // Returning false hands the command on to the shell's own routing; own_args
                // records what the handler was given, so tests can show that refused messages
                // never reach it.
                if (name != "get_preset_dir") return false;
                own_args = args;
                reply->resolve("/p");
                return true;
            });
    }
    // Sends raw text (nullopt stands for a message that is not text) as the given window, then
    // drains the loop so that answers coming through posted work or dialogs arrive before done is
    // checked.
    Answer post(const std::optional<std::string>& text, std::string_view window = "main") {
        Answer a;
        bridge->handle_message(window, text, std::make_shared<Recorder>(a));
        while (platform.turn()) {
        }
        EXPECT_TRUE(a.done);
        return a;
    }
    Answer call(const std::string& cmd, json args = json::object()) {
        // A well-formed message: this window's key, a command name, and args as an object.
        return post(json{{"key", key}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
    }

    AppContext context = build_app_context();
    FakePlatform platform;
    std::shared_ptr<EventHub> hub = std::make_shared<EventHub>(platform);
    // Each fixture gets a fresh key, so one test's key never works in another.
    std::string key = make_invoke_key().value();
    std::unique_ptr<Bridge> bridge;
    json own_args;
};

}  // namespace

TEST(InvokeKey, FreshHexEachTime) {
    const auto a = make_invoke_key().value(), b = make_invoke_key().value();
    // 32 characters, all lowercase hex digits.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_TRUE(invoke_key_matches(a, a));
    EXPECT_FALSE(invoke_key_matches(a, b));
    // Matching is exact: a 31-character prefix of the key does not match.
    EXPECT_FALSE(invoke_key_matches(a, a.substr(0, 31)));
}

TEST(AppContextData, WindowAndCapability) {
    const auto ctx = build_app_context();
    EXPECT_EQ(ctx.identity.version, OSTRADA_VERSION);
    EXPECT_EQ(ctx.window.label, "main");
    EXPECT_EQ(ctx.window.page, "index.html");
    EXPECT_EQ(ctx.window.width, 1440);
    EXPECT_EQ(ctx.window.min_height, 700);
    EXPECT_FALSE(ctx.window.decorations);
    // Duplicates collapse in the set, so 107 is the number of distinct allowed commands.
    EXPECT_EQ(std::set<std::string>(ctx.capability.commands.begin(), ctx.capability.commands.end())
                  .size(),
              107u);
    for (auto c :
         {"window:minimize", "window:toggle_maximize", "window:close", "window:start_dragging",
          "window:set_background_color", "window:keys_passed",
          "window:internal_toggle_maximize", "dialog:open", "dialog:save", "opener:open_url",
          "opener:open_path", "event:listen", "event:unlisten"})
        EXPECT_TRUE(ctx.capability.allows("main", c)) << c;
    for (auto c :
         {"window:set_fullscreen", "window:set_always_on_top", "shell:execute", "get_preset_dir"})
        EXPECT_FALSE(ctx.capability.allows("main", c)) << c;
    // Grants are kept per window label; an unknown window is granted nothing.
    EXPECT_FALSE(ctx.capability.allows("other", "window:minimize"));
}

TEST(Assets, ExactLookupAndTypes) {
    // Keys are absolute paths starting with "/", and lookup is exact: no case folding, no trailing
    // slash, no directory and no missing slash.
    const EmbeddedAsset* page = find_asset("/index.html");
    ASSERT_NE(page, nullptr);
    const auto bytes = asset_bytes(*page);
    ASSERT_TRUE(bytes);
    // The bytes returned have the recorded original size.
    EXPECT_EQ(bytes->size(), page->original_size);
    EXPECT_NE(bytes->find("<div id=\"root\">"), std::string::npos);
    for (auto p : {"", "/", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "/assets"})
        EXPECT_EQ(find_asset(p), nullptr) << p;
    for (const auto& a : embedded_assets()) {
        // Each asset is found by its own key at its own address, so lookup returns pointers into
        // the table itself.
        EXPECT_EQ(find_asset(a.key), &a);
        EXPECT_TRUE(asset_bytes(a)) << a.key;
    }
    // Extensions match whatever their case; in "/dir.v2/file" the dot is in a folder name, so the
    // file has no extension and gets octet-stream.
    EXPECT_EQ(content_type_for("/a/b.JS"), "text/javascript");
    EXPECT_EQ(content_type_for("/x.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("/x.css"), "text/css");
    EXPECT_EQ(content_type_for("/dir.v2/file"), "application/octet-stream");
}

TEST_F(BridgeTest, RefusesWhatIsNotAKeyedCommand) {
    struct Case {
        std::optional<std::string> text;
        const char* error;
    } cases[] = {
        {std::nullopt, "refused: a command message must be JSON text"},
        {"{not json", "refused: the command message is not valid JSON"},
        {"[1,2]", "refused: the command message names no command"},
        {R"({"cmd":"get_preset_dir"})",
         "refused: the command message does not carry this window's invoke key"},
        {R"({"cmd":"get_preset_dir","key":7})",
         "refused: the command message does not carry this window's invoke key"},
        {json{{"cmd", "get_preset_dir"}, {"key", std::string(32, '0')}}.dump(),
         "refused: the command message does not carry this window's invoke key"},
        {json{{"key", key}}.dump(), "refused: the command message names no command"},
        {json{{"key", key}, {"cmd", ""}}.dump(), "refused: the command message names no command"},
        {json{{"key", key}, {"cmd", "get_preset_dir"}, {"args", 3}}.dump(),
         "invalid args for command `get_preset_dir`: expected a JSON object"},
    };
    for (const auto& c : cases) {
        const auto a = post(c.text);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error, c.error) << c.text.value_or("(not text)");
    }
    // A null own_args shows the handler ran for none of the refused messages.
    EXPECT_TRUE(own_args.is_null()) << "no refused message reached a command";
}

TEST_F(BridgeTest, RoutesOwnAndShellCommands) {
    auto own = call("get_preset_dir", {{"extra", 1}});
    EXPECT_TRUE(own.ok);
    EXPECT_EQ(own.value, "/p");
    // The own command gets its args exactly as sent, extra fields included.
    EXPECT_EQ(own_args, (json{{"extra", 1}}));
    // Own commands are not looked up in the capability, whatever window asks.
    Answer other;
    // Own commands skip the capability, so even a window granted nothing reaches them.
    bridge->handle_message("other", json{{"key", key}, {"cmd", "get_preset_dir"}}.dump(),
                           std::make_shared<Recorder>(other));
    EXPECT_TRUE(other.ok);

    // Three different refusals: an unknown name, a known command the window is not granted, and a
    // command family this shell does not provide.
    EXPECT_EQ(call("connect_sessions").error, unknown_command_text("connect_sessions"));
    EXPECT_EQ(call("window:set_fullscreen").error,
              "command `window:set_fullscreen` is not allowed in the window \"main\"");
    EXPECT_EQ(call("menu:new").error, "command `menu:new` is not available in this shell");

    EXPECT_EQ(call("app:version").value, OSTRADA_VERSION);
    EXPECT_EQ(call("window:inner_size").value, (ojson{{"width", 1440}, {"height", 900}}));
    // Toggling reads is_maximized and flips it; the fake starts unmaximized, so the first call
    // maximizes and the internal one restores.
    EXPECT_TRUE(call("window:toggle_maximize").ok);
    EXPECT_TRUE(platform.maximized);
    EXPECT_TRUE(call("window:internal_toggle_maximize").ok);
    EXPECT_FALSE(platform.maximized);
    EXPECT_TRUE(call("window:start_dragging").ok);
    EXPECT_EQ(platform.calls, std::vector<std::string>{"start_dragging"});
    EXPECT_TRUE(call("window:set_theme", {{"theme", "dark"}}).ok);
    EXPECT_EQ(call("window:theme").value, "dark");
    // An argument of the wrong type is refused, and the message names the argument and the type
    // expected.
    EXPECT_EQ(call("window:set_theme", {{"theme", 1}}).error,
              "invalid args `theme` for command `window:set_theme`: expected a string");

    // Filters are an array of {name, extensions} objects, passed through into FileDialogOptions.
    auto opened = call("dialog:open", {{"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}});
    EXPECT_EQ(opened.value, "/tmp/a.json");
    ASSERT_EQ(platform.last_dialog.filters.size(), 1u);
    EXPECT_EQ(platform.last_dialog.filters[0].extensions, std::vector<std::string>{"csv"});
    // An empty save_answer stands for a cancelled dialog, which answers null rather than an error.
    EXPECT_TRUE(call("dialog:save", {{"defaultPath", "p.json"}}).value.is_null());
    // Filters given as a plain string are refused.
    EXPECT_FALSE(call("dialog:open", {{"filters", "csv"}}).ok);
    EXPECT_EQ(call("dialog:message", {{"message", "m"}, {"buttons", "okCancel"}}).value, true);

    // http and https in any case, mailto and tel are handed over; file, javascript, the app's own
    // scheme, a look-alike scheme and a bare path are refused, and opened.size() of 4 shows that
    // none of those reached the platform.
    for (auto url : {"https://example.com/", "mailto:a@b.c", "HTTP://x/", "tel:+821012345678"})
        EXPECT_TRUE(call("opener:open_url", {{"url", url}}).ok) << url;
    for (auto url :
         {"file:///etc/passwd", "javascript:alert(1)", "app://localhost/", "httpx://x", "/bin/sh"})
        EXPECT_FALSE(call("opener:open_url", {{"url", url}}).ok) << url;
    EXPECT_EQ(platform.opened.size(), 4u);
    // A relative path is refused.
    EXPECT_FALSE(call("opener:open_path", {{"path", "tmp"}}).ok);
}

// The path openers hand the desktop only what the operator chose in a dialog
// (or a download wrote, or the program's own presets): never another file or
// folder, and never a launcher or a program, chosen or not.
TEST_F(BridgeTest, TheOpenersHandOverOnlyWhatTheOperatorChose) {
    namespace fs = std::filesystem;
    // A random key in the folder name makes the folder unique to this run.
    const fs::path dir = fs::temp_directory_path() / ("ostrada-grants-" + make_invoke_key().value());
    fs::create_directories(dir / "sub");
    for (const char* name : {"chosen.csv", "other.csv", "run.desktop", "prog", "sub/deeper.json"})
        std::ofstream(dir / name) << "x";
    // The owner-execute bit marks prog as a program.
    fs::permissions(dir / "prog", fs::perms::owner_exec, fs::perm_options::add);
    // innocent.csv has a harmless name but is a link to a launcher, so the check has to look
    // through the link.
    fs::create_symlink(dir / "run.desktop", dir / "innocent.csv");
    const auto opens = [&](const fs::path& p) { return call("opener:open_path", {{"path", p.string()}}); };
    const auto choose = [&](const fs::path& p) {
        platform.open_answer = {p.string()};
        EXPECT_EQ(call("dialog:open", {}).value, p.string());
    };

    // Before the operator chooses a file, opening it is refused, and the error gives that as the
    // reason.
    const auto before = opens(dir / "chosen.csv");
    EXPECT_FALSE(before.ok);
    EXPECT_NE(before.error.find("did not write and the operator did not choose"), std::string::npos) << before.error;
    choose(dir / "chosen.csv");
    EXPECT_TRUE(opens(dir / "chosen.csv").ok);
    // A granted file reaches the desktop as a file URI.
    EXPECT_EQ(platform.opened.back(), file_uri((dir / "chosen.csv").string()));
    EXPECT_TRUE(call("opener:reveal_item_in_dir", {{"path", (dir / "chosen.csv").string()}}).ok);

    // Kept so the test can show that nothing refused below reached the platform.
    const std::size_t handed = platform.opened.size();
    // Choosing one file grants nothing else: not a sibling, not its folder, not a system file, not
    // a file in a subfolder.
    for (const auto& p : {dir / "other.csv", dir, fs::path("/etc/passwd"), fs::path("/etc"), dir / "sub" / "deeper.json"})
        EXPECT_FALSE(opens(p).ok) << p;
    // Choosing does not help a launcher, an executable, or a link to a launcher; each is refused
    // for what it is.
    for (const char* name : {"run.desktop", "prog", "innocent.csv"}) {
        choose(dir / name);
        const auto a = opens(dir / name);
        EXPECT_FALSE(a.ok) << name;
        EXPECT_NE(a.error.find("launcher or a program"), std::string::npos) << a.error;
    }
    EXPECT_FALSE(call("opener:reveal_item_in_dir", {{"path", "/etc/passwd"}}).ok);
    EXPECT_EQ(platform.opened.size(), handed);

    // A file saved where the save dialog said, and a folder chosen as one.
    platform.save_answer = (dir / "export.csv").string();
    // A save dialog grants the path it answered.
    EXPECT_EQ(call("dialog:save", {{"defaultPath", "export.csv"}}).value, platform.save_answer.value());
    std::ofstream(dir / "export.csv") << "x";
    // The file is written only after the dialog, so the grant must follow the path and not a file
    // that existed at the time.
    EXPECT_TRUE(opens(dir / "export.csv").ok);
    platform.open_answer = {(dir / "sub").string()};
    // A folder chosen as a directory grants the folder and the files beneath it.
    EXPECT_TRUE(call("dialog:open", {{"directory", true}}).ok);
    EXPECT_TRUE(opens(dir / "sub").ok);
    EXPECT_TRUE(opens(dir / "sub" / "deeper.json").ok);
    fs::remove_all(dir);
}

// The palette's background paints the window now and is kept for the next
// start, which paints it before the page draws; anything else is refused and
// changes nothing.
TEST_F(BridgeTest, KeepsThePagesBackgroundForTheNextStart) {
    // Points XDG_DATA_HOME at a temporary folder, so the bridge stores into
    // <XDG_DATA_HOME>/dev.ostrada.app here.
    const auto home = std::filesystem::temp_directory_path() /
                      ("ostrada-background-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    const char* old = std::getenv("XDG_DATA_HOME");
    // The old value is copied first, because setenv may invalidate the pointer getenv returned.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    const auto dir = home / "dev.ostrada.app";

    EXPECT_EQ(stored_background(dir), kDefaultBackground);
    // The colour is lowercased before it is painted and stored.
    EXPECT_TRUE(call("window:set_background_color", {{"color", "#2C313A"}}).ok);
    EXPECT_EQ(platform.backgrounds, std::vector<std::string>{"#2c313a"});
    EXPECT_EQ(stored_background(dir), "#2c313a");
    for (const char* bad : {"#2c313", "2c313a", "#2c313a80", "red", "#2c313g", ""}) {
        // Each bad colour is refused with an error naming the #rrggbb form; the platform is not
        // painted and the store is not touched.
        const auto a = call("window:set_background_color", {{"color", bad}});
        EXPECT_FALSE(a.ok) << bad;
        EXPECT_NE(a.error.find("#rrggbb"), std::string::npos) << a.error;
    }
    EXPECT_EQ(platform.backgrounds.size(), 1u);
    EXPECT_EQ(stored_background(dir), "#2c313a");
    // With the theme it belongs to, both are kept together; a theme that is
    // not one is refused and changes nothing.
    EXPECT_TRUE(call("window:set_background_color", {{"color", "#e4e8ef"}, {"theme", "light"}}).ok);
    EXPECT_EQ(stored_look(dir), (WindowLook{"#e4e8ef", "light"}));
    // An unknown theme refuses the whole call, so the colour sent with it is neither painted nor
    // stored; the 2 counts the two accepted calls.
    const auto sepia = call("window:set_background_color", {{"color", "#0a0d12"}, {"theme", "sepia"}});
    EXPECT_FALSE(sepia.ok);
    EXPECT_NE(sepia.error.find("not a theme"), std::string::npos) << sepia.error;
    EXPECT_EQ(stored_look(dir), (WindowLook{"#e4e8ef", "light"}));
    EXPECT_EQ(platform.backgrounds.size(), 2u);

    // Puts the environment back as it was, so later tests see the original value.
    if (saved)
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(home);
}

TEST_F(BridgeTest, PluginCommandsExistOnlyWithTheirPlugin) {
    // Replaces the bridge with no plugins and no own handler.
    bridge = std::make_unique<Bridge>(context, platform, hub, key, PluginSet{}, nullptr);
    for (auto cmd : {"dialog:open", "dialog:message", "opener:open_url", "opener:open_path"})
        EXPECT_EQ(call(cmd, {{"url", "https://x/"}, {"message", "m"}, {"path", "/tmp"}}).error,
                  "command `" + std::string(cmd) + "` is not available in this shell");
    EXPECT_TRUE(platform.opened.empty());
    // Window commands do not depend on a plugin.
    EXPECT_TRUE(call("window:minimize").ok);
}

TEST(FileUri, EncodesBytesOutsideTheUnreservedSet) {
    // A space becomes %20, the Korean character becomes its three UTF-8 bytes, and "%", "?" and
    // "#" are escaped, while "/" is kept.
    EXPECT_EQ(file_uri("/a b/프/%?#"), "file:///a%20b/%ED%94%84/%25%3F%23");
}

TEST(EventHubTest, ManyThreadsOrderedBatchedOneScriptAtATime) {
    FakePlatform platform;
    auto hub = std::make_shared<EventHub>(platform);
    platform.page_took = [&] { hub->page_took_batch(); };
    // A payload is dropped when nobody listens to its event, when it is not one JSON value, or
    // when its event is not listened to, so only the threads' events are counted below.
    hub->emit("comm-log", R"({"n":0})");  // nobody listens yet: dropped
    hub->listen("comm-log", 1);
    hub->emit("comm-log", "{broken");  // not one JSON value: dropped
    hub->emit("other", "1");           // not listened to: dropped

    // Each round emits 4 × 5000 = 20000 events.
    constexpr int kThreads = 4, kEach = 5000;
    // Four threads emit while the main loop turns (rounds 0 and 2), then
    // while it does not (round 1): what waits meanwhile travels in few scripts.
    for (int round = 0; round < 3; ++round) {
        const auto scripts_before = platform.scripts.size();
        std::vector<std::thread> threads;
        std::atomic<int> finished{0};
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) hub->emit("comm-log", json{{"t", t}, {"i", i}}.dump());
                ++finished;
            });
        // In rounds 0 and 2 the loop turns while the threads emit; in round 1 nothing turns until
        // all are done, so every event waits.
        if (round != 1)
            while (finished < kThreads) platform.turn();
        for (auto& th : threads) th.join();
        while (platform.turn()) {
        }

        std::vector<int> next(kThreads, 0);
        std::size_t total = 0;
        // Only the scripts sent in this round are checked.
        for (auto it = platform.scripts.begin() + static_cast<std::ptrdiff_t>(scripts_before);
             it != platform.scripts.end(); ++it) {
            const auto batch = delivered(*it);
            EXPECT_LE(batch.size(), EventHub::kMaxBatch);
            for (const auto& e : batch) {
                EXPECT_EQ(e[0], "comm-log");
                const int t = e[1]["t"], i = e[1]["i"];
                // Within each thread the indexes have to run 0, 1, 2 and so on, which shows
                // nothing was lost, repeated or reordered.
                EXPECT_EQ(i, next[t]) << "thread " << t << " out of order, round " << round;
                next[t] = i + 1;
                ++total;
            }
        }
        EXPECT_EQ(total, std::size_t{kThreads * kEach}) << "round " << round;
        if (round == 1) {
            // Round 1's 20000 waiting events go out in at most 20000 / kMaxBatch + 1 scripts.
            EXPECT_LE(platform.scripts.size() - scripts_before, total / EventHub::kMaxBatch + 1)
                << "events that wait travel many to a script";
        }
    }
    // Never more than one script at a time: the next one is only sent after the page took the one
    // before.
    EXPECT_EQ(platform.max_in_flight, 1);

    hub->unlisten("comm-log", 1);
    hub->listen("x", 2);
    // After close, even a listened event sends no script.
    hub->close();
    hub->emit("x", "1");
    const auto before = platform.scripts.size();
    while (platform.turn()) {
    }
    EXPECT_EQ(platform.scripts.size(), before);
}

TEST(Downloads, NamesStayInTheFolderAndNeverReplaceAFile) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("ostrada-dl-" + make_invoke_key().value());
    fs::create_directories(dir);
    struct Case {
        const char* suggested;
        const char* want;
    } cases[] = {
        {"log.csv", "log.csv"},    {"log.csv", "log (1).csv"}, {"../log.csv", "log (2).csv"},
        {"/etc/passwd", "passwd"}, {"", "download"},           {"..", "download (1)"},
        {"noext", "noext"},
    };
    for (const auto& c : cases) {
        const auto got = claim_download_path(dir, c.suggested);
        EXPECT_EQ(got.path, dir / c.want) << c.suggested;
        EXPECT_TRUE(got.claimed) << c.suggested;
        EXPECT_EQ(got.error, "");
        // Each name is held by an empty file, so the next claim finds it taken.
        EXPECT_TRUE(fs::exists(got.path)) << "the name is held by an empty file";
    }
    // A folder that takes no file: nothing is claimed, so nothing may be replaced.
    const auto refused = claim_download_path(dir / "missing", "log.csv");
    EXPECT_EQ(refused.path, dir / "missing" / "log.csv");
    EXPECT_FALSE(refused.claimed);
    // The error is the system's text for the failure.
    EXPECT_EQ(refused.error, "No such file or directory");
    fs::remove_all(dir);
}

TEST(Downloads, PayloadNamesThePathAndTheReason) {
    // The path is JSON-escaped, and an absent error is null, not missing.
    EXPECT_EQ(download_payload({"/h/a \"b\".csv", std::nullopt}),
              R"({"path":"/h/a \"b\".csv","error":null})");
    EXPECT_EQ(download_payload({"/sys/x.csv", "Permission denied"}),
              R"({"path":"/sys/x.csv","error":"Permission denied"})");
}

namespace {

// Every [name, payload] pair the page was sent, script by script, in order.
std::vector<json> all_delivered(const FakePlatform& platform, std::size_t from = 0) {
    // Puts together the events of every script from index `from` on, in the order they were sent.
    std::vector<json> out;
    for (std::size_t i = from; i < platform.scripts.size(); ++i)
        for (auto& e : delivered(platform.scripts[i])) out.push_back(std::move(e));
    return out;
}

std::shared_ptr<EventHub> listening_hub(FakePlatform& platform, EventBounds bounds) {
    auto hub = std::make_shared<EventHub>(platform, bounds);
    // A weak pointer keeps the platform's callback from holding the hub alive; once the hub is
    // gone, the callback does nothing.
    platform.page_took = [&platform, weak = std::weak_ptr<EventHub>(hub)] {
        if (auto h = weak.lock()) h->page_took_batch();
    };
    // Handler ids run 1 to 4, one for each event.
    std::uint64_t handler = 1;
    for (const char* e : {"comm-log", "comm-log-summary", "connection-state", "sim-activity"})
        hub->listen(e, handler++);
    return hub;
}

// Emits through the hub as a session does, through the application handle.
class HubApp final : public AppHandle {
  public:
    explicit HubApp(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {}
    void emit(std::string_view event, std::string payload) override {
        hub_->emit(event, std::move(payload));
    }
    Result<std::filesystem::path, std::string> app_data_dir() const override {
        // This app has no data folder; the calls checked here do not need one.
        return fail(std::string("none"));
    }

  private:
    std::shared_ptr<EventHub> hub_;
};

}  // namespace

TEST(EventFlow, AStalledPageGetsTheBoundThenOneExactSummaryInOrder) {
    FakePlatform platform;
    // With a bound of 100 events, the first 100 entries go out one by one and the rest fold into a
    // summary.
    auto hub = listening_hub(platform, {.events = 100, .bytes = 1u << 20});
    HubApp app(hub);
    // 1000 entries while the page takes none: tx, rx with a reply time, and
    // now and then an error or a notice, each numbered in its hex.
    std::array<std::uint64_t, 4> folded{};
    double sum = 0, lo = 1e9, hi = -1;
    std::vector<double> replies;
    for (int i = 0; i < 1000; ++i) {
        char hex[16];
        // Each entry's index as eight zero-padded uppercase hex digits, so each entry's text shows
        // where it came from; i = 255 gives "000000FF".
        std::snprintf(hex, sizeof hex, "%08X", i);
        // Reply times follow i % 37 in steps of 0.25 starting at 1; i = 40 gives 0.25 × 3 + 1 =
        // 1.75 ms.
        const double ms = 0.25 * (i % 37) + 1;
        // A last digit of 9 makes an error and 8 a notice; otherwise even indexes are tx and odd
        // ones rx, so i = 17 is rx, 18 a notice and 19 an error.
        const int kind = i % 10 == 9 ? 2 : i % 10 == 8 ? 3 : i % 2;
        if (kind == 0) emit_comm_log(app, "s", CommLog::tx(std::string(hex)));
        if (kind == 1) emit_comm_log(app, "s", CommLog::rx(std::string(hex)).elapsed(ms));
        if (kind == 2) emit_comm_log(app, "s", CommLog::error(hex));
        if (kind == 3) emit_comm_log(app, "s", CommLog::info(hex));
        // Only the entries past the bound are counted as what the summary has to fold.
        if (i < 100) continue;
        ++folded[static_cast<std::size_t>(kind)];
        if (kind == 1) {
            sum += ms, lo = std::min(lo, ms), hi = std::max(hi, ms);
            replies.push_back(ms);
        }
    }
    // Another session is not held back by this one's flood.
    emit_comm_log(app, "other", CommLog::tx(std::string("01")));
    // A connection state is never folded, and it has to arrive after everything emitted before it.
    emit_connection_state(app, "s", ConnectionState::Listening, "클라이언트 종료", 0u);
    for (int i = 0; i < 10; ++i) emit_comm_log(app, "s", CommLog::tx(std::string("FF")));
    // Three writes to holding 5 should merge into their last value 3; the write to coil 0 stays on
    // its own.
    emit_sim_activity(app, "s", "holding", 5, 1);
    emit_sim_activity(app, "s", "holding", 5, 2);
    emit_sim_activity(app, "s", "coil", 0, 1);
    emit_sim_activity(app, "s", "holding", 5, 3);
    while (platform.turn()) {
    }

    // Expected layout: 0 to 99 raw entries, 100 the first summary, 101 the other session's entry,
    // 102 the state, 103 the second summary, 104 and 105 the merged writes.
    const auto events = all_delivered(platform);
    ASSERT_GE(events.size(), 104u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(events[i][0], "comm-log") << i;
        const auto& p = events[i][1];
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", i);
        // tx and rx entries carry hex; errors and notices carry message.
        EXPECT_EQ(p["hex"].is_null() ? p["message"] : p["hex"], hex) << "entry " << i << " in order";
    }
    ASSERT_EQ(events[100][0], "comm-log-summary");
    const auto& s = events[100][1];
    EXPECT_EQ(s["sessionId"], "s");
    EXPECT_EQ(s["txCount"], folded[0]);
    EXPECT_EQ(s["rxCount"], folded[1]);
    EXPECT_EQ(s["errorCount"], folded[2]);
    EXPECT_EQ(s["infoCount"], folded[3]);
    EXPECT_EQ(s["replyCount"], replies.size());
    EXPECT_DOUBLE_EQ(s["replySumMs"].get<double>(), sum);
    EXPECT_EQ(s["minMs"], lo);
    EXPECT_EQ(s["maxMs"], hi);
    // recentMs holds the last 60 reply times.
    EXPECT_EQ(s["recentMs"], json(std::vector<double>(replies.end() - 60, replies.end())));
    EXPECT_LE(s["firstTimestampMs"].get<std::int64_t>(), s["lastTimestampMs"].get<std::int64_t>());
    // Its keys in their fixed order, as the script carries them.
    const std::string& script = platform.scripts.front();
    // 20 is the length of `["comm-log-summary",`; the first '}' after it closes the summary, since
    // none of its values is an object.
    const auto at = script.find("[\"comm-log-summary\",") + 20;
    // ordered_json keeps the keys in the order of the text, which plain json would sort.
    const auto summary = nlohmann::ordered_json::parse(script.substr(at, script.find('}', at) + 1 - at));
    std::vector<std::string> keys;
    for (const auto& [k, v] : summary.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"sessionId", "txCount", "rxCount", "errorCount",
                                              "infoCount", "replyCount", "replySumMs", "minMs",
                                              "maxMs", "recentMs", "firstTimestampMs",
                                              "lastTimestampMs"}));

    ASSERT_EQ(events.size(), 106u) << "the bound, two summaries and the merged writes";
    EXPECT_EQ(events[101][0], "comm-log");
    EXPECT_EQ(events[101][1]["sessionId"], "other");
    EXPECT_EQ(events[102][0], "connection-state") << "never folded, and after what came before";
    EXPECT_EQ(events[102][1]["clientCount"], 0);
    EXPECT_EQ(events[103][0], "comm-log-summary") << "entries after it fold anew, after it";
    EXPECT_EQ(events[103][1]["txCount"], 10);
    EXPECT_EQ(events[103][1]["rxCount"], 0);
    // minMs is null when a summary holds no replies.
    EXPECT_TRUE(events[103][1]["minMs"].is_null());
    // Simulator writes merged to the last value per address.
    EXPECT_EQ(events[104], json::parse(R"(["sim-activity",{"sessionId":"s","space":"coil","address":0,"value":1}])"));
    // The merged writes come in the order of their last write: holding 5 was last written after
    // coil 0.
    EXPECT_EQ(events[105], json::parse(R"(["sim-activity",{"sessionId":"s","space":"holding","address":5,"value":3}])"));
}

TEST(EventFlow, ConcurrentFloodsLoseNothingAndKeepEachSessionsOrder) {
    FakePlatform platform;
    auto hub = listening_hub(platform, {.events = 64, .bytes = 1u << 20});
    HubApp app(hub);
    // Four threads emit 20000 entries each; even threads use session "a" and odd ones "b".
    constexpr int kThreads = 4, kEach = 20000;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Two threads per session, as a server's client threads share one.
            const std::string session = t % 2 ? "b" : "a";
            for (int i = 0; i < kEach; ++i) {
                // The hex text is the global index t × kEach + i, so the reader can recover both
                // the thread and the index.
                const std::string hex = std::to_string(t * kEach + i);
                if (i % 2)
                    emit_comm_log(app, session, CommLog::rx(hex).elapsed(i % 7));
                else
                    emit_comm_log(app, session, CommLog::tx(hex));
                // Each thread sends one connection state halfway through, with its own number as
                // the detail.
                if (i == kEach / 2)
                    emit_connection_state(app, session, ConnectionState::Listening,
                                          std::to_string(t), 1u);
            }
            ++finished;
        });
    // The page takes a script now and then, far slower than the threads emit.
    while (finished < kThreads) {
        // The page takes a batch every 200 µs or so, far slower than the threads emit, so the
        // bound of 64 makes folding happen.
        platform.turn();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (auto& th : threads) th.join();
    while (platform.turn()) {
    }

    std::map<std::string, std::uint64_t> tx, rx, replies;
    std::map<std::string, double> reply_ms;
    std::set<std::string> states;
    std::vector<int> next(kThreads, 0);
    for (const auto& e : all_delivered(platform)) {
        const std::string name = e[0];
        const json& p = e[1];
        const std::string session = p["sessionId"];
        if (name == "comm-log") {
            const int n = std::stoi(p["hex"].get<std::string>());
            const int t = n / kEach, i = n % kEach;
            // GE and not EQ: folded entries leave gaps, but a thread's order must never go
            // backwards.
            EXPECT_GE(i, next[t]) << "thread " << t << " out of order";
            next[t] = i + 1;
            (p["direction"] == "tx" ? tx : rx)[session]++;
            if (p["direction"] == "rx") {
                replies[session]++;
                reply_ms[session] += p["elapsedMs"].get<double>();
            }
        } else if (name == "comm-log-summary") {
            tx[session] += p["txCount"].get<std::uint64_t>();
            rx[session] += p["rxCount"].get<std::uint64_t>();
            replies[session] += p["replyCount"].get<std::uint64_t>();
            reply_ms[session] += p["replySumMs"].get<double>();
        } else {
            ASSERT_EQ(name, "connection-state");
            states.insert(p["detail"].get<std::string>());
        }
    }
    double each_sum = 0;
    // Sums i % 7 over the odd i, the elapsed times of one thread's rx entries; a session has two
    // threads, hence the factor 2.
    for (int i = 1; i < kEach; i += 2) each_sum += i % 7;
    for (const std::string s : {"a", "b"}) {
        // Each thread emits kEach / 2 tx and kEach / 2 rx entries; two threads per session make
        // kEach of each.
        EXPECT_EQ(tx[s], std::uint64_t{kEach}) << s;  // two threads, half of each is tx
        EXPECT_EQ(rx[s], std::uint64_t{kEach}) << s;
        EXPECT_EQ(replies[s], std::uint64_t{kEach}) << s;
        // Exact equality holds because the elapsed times are small integers, which a double sums
        // exactly.
        EXPECT_EQ(reply_ms[s], 2 * each_sum) << s;
    }
    // All four connection states arrive, none of them folded.
    EXPECT_EQ(states, (std::set<std::string>{"0", "1", "2", "3"}));
}

TEST_F(BridgeTest, ThePageSaysWhenItTookABatchAndOnlyThenGetsTheNext) {
    // This page never acknowledges by itself.
    platform.page_took = nullptr;  // this page takes its time
    hub->listen("connection-state", 1);
    HubApp app(hub);
    emit_connection_state(app, "s", ConnectionState::Connecting, std::nullopt, std::nullopt);
    while (platform.turn()) {
    }
    emit_connection_state(app, "s", ConnectionState::Connected, std::nullopt, std::nullopt);
    while (platform.turn()) {
    }
    // The second event waits until the page acknowledges the first.
    ASSERT_EQ(platform.scripts.size(), 1u) << "nothing more before the page took the first";
    // The page's word goes through the bridge like a command, but no allow-list holds it.
    const auto took = call(std::string(kDeliveredCommand));
    EXPECT_TRUE(took.ok) << took.error;
    ASSERT_EQ(platform.scripts.size(), 2u);
    EXPECT_EQ(delivered(platform.scripts[1])[0][1]["state"], "connected");
    // A new page does not wait for the old one's word.
    hub->reset();
    hub->listen("connection-state", 1);
    emit_connection_state(app, "s", ConnectionState::Disconnected, std::nullopt, std::nullopt);
    while (platform.turn()) {
    }
    EXPECT_EQ(platform.scripts.size(), 3u);
}

TEST(EventFlow, EitherBoundStartsTheFold) {
    struct Case {
        const char* what;
        EventBounds bounds;
        std::size_t hex_bytes;
        std::size_t raw;  // entries sent one by one before the fold
    };
    // A comm-log payload is about 100 bytes plus its hex text.
    const Case cases[] = {
        {"by count", {.events = 10, .bytes = 1u << 20}, 4, 10},
        {"by bytes", {.events = 1000, .bytes = 10'000}, 1000, 10},
    };
    for (const auto& c : cases) {
        FakePlatform platform;
        auto hub = listening_hub(platform, c.bounds);
        HubApp app(hub);
        for (int i = 0; i < 50; ++i) emit_comm_log(app, "s", CommLog::tx(std::string(c.hex_bytes, 'A')));
        while (platform.turn()) {
        }
        const auto events = all_delivered(platform);
        // The raw entries, then one summary folding the other 50 − raw, which is 40 in both cases.
        ASSERT_EQ(events.size(), c.raw + 1) << c.what;
        EXPECT_EQ(events.back()[0], "comm-log-summary") << c.what;
        EXPECT_EQ(events.back()[1]["txCount"], 50 - c.raw) << c.what;
    }
}
