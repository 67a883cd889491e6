#pragma once

// The local-page origin: the application's embedded pages ("index.html", "config.html",
// "icon.png") served under a URI scheme of our own.

#include <webkit2/webkit2.h>

#include "platform/window_shell.hpp"

namespace orv::platform::linux_backend {

inline constexpr const char* LOCAL_SCHEME = "orvvesk-app";
// A reserved top-level domain: the host can never be a real server.
inline constexpr const char* LOCAL_HOST = "app.orvvesk.invalid";

// Serves the embedded ui assets at `origin` in every web view of `context`: a known path
// answers its bytes with their MIME type, anything else (another host, an unknown path) a
// not-found error.
void register_local_scheme(WebKitWebContext* context, const LocalOrigin& origin);

}  // namespace orv::platform::linux_backend
