#pragma once
// Owning holders for the GLib, GTK and WebKit objects the window keeps, so
// that every reference taken is given back once, on every path.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace ostrada {

template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

template <class T>
using GObjectPtr = Owned<T, g_object_unref>;
using GErrorPtr = Owned<GError, g_error_free>;
using GCharPtr = Owned<char, g_free>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GUriPtr = Owned<GUri, g_uri_unref>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;
using GdkEventPtr = Owned<GdkEvent, gdk_event_free>;
using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;
using ScriptReplyPtr = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using AppInfoPtr = Owned<WebKitApplicationInfo, webkit_application_info_unref>;

// Takes over a reference the caller was given.
template <class T>
GObjectPtr<T> adopt(T* p) {
    return GObjectPtr<T>(p);
}
// Takes a reference of its own; a floating one (a new widget) is sunk.
template <class T>
GObjectPtr<T> retain(T* p) {
    return GObjectPtr<T>(p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr);
}

}  // namespace ostrada
