/*
 * GtkApp is at once the ShellApp that is built and run and the Platform that WindowCore is handed
 * as `*this`, so the core reaches GTK only through these overrides. build() reports failure as a
 * Status with error text. Several queries check window_ first and fall back to false, an empty
 * title or a scale of 1 when there is no window, while is_minimized reads the cached state_
 * instead. post() queues work through post_to_main until ended_ is set, after which it drops the
 * work silently.
 */
#pragma once
// The window shell's GTK application, shared by the files that build it: the
// window and its web view (gtk_app.cpp) and the native dialogs and system
// hand-offs (gtk_dialogs.cpp). Only these two include it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_origin.h"
#include "shell/gtk_ptr.h"
#include "shell/shell.h"
#include "shell/window_core.h"
#include "shell/window_state.h"

namespace ostrada {

// Runs `fn` on the main loop, never inline, so that answers and events keep
// the order in which they were handed over.
template <class F>
void post_to_main(F fn) {
    // The callable is moved to the heap and owned by the idle source. The destroy notify frees it
    // after its single run, or when the source is removed before running. G_PRIORITY_DEFAULT,
    // above the idle priority, lets it run among ordinary events rather than waiting for the loop
    // to go idle.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<F*>(data))();
            // Removing the source after one call makes each posted function run exactly once.
            return G_SOURCE_REMOVE;
        },
        new F(std::move(fn)), [](gpointer data) { delete static_cast<F*>(data); });
}

class GtkApp final : public ShellApp, public Platform {
  public:
    // origin_ and core_ read parts_ after it has been moved into. That only works because parts_
    // is declared before them, at member 109, and members are built in declaration order. core_
    // gets `*this` before GtkApp's body has run.
    explicit GtkApp(ShellParts parts)
        : parts_(std::move(parts)), origin_(parts_.context), core_(parts_, *this) {}

    Status<std::string> build();
    int run() override;

    // Platform.
    void post(std::function<void()> fn) override {
        // The flag is atomic, so it can be checked from any thread. Once it is set, the function
        // is discarded and never queued.
        if (!ended_.load()) post_to_main(std::move(fn));
    }
    void eval(std::string script, std::function<void()> done) override;
    void minimize() override { gtk_window_iconify(window()); }
    void maximize() override { gtk_window_maximize(window()); }
    void unmaximize() override { gtk_window_unmaximize(window()); }
    void close() override {
        if (window_) gtk_widget_destroy(window_.get());
    }
    void start_dragging() override;
    void set_theme(std::optional<std::string> theme) override;
    bool is_maximized() const override { return window_ && gtk_window_is_maximized(window()); }
    // state_ starts with no flags, so this is false until a window-state change has been recorded.
    bool is_minimized() const override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
    bool is_focused() const override { return window_ && gtk_window_is_active(window()); }
    bool is_visible() const override { return window_ && gtk_widget_get_visible(window_.get()); }
    std::string title() const override {
        const char* t = window_ ? gtk_window_get_title(window()) : nullptr;
        return t ? t : "";
    }
    std::string theme() const override;
    Size inner_size() const override;
    Size outer_size() const override { return inner_size(); }  // no frame of the system's
    double scale_factor() const override {
        return window_ ? gtk_widget_get_scale_factor(window_.get()) : 1.0;
    }
    void open_file_dialog(const FileDialogOptions& options,
                          std::function<void(std::vector<std::string>)> done) override;
    void save_file_dialog(const FileDialogOptions& options,
                          std::function<void(std::optional<std::string>)> done) override;
    void message_dialog(const MessageOptions& options, std::function<void(bool)> done) override;
    Status<std::string> open_uri(const std::string& uri) override;
    Status<std::string> reveal_in_folder(const std::string& path) override;
    void set_background(const std::string& colour) override;
    std::uint64_t keys_passed() const override { return keys_passed_; }
    std::string engine_version() const override {
        return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
               std::to_string(webkit_get_minor_version()) + "." +
               std::to_string(webkit_get_micro_version());
    }

  private:
    GtkWindow* window() const { return GTK_WINDOW(window_.get()); }

    // The steps of build(), in order.
    GObjectPtr<WebKitWebContext> make_web_context();
    void allow_automation();
    GObjectPtr<WebKitUserContentManager> make_content_manager(const WindowLook& look);
    GObjectPtr<WebKitWebView> make_view(WebKitUserContentManager* content);
    void connect_view();
    GObjectPtr<GtkWidget> make_window();
    void connect_window();

    // What the web view and the window report.
    void watch_download(WebKitDownload* download);
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    gboolean on_button_press(GdkEventButton* event);
    void count_key(const GdkEventKey* event);
    gboolean on_motion(GdkEventMotion* event);
    void on_destroyed();
    std::optional<GdkWindowEdge> edge_at(double x, double y) const;

    ShellParts parts_;
    AppOrigin origin_;
    WindowCore core_;

    GObjectPtr<WebKitWebContext> web_context_;
    GObjectPtr<WebKitWebView> view_;
    GObjectPtr<GtkWidget> window_;
    GObjectPtr<GtkCssProvider> window_style_;
    // The press under way, for start_dragging; none once it is released.
    GdkEventPtr press_;
    GdkWindowState state_ = GdkWindowState(0);
    gboolean system_prefers_dark_ = FALSE;
    bool edge_cursor_ = false;
    std::uint64_t keys_passed_ = 0;
    // Equality compares both time and keycode, so two stamps match only when both agree.
    struct KeyStamp {
        guint32 time = 0;
        guint16 keycode = 0;
        bool operator==(const KeyStamp&) const = default;
    };
    std::array<KeyStamp, 16> recent_keys_{};
    std::size_t recent_next_ = 0;
    // Read by post(); once true, nothing more is queued for the main loop.
    std::atomic<bool> ended_{false};
};

}  // namespace ostrada
