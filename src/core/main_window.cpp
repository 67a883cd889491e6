/*
 * Builds the main window and decides what it shows and what its page may do. Panel paths are
 * resolved against the stored server address, in the member or the admin area, and the result is
 * navigated to or handed to the island. The handlers given to the window judge navigations, new
 * windows and permissions; each finished load updates the stored area flag, which the next start
 * page is built from.
 */
#include "core/main_window.hpp"

#include "core/island/island.hpp"
#include "core/app.hpp"
#include "core/downloads.hpp"
#include "core/external_open.hpp"
#include "core/navigation_rules.hpp"
#include "core/page_scripts.hpp"
#include "core/server_address.hpp"
#include "core/unasked_opens.hpp"
#include "url/url.hpp"

namespace orv {
namespace {

// Empty when there is no window, when it reports no address or when that address does not parse;
// callers treat all three as an unknown page.
std::optional<url::Url> main_window_page(App& app) {
  platform::Window* window = app.main_window();
  if (!window) return std::nullopt;
  auto current = window->current_url();
  if (!current) return std::nullopt;
  return url::parse(*current);
}

// The area panel paths open in: the page shown says it when it can, the stored flag
// otherwise.
bool in_member_area(App& app, const url::Url& panel) {
  // The live page comes first because the stored flag changes only when a load finishes. A page
  // that belongs to neither area, such as the setup page, falls through to the flag.
  if (auto page = main_window_page(app)) {
    switch (panel_area(panel, *page)) {
      case PanelArea::Member:
        return true;
      case PanelArea::Admin:
        return false;
      case PanelArea::Undetermined:
        break;
    }
  }
  return app.state.settings.stored_member_area();
}

// The path "/ilha" stays as it is for a member and becomes ADMIN_PREFIX followed by "/ilha"
// otherwise. Starting with a slash, it replaces the whole path of the panel address instead of
// being appended to it.
std::optional<std::string> resolve_panel_path(const url::Url& panel, bool member,
                                              std::string_view path) {
  std::string target = member ? std::string(path) : std::string(ADMIN_PREFIX) + std::string(path);
  auto resolved = url::parse(target, &panel);
  if (!resolved) return std::nullopt;
  return std::string(resolved->href());
}

}  // namespace

std::string start_page_url(App& app) {
  auto panel = app.state.settings.current_server();
  if (!panel) return SETUP_PAGE;
  // The window does not exist yet: only the stored flag can tell the area.
  auto url = resolve_panel_path(*panel, app.state.settings.stored_member_area(), "/");
  return url ? *url : SETUP_PAGE;
}

std::optional<std::string> panel_path_url(App& app, std::string_view path) {
  auto panel = app.state.settings.current_server();
  if (!panel) return std::nullopt;
  return resolve_panel_path(*panel, in_member_area(app, *panel), path);
}

// The window is shown at the end in every case. Without a server it goes to the setup page; when
// the path does not resolve, it keeps its present page.
void open_panel_path(App& app, std::string_view path) {
  app.state.notification_target.forget();
  if (!app.state.settings.current_server()) {
    open_setup_page(app);
  } else if (app.main_window()) {
    if (auto target = panel_path_url(app, path)) navigate_main_window(app, *target);
  }
  show_main_window(app);
}

void open_setup_page(App& app) {
  if (!app.main_window()) return;
  navigate_main_window(app, app.services.shell.local_origin().url(std::string("/") + SETUP_PAGE));
}

void navigate_main_window(App& app, const std::string& url) {
  if (platform::Window* window = app.main_window()) (void)window->navigate(url);
}

bool main_navigation_rule(App& app, const platform::NavigationRequest& request) {
  auto target = url::parse(request.url);
  // An address that does not parse keeps this verdict, so it is never loaded in the window.
  NavigationVerdict verdict = NavigationVerdict::OpenOutside;
  if (target) {
    verdict = main_navigation_verdict(*target, app.services.shell.local_origin(),
                                      app.state.settings.current_server(), main_window_page(app));
  }
  if (verdict == NavigationVerdict::Allow) return true;
  open_refused_navigation(app, request);
  return false;
}

void main_new_window_rule(App& app, const std::string& url) {
  (void)open_external_url(app.services.opener, url);
}

platform::PermissionAnswer main_permission_rule(App& app, platform::PermissionKind kind) {
  if (kind != platform::PermissionKind::Microphone) return platform::PermissionAnswer::Default;
  auto panel = app.state.settings.current_server();
  auto page = main_window_page(app);
  // A panel reached over plain http gets the default answer, even when the page is its own.
  if (panel && page && page->scheme() == "https" && same_panel_server(*panel, *page)) {
    return platform::PermissionAnswer::Allow;
  }
  return platform::PermissionAnswer::Default;
}

void main_page_load_hook(App& app, platform::LoadEvent event, const std::string& url) {
  if (event != platform::LoadEvent::Finished) return;
  // Runs before the early returns below, so an island waiting for the first page is released even
  // when that page is not the panel's.
  first_page_loaded(app);
  auto panel = app.state.settings.current_server();
  if (!panel) return;
  auto page = url::parse(url);
  if (!page) return;
  PanelArea area = panel_area(*panel, *page);
  if (area == PanelArea::Undetermined) return;
  const bool member = area == PanelArea::Member;
  // The update answers false when the flag already holds this value, and true only after changing
  // it.
  app.state.settings.write([member](settings::Settings& settings) {
    if (settings.member_area == member) return false;
    settings.member_area = member;
    return true;
  });
}

Status create_main_window(App& app) {
  platform::WindowOptions options;
  options.label = MAIN_WINDOW;
  options.title = "Orv Vesk";
  options.inner_size = {1180, 800};
  options.min_inner_size = platform::Size{380, 560};
  options.url = start_page_url(app);
  options.visible = true;
  options.init_scripts = main_window_scripts(app.services.shell.local_origin());
  options.handlers.navigation = [&app](const platform::NavigationRequest& request) {
    return main_navigation_rule(app, request);
  };
  options.handlers.new_window = [&app](const std::string& url) { main_new_window_rule(app, url); };
  options.handlers.permission = [&app](platform::PermissionKind kind) {
    return main_permission_rule(app, kind);
  };
  options.handlers.page_load = [&app](platform::LoadEvent event, const std::string& url) {
    main_page_load_hook(app, event, url);
  };
  // Handlers must be in place before the options are moved into the new window. They hold the App
  // by reference, so it has to outlive them.
  install_download_handlers(app, options.handlers);
  auto window = app.services.shell.create_window(std::move(options));
  if (!window) return make_error(window.error());
  return Status::success();
}

}  // namespace orv
