#include "platform/linux/x11_time.hpp"

#include <gdk/gdkx.h>

namespace orv::platform::linux_backend {

guint32 server_time(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(window);
}

}  // namespace orv::platform::linux_backend
