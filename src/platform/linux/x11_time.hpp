#pragma once

// Xlib's headers define macros (Status, None, FocusIn, ...) that clash with ordinary names, so
// the one X11 call the windows need lives behind this small seam.

#include <gdk/gdk.h>

namespace orv::platform::linux_backend {

// The X server's current time for a window on an X11 display; GDK_CURRENT_TIME elsewhere or
// for a window that is not realised yet.
guint32 server_time(GdkWindow* window);

}  // namespace orv::platform::linux_backend
