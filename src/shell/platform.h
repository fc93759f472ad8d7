#pragma once
// What the window shell needs from the platform under it. Everything above
// this interface (the bridge, the allow-list, the shell commands, the event
// queue, start-up) is platform-neutral; GTK + WebKitGTK implements it in
// gtk_app.cpp, and a Windows web view could implement it beside that.
//
// All methods are called on the main (event-loop) thread, except post(),
// which may be called from any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace ostrada {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialogOptions {
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_path;  // a file name, a folder, or a full path
    bool multiple = false;     // open only
    bool directory = false;    // open only
};

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no };

struct MessageOptions {
    std::string title;
    std::string message;
    MessageKind kind = MessageKind::info;
    MessageButtons buttons = MessageButtons::ok;
};

struct Size {
    int width = 0, height = 0;
};

class Platform {
  public:
    virtual ~Platform() = default;

    // Runs `fn` on the main thread, soon. Safe from any thread; after the
    // event loop has ended, `fn` is dropped without running.
    virtual void post(std::function<void()> fn) = 0;

    // Runs a script in the page; `done` is called on the main thread once it
    // has run (or failed to), so that a caller can pace what it sends.
    virtual void eval(std::string script, std::function<void()> done) = 0;

    // Window control.
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void close() = 0;
    // Moves the window with the pointer from the press that is under way.
    virtual void start_dragging() = 0;
    // "dark", "light", or nothing to follow the system again.
    virtual void set_theme(std::optional<std::string> theme) = 0;

    // Window queries.
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_focused() const = 0;
    virtual bool is_visible() const = 0;
    virtual std::string title() const = 0;
    virtual std::string theme() const = 0;  // "dark" or "light"
    virtual Size inner_size() const = 0;
    virtual Size outer_size() const = 0;
    virtual double scale_factor() const = 0;

    // Native dialogs; each answers once, on the main thread. A cancelled file
    // dialog answers an empty list.
    virtual void open_file_dialog(const FileDialogOptions& options,
                                  std::function<void(std::vector<std::string>)> done) = 0;
    virtual void save_file_dialog(const FileDialogOptions& options,
                                  std::function<void(std::optional<std::string>)> done) = 0;
    virtual void message_dialog(const MessageOptions& options, std::function<void(bool)> done) = 0;

    // The system's default handlers; the error is the system's own text.
    virtual Status<std::string> open_uri(const std::string& uri) = 0;
    virtual Status<std::string> reveal_in_folder(const std::string& path) = 0;

    // Paints the window and the web view behind the page in `colour` ("#rrggbb").
    virtual void set_background(const std::string& colour) = 0;

    // The key presses handed to the page's view since its document was
    // committed. The view hands them on one at a time and a click can reach
    // the page before keys typed ahead of it; the page waits for as many keys
    // as this says before it acts on a click (a shell without a keyboard of
    // its own says 0).
    virtual std::uint64_t keys_passed() const { return 0; }

    // The name and version of the web engine, for the shell-version query.
    virtual std::string engine_version() const = 0;
};

}  // namespace ostrada
