#include "shell/window_icon.h"

#include "shell/window_icon_data.h"

namespace ostrada {

GObjectPtr<GdkPixbuf> load_window_icon() {
    auto loader = adopt(gdk_pixbuf_loader_new());
    const bool read =
        gdk_pixbuf_loader_write(loader.get(), kWindowIconPng, sizeof kWindowIconPng, nullptr);
    // Closed either way; only a loader that read everything has a picture.
    if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || !read) return nullptr;
    GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return GObjectPtr<GdkPixbuf>(icon ? GDK_PIXBUF(g_object_ref(icon)) : nullptr);
}

}  // namespace ostrada
