#pragma once

// The application's own icon, packed into the program: the icon of every window and of the
// tray.

#include "platform/portable/embedded.hpp"
#include "platform/icon.hpp"
#include "support/result.hpp"

namespace orv {

inline constexpr const char* DEFAULT_ICON_FAILED = "ícone padrão";

// The icon's images from `bundle`, the standard size (32 by 32) first. Fails with
// DEFAULT_ICON_FAILED when one is missing.
Result<platform::Icon> default_window_icon(const embedded::Bundle& bundle = embedded::icons());

class App;

// Makes the icon every window's. Fails start-up with DEFAULT_ICON_FAILED when it cannot be read.
Status install_default_icon(App& app);

}  // namespace orv
