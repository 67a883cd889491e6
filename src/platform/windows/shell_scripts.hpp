#pragma once

// The shell's own scripts, embedded at build time by orv_embed_files: the page-facing API the
// Linux shell uses too, and the Windows relay (js/).

#include "platform/portable/embedded.hpp"

namespace orv::embedded {

// "shell_api.js" (src/platform/linux/js).
const Bundle& shared_shell_scripts();
// "bridge_relay.js" (src/platform/windows/js).
const Bundle& windows_shell_scripts();

}  // namespace orv::embedded
