// The window shell on GTK 3 and WebKitGTK 4.1: one undecorated window with a
// web view, the app:// origin serving the embedded files, the script-message
// bridge, and the platform operations the shell commands use.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/app_paths.h"
#include "shell/assets.h"
#include "shell/page_scripts.h"
#include "shell/shell.h"
#include "shell/window_icon.h"

namespace ostrada {

namespace {

constexpr const char* kScheme = "app";
constexpr const char* kHost = "localhost";
constexpr const char* kOrigin = "app://localhost/";
// How close to the window's edge a press resizes instead of reaching the page.
constexpr int kResizeBorder = 6;

template <class T>
struct GObjectUnref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref<T>>;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

// Runs `fn` on the main loop, never inline, so that answers and events keep
// the order in which they were handed over.
void post_to_main(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

// The answer channel of one script message. The page gets one JSON text:
// {"ok":true,"value":...} or {"ok":false,"error":"..."}.
class ScriptReply final : public ReplyChannel {
  public:
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~ScriptReply() override {
        if (!answered_.load())
            answer(envelope(false, ojson("the command ended without an answer")));
        // The last answer still holds its own references; these go on the main thread.
        auto* reply = reply_;
        auto* context = context_;
        post_to_main([reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void resolve(ojson value) override { answer(envelope(true, std::move(value))); }
    void reject(std::string text) override { answer(envelope(false, ojson(std::move(text)))); }

  private:
    static std::string envelope(bool ok, ojson v) {
        ojson o = ojson::object();
        o["ok"] = ok;
        o[ok ? "value" : "error"] = std::move(v);
        return o.dump(-1, ' ', false, ojson::error_handler_t::replace);
    }

    void answer(std::string text) {
        if (answered_.exchange(true)) return;
        auto* reply = webkit_script_message_reply_ref(reply_);
        auto* context = JSC_CONTEXT(g_object_ref(context_));
        post_to_main([reply, context, text = std::move(text)] {
            JSCValue* value = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

class GtkApp;

// Where a file the page hands over as a download goes: the user's download
// folder (else the home folder), under the page's name, never over an
// existing file ("name (1).csv", "name (2).csv", ...). The name is claimed by
// creating the file, so that two downloads at once cannot pick the same one.
std::string download_destination(const std::string& suggested) {
    namespace fs = std::filesystem;
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::error_code ec;
    fs::path dir =
        special && fs::is_directory(special, ec) ? fs::path(special) : fs::path(g_get_home_dir());
    // Only the last part of the name counts: it must not lead elsewhere.
    std::string name = fs::path(suggested).filename().string();
    if (name.empty() || name == "." || name == "..") name = "download";
    const fs::path first = dir / name;
    const std::string stem = first.stem().string(), ext = first.extension().string();
    fs::path candidate = first;
    for (int n = 1; n < 10000; ++n) {
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        if (errno != EEXIST) break;  // the download itself reports the failure
        candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
    }
    return candidate.string();
}

// What the back end sees of the shell: events go to the page, the data folder
// is the user's.
class ShellAppHandle final : public AppHandle {
  public:
    explicit ShellAppHandle(std::shared_ptr<EventHub> events) : events_(std::move(events)) {}
    void emit(std::string_view event, std::string payload_json) override {
        events_->emit(event, std::move(payload_json));
    }
    Result<std::filesystem::path, std::string> app_data_dir() const override {
        return resolve_app_data_dir();
    }

  private:
    std::shared_ptr<EventHub> events_;
};

class GtkApp final : public ShellApp, public Platform {
  public:
    explicit GtkApp(ShellParts parts) : parts_(std::move(parts)) {}
    ~GtkApp() override = default;

    Status<std::string> build();
    int run() override;

    // Platform.
    void post(std::function<void()> fn) override {
        if (!ended_.load()) post_to_main(std::move(fn));
    }
    void eval(std::string script, std::function<void()> done) override;
    void minimize() override { gtk_window_iconify(window()); }
    void maximize() override { gtk_window_maximize(window()); }
    void unmaximize() override { gtk_window_unmaximize(window()); }
    void close() override {
        if (window_) gtk_widget_destroy(window_);
    }
    void start_dragging() override;
    void set_theme(std::optional<std::string> theme) override;
    bool is_maximized() const override { return window_ && gtk_window_is_maximized(window()); }
    bool is_minimized() const override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
    bool is_focused() const override { return window_ && gtk_window_is_active(window()); }
    bool is_visible() const override { return window_ && gtk_widget_get_visible(window_); }
    std::string title() const override {
        const char* t = window_ ? gtk_window_get_title(window()) : nullptr;
        return t ? t : "";
    }
    std::string theme() const override;
    Size inner_size() const override;
    Size outer_size() const override { return inner_size(); }  // no frame of the system's
    double scale_factor() const override {
        return window_ ? gtk_widget_get_scale_factor(window_) : 1.0;
    }
    void open_file_dialog(const FileDialogOptions& options,
                          std::function<void(std::vector<std::string>)> done) override;
    void save_file_dialog(const FileDialogOptions& options,
                          std::function<void(std::optional<std::string>)> done) override;
    void message_dialog(const MessageOptions& options, std::function<void(bool)> done) override;
    Status<std::string> open_uri(const std::string& uri) override;
    Status<std::string> reveal_in_folder(const std::string& path) override;
    std::string engine_version() const override {
        return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
               std::to_string(webkit_get_minor_version()) + "." +
               std::to_string(webkit_get_micro_version());
    }

  private:
    GtkWindow* window() const { return GTK_WINDOW(window_); }

    WebKitWebsiteDataManager* make_data_manager();
    void serve(WebKitURISchemeRequest* request);
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    gboolean on_button_press(GdkEventButton* event);
    gboolean on_motion(GdkEventMotion* event);
    std::optional<GdkWindowEdge> edge_at(double x, double y) const;

    ShellParts parts_;
    std::shared_ptr<EventHub> events_;
    std::unique_ptr<Bridge> bridge_;
    AppPtr handle_;

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    GdkEvent* last_press_ = nullptr;
    GdkWindowState state_ = GdkWindowState(0);
    gboolean system_prefers_dark_ = FALSE;
    bool edge_cursor_ = false;
    std::atomic<bool> ended_{false};
};

Status<std::string> GtkApp::build() {
    events_ = std::make_shared<EventHub>(*this);
    handle_ = std::make_shared<ShellAppHandle>(events_);
    auto handler = parts_.handler;
    auto state = parts_.state;
    auto app = handle_;
    bridge_ = std::make_unique<Bridge>(
        parts_.context, *this, events_, parts_.invoke_key, parts_.plugins,
        [handler, state, app](std::string_view name, const nlohmann::json& args,
                              std::shared_ptr<ReplyChannel> reply) {
            return handler && handler(Invocation{app, *state, name, args, std::move(reply)});
        });

    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 &system_prefers_dark_, nullptr);

    // The web context: its own origin, persistent storage under the data folder.
    GRef<WebKitWebsiteDataManager> data(make_data_manager());
    web_context_ = webkit_web_context_new_with_website_data_manager(data.get());
    webkit_web_context_register_uri_scheme(
        web_context_, kScheme,
        [](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<GtkApp*>(self)->serve(request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    g_signal_connect(web_context_, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download) {
                         g_signal_connect(
                             download, "decide-destination",
                             G_CALLBACK(+[](WebKitDownload* d, gchar* suggested) -> gboolean {
                                 const auto path = download_destination(suggested ? suggested : "");
                                 // the empty file made above is ours to replace
                                 webkit_download_set_allow_overwrite(d, TRUE);
                                 webkit_download_set_destination(d, file_uri(path).c_str());
                                 return TRUE;
                             }),
                             nullptr);
                     }),
                     nullptr);

    if (parts_.options.automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(
            web_context_, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, "Ostrada");
                webkit_application_info_set_version(info, 0, 1, 0);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) {
                                     return static_cast<GtkApp*>(s)->view_;
                                 }),
                                 self);
            }),
            this);
    }

    // The bridge and the page scripts, for the app's own pages only.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string signal =
        "script-message-with-reply-received::" + std::string(kMessageHandler);
    g_signal_connect(content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                         static_cast<GtkApp*>(self)->on_message(value, reply);
                         return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, kMessageHandler.data(), nullptr);
    const std::string pattern = std::string(kOrigin) + "*";
    const char* allow[] = {pattern.c_str(), nullptr};
    for (const auto& source : parts_.page_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The page is forms and tables: drawing it on the CPU keeps GPU drivers
    // and their compositing buffers out of the web process (about 70 MB less
    // resident memory) and away from machines with GPU trouble.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                         "user-content-manager", content, "settings", settings,
                                         "is-controlled-by-automation",
                                         parts_.options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);

    g_signal_connect(view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                    WebKitPolicyDecisionType t, gpointer self) {
                         return static_cast<GtkApp*>(self)->on_decide_policy(d, t);
                     }),
                     this);
    // No second window: links meant for one are handled by the policy above.
    g_signal_connect(view_, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<GtkApp*>(self)->close();
                     }),
                     this);
    // A new document starts without listeners; events queued for the old one go.
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                         if (e == WEBKIT_LOAD_COMMITTED)
                             static_cast<GtkApp*>(self)->events_->reset();
                     }),
                     this);
    gtk_widget_add_events(GTK_WIDGET(view_),
                          GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(view_, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) {
                         return static_cast<GtkApp*>(self)->on_button_press(e);
                     }),
                     this);
    g_signal_connect(view_, "button-release-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) {
                         auto* app = static_cast<GtkApp*>(self);
                         if (app->last_press_) gdk_event_free(app->last_press_);
                         app->last_press_ = nullptr;
                         return FALSE;
                     }),
                     this);
    g_signal_connect(view_, "motion-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventMotion* e, gpointer self) {
                         return static_cast<GtkApp*>(self)->on_motion(e);
                     }),
                     this);

    // The window.
    const auto& w = parts_.context.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(window(), w.title.c_str());
    gtk_window_set_default_size(window(), w.width, w.height);
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(window(), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(window(), w.decorations);
    gtk_window_set_resizable(window(), w.resizable);
    gtk_window_set_deletable(window(), w.closable);
    if (w.centred) gtk_window_set_position(window(), GTK_WIN_POS_CENTER);
    gtk_window_set_role(window(), w.label.c_str());
    if (GdkPixbuf* icon = load_window_icon()) {
        gtk_window_set_icon(window(), icon);
        g_object_unref(icon);
    }
    g_signal_connect(window_, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) {
                         static_cast<GtkApp*>(self)->state_ = e->new_window_state;
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* app = static_cast<GtkApp*>(self);
                         app->window_ = nullptr;
                         app->view_ = nullptr;
                         app->events_->close();
                         gtk_main_quit();
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    webkit_web_view_load_uri(view_, (std::string(kOrigin) + w.page).c_str());
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return Unit{};
}

int GtkApp::run() {
    gtk_main();
    ended_ = true;
    if (last_press_) gdk_event_free(last_press_);
    last_press_ = nullptr;
    // Let the web engine's helper processes write out what the page stored.
    if (web_context_) g_object_unref(web_context_);
    web_context_ = nullptr;
    return 0;
}

WebKitWebsiteDataManager* GtkApp::make_data_manager() {
    auto dir = resolve_app_data_dir();
    if (!dir) return webkit_website_data_manager_new_ephemeral();
    const auto base = dir.value() / "webview";
    const auto data = (base / "data").string(), cache = (base / "cache").string();
    return WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                     "base-cache-directory", cache.c_str(), nullptr));
}

void GtkApp::serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    const EmbeddedAsset* asset = nullptr;
    std::string path;
    if (parsed) {
        const char* host = g_uri_get_host(parsed);
        if (host && g_ascii_strcasecmp(host, kHost) == 0) {
            path = g_uri_get_path(parsed);
            if (path.empty() || path == "/") path = "/" + parts_.context.window.page;
            asset = parts_.context.find_asset ? parts_.context.find_asset(path) : nullptr;
        }
        g_uri_unref(parsed);
    }
    std::optional<std::string> bytes = asset ? asset_bytes(*asset) : std::nullopt;
    const bool found = bytes.has_value();
    if (!found) bytes = std::string("not found");
    auto* heap = new std::string(std::move(*bytes));
    GBytes* gbytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
    const std::string type = found ? std::string(content_type_for(path)) : "text/plain";
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
    // The page sees the headers a web server would send.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    soup_message_headers_replace(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes them over
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(gbytes);
}

void GtkApp::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto channel = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
    std::optional<std::string> text;
    if (jsc_value_is_string(value)) {
        GString_ s(jsc_value_to_string(value));
        if (s) text = std::string(s.get());
    }
    bridge_->handle_message(parts_.context.window.label, text, std::move(channel));
}

gboolean GtkApp::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* d = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(d))
            webkit_policy_decision_download(decision);
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view u = uri ? uri : "";
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!new_window && (u.starts_with(kOrigin) || u == "about:blank" || u == "about:srcdoc")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Generated files the page hands over as downloads.
    if (!new_window && (u.starts_with("blob:") || u.starts_with("data:"))) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    // Anywhere else: a web, mail or telephone address the operator clicked
    // goes to the system's handler; nothing else leaves the app's origin.
    const bool external = u.starts_with("http:") || u.starts_with("https:") ||
                          u.starts_with("mailto:") || u.starts_with("tel:");
    if (external && parts_.plugins.opener && webkit_navigation_action_is_user_gesture(action))
        (void)open_uri(std::string(u));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

std::optional<GdkWindowEdge> GtkApp::edge_at(double x, double y) const {
    if (!window_ || !parts_.context.window.resizable || is_maximized()) return std::nullopt;
    const int w = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
    const int h = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
    const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
    const bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

gboolean GtkApp::on_button_press(GdkEventButton* event) {
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    if (event->button == GDK_BUTTON_PRIMARY) {
        if (const auto edge = edge_at(event->x, event->y)) {
            gtk_window_begin_resize_drag(window(), *edge, static_cast<gint>(event->button),
                                         static_cast<gint>(event->x_root),
                                         static_cast<gint>(event->y_root), event->time);
            return TRUE;
        }
    }
    // Kept for start_dragging, which the page asks for while this press lasts.
    if (last_press_) gdk_event_free(last_press_);
    last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    return FALSE;
}

gboolean GtkApp::on_motion(GdkEventMotion* event) {
    static constexpr const char* kCursors[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                               "e-resize",  "sw-resize", "s-resize",  "se-resize"};
    const auto edge = edge_at(event->x, event->y);
    if (edge) {
        GdkCursor* cursor =
            gdk_cursor_new_from_name(gdk_window_get_display(event->window), kCursors[*edge]);
        gdk_window_set_cursor(event->window, cursor);
        if (cursor) g_object_unref(cursor);
        edge_cursor_ = true;
        return TRUE;
    }
    if (edge_cursor_) {
        gdk_window_set_cursor(event->window, nullptr);
        edge_cursor_ = false;
    }
    return FALSE;
}

void GtkApp::start_dragging() {
    // Only while the press lasts: a move begun after the release would hold
    // the pointer until the next click.
    if (!window_ || !last_press_) return;
    const auto& b = last_press_->button;
    gtk_window_begin_move_drag(window(), static_cast<gint>(b.button), static_cast<gint>(b.x_root),
                               static_cast<gint>(b.y_root), b.time);
}

void GtkApp::set_theme(std::optional<std::string> theme) {
    const gboolean dark = theme ? (*theme == "dark") : system_prefers_dark_;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

std::string GtkApp::theme() const {
    gboolean dark = FALSE;
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                 "gtk-theme-name", &name, nullptr);
    const bool dark_name = name && g_str_has_suffix(name, "-dark");
    g_free(name);
    return dark || dark_name ? "dark" : "light";
}

Size GtkApp::inner_size() const {
    if (!window_) return {};
    Size s;
    gtk_window_get_size(window(), &s.width, &s.height);
    return s;
}

void GtkApp::eval(std::string script, std::function<void()> done) {
    if (!view_) return;  // the window is gone; nothing will run again
    auto* heap = new std::function<void()>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            (*fn)();
        },
        heap);
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            if (ext == "*") {
                gtk_file_filter_add_pattern(filter, "*");
                continue;
            }
            // Any letter case, as on the system the names come from.
            std::string pattern = "*.";
            for (char c : ext) {
                if (g_ascii_isalpha(c)) {
                    pattern += '[';
                    pattern += g_ascii_tolower(c);
                    pattern += g_ascii_toupper(c);
                    pattern += ']';
                } else if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') {
                    pattern += '\\';
                    pattern += c;
                } else {
                    pattern += c;
                }
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void place(GtkFileChooser* chooser, const std::string& default_path, bool saving) {
    if (default_path.empty()) return;
    std::error_code ec;
    const std::filesystem::path p(default_path);
    if (std::filesystem::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
        return;
    }
    if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    if (saving)
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    else if (p.is_absolute())
        gtk_file_chooser_set_filename(chooser, p.c_str());
}

template <class Done>
void run_chooser(GtkFileChooserNative* dialog, Done done) {
    using Handler = std::function<void(GtkFileChooserNative*, gint)>;
    auto* handler =
        new Handler([done = std::move(done)](GtkFileChooserNative* d, gint response) mutable {
            done(GTK_FILE_CHOOSER(d), response == GTK_RESPONSE_ACCEPT);
        });
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkFileChooserNative* d, gint response, gpointer data) {
            (*static_cast<Handler*>(data))(d, response);
            g_object_unref(d);
        }),
        handler, [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); },
        GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkApp::open_file_dialog(const FileDialogOptions& o,
                              std::function<void(std::vector<std::string>)> done) {
    const auto action =
        o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        o.title.empty() ? nullptr : o.title.c_str(), window(), action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, o.multiple);
    add_filters(chooser, o.filters);
    place(chooser, o.default_path, false);
    run_chooser(dialog, [done = std::move(done)](GtkFileChooser* c, bool accepted) {
        std::vector<std::string> paths;
        if (accepted) {
            GSList* files = gtk_file_chooser_get_filenames(c);
            for (GSList* f = files; f; f = f->next) {
                paths.emplace_back(static_cast<char*>(f->data));
                g_free(f->data);
            }
            g_slist_free(files);
        }
        done(std::move(paths));
    });
}

void GtkApp::save_file_dialog(const FileDialogOptions& o,
                              std::function<void(std::optional<std::string>)> done) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(o.title.empty() ? nullptr : o.title.c_str(), window(),
                                    GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, o.filters);
    place(chooser, o.default_path, true);
    run_chooser(dialog, [done = std::move(done)](GtkFileChooser* c, bool accepted) {
        std::optional<std::string> path;
        if (accepted) {
            if (char* name = gtk_file_chooser_get_filename(c)) {
                path = name;
                g_free(name);
            }
        }
        done(std::move(path));
    });
}

void GtkApp::message_dialog(const MessageOptions& o, std::function<void(bool)> done) {
    const GtkMessageType type = o.kind == MessageKind::error      ? GTK_MESSAGE_ERROR
                                : o.kind == MessageKind::warning  ? GTK_MESSAGE_WARNING
                                : o.buttons == MessageButtons::ok ? GTK_MESSAGE_INFO
                                                                  : GTK_MESSAGE_QUESTION;
    const GtkButtonsType buttons = o.buttons == MessageButtons::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                                   : o.buttons == MessageButtons::yes_no  ? GTK_BUTTONS_YES_NO
                                                                          : GTK_BUTTONS_OK;
    GtkWidget* dialog = gtk_message_dialog_new(
        window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, buttons,
        "%s", o.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), o.title.c_str());
    using Handler = std::function<void(gint)>;
    auto* handler = new Handler(
        [done = std::move(done)](gint r) { done(r == GTK_RESPONSE_OK || r == GTK_RESPONSE_YES); });
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint r, gpointer data) {
            (*static_cast<Handler*>(data))(r);
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        handler, [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
}

Status<std::string> GtkApp::open_uri(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return Unit{};
    ErrorPtr e(error);
    return fail(std::string(e ? e->message : "the system could not open it"));
}

Status<std::string> GtkApp::reveal_in_folder(const std::string& path) {
    // The desktop's file manager shows the item selected; without one, the
    // folder that holds it is opened.
    GError* error = nullptr;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
        const std::string uri = file_uri(path);
        const char* uris[] = {uri.c_str(), nullptr};
        GVariant* result = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        g_object_unref(bus);
        if (result) {
            g_variant_unref(result);
            return Unit{};
        }
    } else {
        g_clear_error(&error);
    }
    return open_uri(file_uri(std::filesystem::path(path).parent_path().string()));
}

}  // namespace

Result<std::unique_ptr<ShellApp>, std::string> create_platform_app(ShellParts parts) {
    if (!gtk_init_check(nullptr, nullptr)) return fail(std::string("cannot open the display"));
    auto app = std::make_unique<GtkApp>(std::move(parts));
    auto built = app->build();
    if (!built) return fail(std::move(built).error());
    return std::unique_ptr<ShellApp>(std::move(app));
}

}  // namespace ostrada
