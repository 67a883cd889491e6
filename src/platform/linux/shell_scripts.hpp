#pragma once

// The shell's own scripts (js/), embedded at build time by orv_embed_files.

#include "platform/portable/embedded.hpp"

namespace orv::embedded {

// "shell_api.js" (page world), "bridge_relay.js" (isolated world), "frame_query.js" (the body
// of the function that tells a frame's load from a top-level one).
const Bundle& shell_scripts();

}  // namespace orv::embedded
