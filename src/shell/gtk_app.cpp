// The window shell on GTK 3 and WebKitGTK 4.1: one undecorated window with a
// web view on the app:// origin (served by app_origin.cpp), the
// script-message bridge and downloads. The native dialogs are in
// gtk_dialogs.cpp; everything that is not GTK or WebKit lives in
// window_core.cpp beside it.
#include "shell/gtk_app.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib/app_paths.h"
#include "shell/app_fonts.h"
#include "shell/app_origin.h"
#include "shell/downloads.h"
#include "shell/gtk_ptr.h"
#include "shell/page_scripts.h"
#include "shell/shell.h"
#include "shell/window_core.h"
#include "shell/window_icon.h"
#include "shell/window_state.h"

namespace ostrada {

namespace {

// How close to the window's edge a press resizes instead of reaching the page.
constexpr int kResizeBorder = 6;


// The answer channel of one script message. The page gets one JSON text:
// {"ok":true,"value":...} or {"ok":false,"error":"..."}. It may be answered
// and let go on any thread; WebKit's objects are touched on the main thread only.
class ScriptReply final : public ReplyChannel {
  public:
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(context)))) {}
    ~ScriptReply() override {
        if (!answered_.load())
            answer(envelope(false, ojson("the command ended without an answer")));
        post_to_main([reply = std::move(reply_), context = std::move(context_)] {});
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
        ScriptReplyPtr reply(webkit_script_message_reply_ref(reply_.get()));
        GObjectPtr<JSCContext> context(JSC_CONTEXT(g_object_ref(context_.get())));
        post_to_main(
            [reply = std::move(reply), context = std::move(context), text = std::move(text)] {
                GObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), text.c_str()));
                webkit_script_message_reply_return_value(reply.get(), value.get());
            });
    }

    ScriptReplyPtr reply_;
    GObjectPtr<JSCContext> context_;
    std::atomic<bool> answered_{false};
};

// The user's download folder, else the home folder.
std::filesystem::path download_folder() {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::error_code ec;
    if (special && std::filesystem::is_directory(special, ec)) return special;
    return g_get_home_dir();
}

// "major.minor.micro" as three numbers; a part that is missing or not a
// number counts as 0.
std::array<guint64, 3> version_numbers(std::string_view text) {
    std::array<guint64, 3> parts{0, 0, 0};
    for (auto& part : parts) {
        const auto r = std::from_chars(text.data(), text.data() + text.size(), part);
        if (r.ec != std::errc()) part = 0;
        const auto dot = text.find('.');
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

std::string path_of_file_uri(const char* uri) {
    GCharPtr path(uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr);
    return path ? std::string(path.get()) : std::string();
}

}  // namespace

Status<std::string> GtkApp::build() {
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 &system_prefers_dark_, nullptr);
    const auto data_dir = resolve_app_data_dir();
    if (data_dir) remove_first_view_picture(data_dir.value());
    web_context_ = make_web_context();
    if (parts_.options.automation) allow_automation();
    const WindowLook look = data_dir ? stored_look(data_dir.value())
                                     : WindowLook{std::string(kDefaultBackground), std::nullopt};
    auto content = make_content_manager(look);
    view_ = make_view(content.get());
    connect_view();
    window_ = make_window();
    connect_window();
    gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_.get()));
    // The palette's background from the first frame on, the page's own
    // before it draws: no light window and no white view in front of a dark page.
    set_background(look.background);

    // The page loads once the filter stands, so that nothing of it runs without.
    const auto filters = data_dir ? data_dir.value() / "webview" / "cache" / "filters"
                                  : std::filesystem::path(g_get_tmp_dir()) /
                                        ("ostrada-filters-" + std::to_string(::getuid()));
    origin_.add_filter(content.get(), filters, [this](std::optional<std::string> error) {
        if (error)
            g_printerr("ostrada: the filter of foreign loads is missing (%s); the page's policy "
                       "still holds\n",
                       error->c_str());
        if (view_) origin_.load_page(view_.get());
    });
    gtk_widget_show_all(window_.get());
    gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
    return Unit{};
}

// The web context: the app's own origin, persistent storage under the data
// folder, and downloads.
GObjectPtr<WebKitWebContext> GtkApp::make_web_context() {
    GObjectPtr<WebKitWebsiteDataManager> data;
    if (auto dir = resolve_app_data_dir()) {
        const auto base = dir.value() / "webview";
        const auto stored = (base / "data").string(), cache = (base / "cache").string();
        data = adopt(WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", stored.c_str(),
                         "base-cache-directory", cache.c_str(), nullptr)));
    } else {
        data = adopt(webkit_website_data_manager_new_ephemeral());
    }
    auto context = adopt(webkit_web_context_new_with_website_data_manager(data.get()));

    origin_.serve_in(context.get());

    g_signal_connect(context.get(), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                         static_cast<GtkApp*>(self)->watch_download(download);
                     }),
                     this);
    return context;
}

// WebKitWebDriver drives the window: its session gets the one view there is.
void GtkApp::allow_automation() {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(
        web_context_.get(), "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
            AppInfoPtr info(webkit_application_info_new());
            webkit_application_info_set_name(info.get(), "Ostrada");
            const auto v = version_numbers(static_cast<GtkApp*>(self)->parts_.context.identity.version);
            webkit_application_info_set_version(info.get(), v[0], v[1], v[2]);
            webkit_automation_session_set_application_info(session, info.get());
            g_signal_connect(session, "create-web-view",
                             G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) {
                                 return static_cast<GtkApp*>(s)->view_.get();
                             }),
                             self);
        }),
        this);
}

// The bridge's message handler and the page scripts, for the app's own pages only.
GObjectPtr<WebKitUserContentManager> GtkApp::make_content_manager(const WindowLook& look) {
    auto content = adopt(webkit_user_content_manager_new());
    const std::string signal =
        "script-message-with-reply-received::" + std::string(kMessageHandler);
    g_signal_connect(content.get(), signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                         static_cast<GtkApp*>(self)->on_message(value, reply);
                         return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content.get(), kMessageHandler.data(), nullptr);
    const std::string pattern = std::string(kAppOrigin) + "*";
    const char* allow[] = {pattern.c_str(), nullptr};
    std::vector<std::string> sources{
        window_look_script(look.background, look.theme ? &*look.theme : nullptr)};
    sources.insert(sources.end(), parts_.page_scripts.begin(), parts_.page_scripts.end());
    for (const auto& source : sources) {
        UserScriptPtr script(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
        webkit_user_content_manager_add_script(content.get(), script.get());
    }
    return content;
}

GObjectPtr<WebKitWebView> GtkApp::make_view(WebKitUserContentManager* content) {
    auto settings = adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    // The page is forms and tables: drawing it on the CPU keeps GPU drivers
    // and their compositing buffers out of the web process and away from
    // machines with GPU trouble. OSTRADA_COMPOSITING=1 turns compositing on,
    // for machines where it pays.
    const char* compositing = std::getenv("OSTRADA_COMPOSITING");
    webkit_settings_set_hardware_acceleration_policy(
        settings.get(), compositing && std::string_view(compositing) == "1"
                            ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                            : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return retain(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager", content,
        "settings", settings.get(), "is-controlled-by-automation",
        parts_.options.automation ? TRUE : FALSE, nullptr)));
}

void GtkApp::connect_view() {
    WebKitWebView* view = view_.get();
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                    WebKitPolicyDecisionType t, gpointer self) {
                         return static_cast<GtkApp*>(self)->on_decide_policy(d, t);
                     }),
                     this);
    // No second window: links meant for one are handled by the policy above.
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<GtkApp*>(self)->close();
                     }),
                     this);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                         if (e == WEBKIT_LOAD_COMMITTED) {
                             static_cast<GtkApp*>(self)->keys_passed_ = 0;
                             static_cast<GtkApp*>(self)->core_.page_committed();
                         }
                     }),
                     this);
    gtk_widget_add_events(GTK_WIDGET(view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                                GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(view, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) {
                         return static_cast<GtkApp*>(self)->on_button_press(e);
                     }),
                     this);
    g_signal_connect(view, "button-release-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) -> gboolean {
                         static_cast<GtkApp*>(self)->press_.reset();
                         return FALSE;
                     }),
                     this);
    // Runs before the view's own handler, which takes every press it is given.
    g_signal_connect(view, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
                         static_cast<GtkApp*>(self)->count_key(e);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(view, "motion-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventMotion* e, gpointer self) {
                         return static_cast<GtkApp*>(self)->on_motion(e);
                     }),
                     this);
}

GObjectPtr<GtkWidget> GtkApp::make_window() {
    const auto& w = parts_.context.window;
    // GTK keeps a toplevel itself; this reference is the app's own.
    auto window = retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* win = GTK_WINDOW(window.get());
    gtk_window_set_title(win, w.title.c_str());
    gtk_window_set_default_size(win, w.width, w.height);
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(win, w.decorations);
    gtk_window_set_resizable(win, w.resizable);
    gtk_window_set_deletable(win, w.closable);
    if (w.centred) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_role(win, w.label.c_str());
    if (const auto icon = load_window_icon()) gtk_window_set_icon(win, icon.get());
    return window;
}

void GtkApp::connect_window() {
    g_signal_connect(window_.get(), "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) {
                         static_cast<GtkApp*>(self)->state_ = e->new_window_state;
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_.get(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<GtkApp*>(self)->on_destroyed();
                     }),
                     this);
}

void GtkApp::on_destroyed() {
    core_.window_gone();
    press_.reset();
    view_.reset();
    window_.reset();
    gtk_main_quit();
}

int GtkApp::run() {
    gtk_main();
    ended_ = true;
    // Let the web engine's helper processes write out what the page stored.
    web_context_.reset();
    return 0;
}

// A download the page handed over: its destination is chosen here, and its end
// (written, or why not) goes to the page. The download owns what is watched.
void GtkApp::watch_download(WebKitDownload* download) {
    struct Watch {
        GtkApp* app;
        DownloadPath destination;
        std::optional<std::string> error;
    };
    auto* watch = new Watch{this, {}, std::nullopt};
    g_object_set_data_full(G_OBJECT(download), "ostrada-watch", watch,
                           [](gpointer w) { delete static_cast<Watch*>(w); });
    g_signal_connect(
        download, "decide-destination",
        G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer w) -> gboolean {
            auto* watch = static_cast<Watch*>(w);
            watch->destination = claim_download_path(download_folder(), suggested ? suggested : "");
            webkit_download_set_allow_overwrite(d, watch->destination.claimed);
            webkit_download_set_destination(d, file_uri(watch->destination.path.string()).c_str());
            return TRUE;
        }),
        watch);
    // "failed" comes before "finished", which every download ends with.
    g_signal_connect(download, "failed",
                     G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer w) {
                         static_cast<Watch*>(w)->error =
                             error && error->message ? error->message : "the download failed";
                     }),
                     watch);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer w) {
                         auto* watch = static_cast<Watch*>(w);
                         std::string path = path_of_file_uri(webkit_download_get_destination(d));
                         if (path.empty()) path = watch->destination.path.string();
                         // The engine says only that it gave up; the folder said why.
                         if (watch->error && !watch->destination.error.empty())
                             watch->error = watch->destination.error;
                         // The empty file that held the name is no download.
                         std::error_code ec;
                         if (watch->error && watch->destination.claimed &&
                             std::filesystem::file_size(watch->destination.path, ec) == 0 && !ec)
                             std::filesystem::remove(watch->destination.path, ec);
                         watch->app->core_.download_done({std::move(path), watch->error});
                     }),
                     watch);
}

void GtkApp::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto channel = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
    std::optional<std::string> text;
    if (jsc_value_is_string(value)) {
        if (GCharPtr s{jsc_value_to_string(value)}) text = std::string(s.get());
    }
    core_.page_message(text, std::move(channel));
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
    // The window shows the app's own pages only: a blank or generated page
    // would leave the operator a window without its title bar to close.
    if (!new_window && u.starts_with(kAppOrigin)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Files the page generates itself, handed over as downloads (the save
    // dialog decides where they go); a data: address is refused like any other.
    if (!new_window && u.starts_with(std::string("blob:") + kAppOrigin)) {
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
    const int w = gtk_widget_get_allocated_width(GTK_WIDGET(view_.get()));
    const int h = gtk_widget_get_allocated_height(GTK_WIDGET(view_.get()));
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

void GtkApp::count_key(const GdkEventKey* event) {
    // A press the page left unhandled comes back through the window to the
    // view once more; it is the same press (same time, same key), counted once.
    const KeyStamp stamp{event->time, event->hardware_keycode};
    for (const auto& seen : recent_keys_)
        if (seen == stamp) return;
    recent_keys_[recent_next_++ % recent_keys_.size()] = stamp;
    ++keys_passed_;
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
    press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    return FALSE;
}

gboolean GtkApp::on_motion(GdkEventMotion* event) {
    static constexpr const char* kCursors[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                               "e-resize",  "sw-resize", "s-resize",  "se-resize"};
    const auto edge = edge_at(event->x, event->y);
    if (edge) {
        GObjectPtr<GdkCursor> cursor(
            gdk_cursor_new_from_name(gdk_window_get_display(event->window), kCursors[*edge]));
        gdk_window_set_cursor(event->window, cursor.get());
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
    if (!window_ || !press_) return;
    const auto& b = press_->button;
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
    const GCharPtr owned(name);
    const bool dark_name = name && g_str_has_suffix(name, "-dark");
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
    webkit_web_view_evaluate_javascript(
        view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, &error));
            GErrorPtr owned_error(error);
            (*fn)();
        },
        new std::function<void()>(std::move(done)));
}

void GtkApp::set_background(const std::string& colour) {
    GdkRGBA rgba{};
    if (!gdk_rgba_parse(&rgba, colour.c_str())) return;
    if (view_) webkit_web_view_set_background_color(view_.get(), &rgba);
    if (!window_) return;
    if (!window_style_) {
        window_style_ = adopt(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(window_.get()),
                                       GTK_STYLE_PROVIDER(window_style_.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    const std::string css = "window { background-color: " + colour + "; }";
    gtk_css_provider_load_from_data(window_style_.get(), css.c_str(), -1, nullptr);
}

Result<std::unique_ptr<ShellApp>, std::string> create_platform_app(ShellParts parts) {
    // Before GTK lays out any text, so that its dialogs find the page's faces.
    if (auto fonts = provide_embedded_fonts(embedded_fonts_folder()); !fonts)
        g_warning("the embedded faces are not available to dialogs: %s", fonts.error().c_str());
    // The window's class (WM_CLASS, the Wayland app id) is the program name: the
    // identifier that names the installed desktop entry, so the desktop groups
    // the window under that entry and shows its icon. The application name,
    // the title GTK gives a dialog that has none of its own, stays the
    // package name, as the executable's name made it before.
    g_set_prgname(parts.context.identity.identifier.c_str());
    g_set_application_name(parts.context.identity.package_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail(std::string("cannot open the display"));
    auto app = std::make_unique<GtkApp>(std::move(parts));
    auto built = app->build();
    if (!built) return fail(std::move(built).error());
    return std::unique_ptr<ShellApp>(std::move(app));
}

}  // namespace ostrada
