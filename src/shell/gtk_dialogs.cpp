// The native dialogs of the window shell (file choosers, the message box) and
// what it hands to the desktop (opening a link, showing a file in its folder).
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "shell/bridge.h"
#include "shell/gtk_app.h"
#include "shell/gtk_ptr.h"

namespace ostrada {

namespace {

// Each FileFilter becomes one GTK filter, and each of its extensions becomes one glob pattern.
// Letters become case pairs and glob specials are escaped: "Png" gives "*.[pP][nN][gG]", and "a*b"
// gives "*.[aA]\*[bB]". An empty extension list adds a filter with no pattern.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();  // the chooser takes it over
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            // A lone "*" matches every name, without the "*." prefix.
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

// The error_code keeps a missing or unreadable path from throwing; is_directory then just reports
// false.
void place(GtkFileChooser* chooser, const std::string& default_path, bool saving) {
    if (default_path.empty()) return;
    std::error_code ec;
    const std::filesystem::path p(default_path);
    if (std::filesystem::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
        return;
    }
    // For "/tmp/report.pdf" when saving, the folder becomes /tmp and the name report.pdf. The name
    // is still filled in when the parent does not exist. When opening, only an absolute path is
    // preselected.
    if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    if (saving)
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    else if (p.is_absolute())
        gtk_file_chooser_set_filename(chooser, p.c_str());
}

// Shows a file dialog; it keeps itself alive until it answers, then lets go.
template <class Done>
void run_chooser(GtkFileChooserNative* dialog, Done done) {
    using Handler = std::function<void(GtkFileChooserNative*, gint)>;
    // The handler lives on the heap until the signal's closure is destroyed, and then the destroy
    // notify deletes it. Any response other than ACCEPT, such as cancel or closing the dialog, is
    // passed on as a refusal.
    auto* handler =
        new Handler([done = std::move(done)](GtkFileChooserNative* d, gint response) mutable {
            done(GTK_FILE_CHOOSER(d), response == GTK_RESPONSE_ACCEPT);
        });
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkFileChooserNative* d, gint response, gpointer data) {
            (*static_cast<Handler*>(data))(d, response);
            // This drops the reference returned by gtk_file_chooser_native_new, so the dialog
            // stays alive exactly until it has answered.
            g_object_unref(d);
        }),
        handler, [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); },
        GConnectFlags(0));
    // Modal over window(), the transient parent given when the dialog was created.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void GtkApp::open_file_dialog(const FileDialogOptions& o,
                              std::function<void(std::vector<std::string>)> done) {
    const auto action =
        o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // An empty title becomes nullptr, so GTK uses its own default title.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        o.title.empty() ? nullptr : o.title.c_str(), window(), action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, o.multiple);
    add_filters(chooser, o.filters);
    place(chooser, o.default_path, false);
    run_chooser(dialog, [done = std::move(done)](GtkFileChooser* c, bool accepted) {
        std::vector<std::string> paths;
        if (accepted) {
            // The list and every string in it are newly allocated. They are copied into paths and
            // then freed together; a cancelled dialog yields an empty vector.
            GSList* files = gtk_file_chooser_get_filenames(c);
            for (GSList* f = files; f; f = f->next) paths.emplace_back(static_cast<char*>(f->data));
            g_slist_free_full(files, g_free);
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
    // GTK asks before replacing an existing file, so an accepted answer already covers
    // overwriting.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, o.filters);
    place(chooser, o.default_path, true);
    run_chooser(dialog, [done = std::move(done)](GtkFileChooser* c, bool accepted) {
        std::optional<std::string> path;
        if (accepted) {
            // GTK returns null for a chosen location that has no local path, and then the result
            // stays empty, as it does on cancel.
            if (GCharPtr name{gtk_file_chooser_get_filename(c)}) path = name.get();
        }
        done(std::move(path));
    });
}

void GtkApp::message_dialog(const MessageOptions& o, std::function<void(bool)> done) {
    // Error and warning follow the kind; any other kind becomes info with a single OK button and a
    // question otherwise. For example, a non-error kind with yes_no gives GTK_MESSAGE_QUESTION
    // with Yes and No buttons.
    const GtkMessageType type = o.kind == MessageKind::error      ? GTK_MESSAGE_ERROR
                                : o.kind == MessageKind::warning  ? GTK_MESSAGE_WARNING
                                : o.buttons == MessageButtons::ok ? GTK_MESSAGE_INFO
                                                                  : GTK_MESSAGE_QUESTION;
    const GtkButtonsType buttons = o.buttons == MessageButtons::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                                   : o.buttons == MessageButtons::yes_no  ? GTK_BUTTONS_YES_NO
                                                                          : GTK_BUTTONS_OK;
    // A toplevel that GTK keeps until it is destroyed after the answer.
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
    // Showing does not block: the answer arrives later through the response handler, which then
    // destroys the dialog.
    gtk_widget_show(dialog);
}

Status<std::string> GtkApp::open_uri(const std::string& uri) {
    GError* error = nullptr;
    // The desktop's default handler for the URI's scheme opens it. On failure, the GError's
    // message becomes the failure text.
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return Unit{};
    GErrorPtr e(error);
    return fail(std::string(e ? e->message : "the system could not open it"));
}

Status<std::string> GtkApp::reveal_in_folder(const std::string& path) {
    // The desktop's file manager shows the item selected; without one, the
    // folder that holds it is opened.
    GError* error = nullptr;
    if (GObjectPtr<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)}) {
        const std::string uri = file_uri(path);
        const char* uris[] = {uri.c_str(), nullptr};
        // ShowItems receives the URI that file_uri gives, and the call waits at most 2000 ms. Its
        // error is not collected, so any failure of the call just falls through to opening the
        // folder.
        GVariantPtr result(g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
        if (result) return Unit{};
    } else {
        // Only frees the connection error; the folder fallback below still runs.
        GErrorPtr owned(error);
    }
    // For "/tmp/a/b.txt", this opens "/tmp/a" through open_uri, and any failure comes back from
    // there.
    return open_uri(file_uri(std::filesystem::path(path).parent_path().string()));
}

}  // namespace ostrada
