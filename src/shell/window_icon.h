#pragma once
// The window's icon, embedded from icons/128x128.png at build time.
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace ostrada {

// A new reference, or null when the embedded bytes cannot be read.
GdkPixbuf* load_window_icon();

}  // namespace ostrada
