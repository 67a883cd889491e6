#pragma once

// The scripts the main window runs in its pages (src/core/page_scripts, embedded at build time), in the
// order they are installed: the desktop bridge and the link script in the top frame, the
// frame-link script in every frame.

#include <vector>

#include "platform/window_shell.hpp"

namespace orv {

std::vector<platform::InitScript> main_window_scripts(const platform::LocalOrigin& local_origin);

}  // namespace orv
