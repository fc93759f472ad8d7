#pragma once
// The window's icon, embedded from icons/128x128.png at build time.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/gtk_ptr.h"

namespace ostrada {

// Nothing when the embedded bytes cannot be read.
GObjectPtr<GdkPixbuf> load_window_icon();

}  // namespace ostrada
