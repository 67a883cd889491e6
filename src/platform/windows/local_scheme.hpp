#pragma once

// The application's embedded pages under a URI scheme of their own, the same scheme and host
// as on Linux, so their origin and every origin check of the core are the same. The runtime
// learns of the scheme when the environment is created (webview2/environment.hpp); each web
// view then asks for the scheme's requests and has them answered here: the embedded bytes, or
// "not found" for unknown paths and other hosts.

#include <string>

#include "platform/windows/webview2/com_ptr.hpp"
#include "platform/windows/webview2/webview2_api.hpp"

namespace orv::platform::windows_backend {

inline constexpr const char* LOCAL_SCHEME = "orvvesk-app";
inline constexpr const char* LOCAL_HOST = "app.orvvesk.invalid";

// The filter a web view registers for the local pages' requests.
std::wstring local_request_filter();

// Answers one request of the filter.
void serve_local_request(webview2::ICoreWebView2Environment& environment,
                         webview2::ICoreWebView2WebResourceRequestedEventArgs& args);

}  // namespace orv::platform::windows_backend
