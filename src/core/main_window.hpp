#pragma once

// The main window: how it is built, which page it opens, what may load inside it, and the
// operations that send the user to a screen of the panel.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "platform/window_shell.hpp"

namespace orv {

class App;

inline constexpr const char* SETUP_PAGE = "index.html";

// The first page: the setup page without a usable panel address, otherwise the panel's
// management ("/admin/") or member ("/") start page as the stored area flag says.
std::string start_page_url(App& app);

// Builds the window "main" with its page, scripts and guards. Fails start-up on error.
Status create_main_window(App& app);

// Shows a panel screen ("/chat", "/chat?voz=1", "/") in the area the user works in, or the
// setup page without a panel, and brings the main window to the front in every case.
void open_panel_path(App& app, std::string_view path);

// The URL `open_panel_path` would open for `path`; empty without a panel or when the path
// does not resolve.
std::optional<std::string> panel_path_url(App& app, std::string_view path);

void open_setup_page(App& app);
void navigate_main_window(App& app, const std::string& url);

// The web view's guards and hooks for the main window.
bool main_navigation_rule(App& app, const platform::NavigationRequest& request);
void main_new_window_rule(App& app, const std::string& url);
platform::PermissionAnswer main_permission_rule(App& app, platform::PermissionKind kind);
void main_page_load_hook(App& app, platform::LoadEvent event, const std::string& url);

}  // namespace orv
