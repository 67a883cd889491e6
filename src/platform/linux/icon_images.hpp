#pragma once

// The application icon's PNG images as pixel buffers, and in the form a StatusNotifierItem
// host reads.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <vector>

#include "platform/icon.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "support/result.hpp"

namespace orv::platform::linux_backend {

// Every image decoded; fails when there is none or one cannot be read.
Result<std::vector<GObjectPtr<GdkPixbuf>>> decode_icon(const Icon& icon);

// The images as the D-Bus type a(iiay): width, height and ARGB32 pixels in network byte
// order. A floating reference.
GVariant* icon_pixmaps(const std::vector<GObjectPtr<GdkPixbuf>>& images);

}  // namespace orv::platform::linux_backend
