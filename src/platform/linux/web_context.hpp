#pragma once

// The one web context every window shares: website data kept across runs (cookies, local
// storage, caches) under the XDG data and cache folders, and the local-page scheme.

#include <webkit2/webkit2.h>

#include <filesystem>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/window_shell.hpp"

namespace orv::platform::linux_backend {

struct WebDataFolders {
  std::filesystem::path data;   // $XDG_DATA_HOME/<app id>
  std::filesystem::path cache;  // $XDG_CACHE_HOME/<app id>
};

WebDataFolders default_web_data_folders();

GObjectPtr<WebKitWebContext> create_web_context(const WebDataFolders& folders,
                                                const LocalOrigin& local_origin);

}  // namespace orv::platform::linux_backend
