#pragma once

// Who may call what: capabilities name windows, the pages they admit (the application's
// local pages, remote URL patterns) and the permissions they grant.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "platform/window_shell.hpp"

namespace orv {

namespace url {
class Url;
}

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = false;               // admits the application's local pages
  std::vector<std::string> remote;  // URL patterns: an origin followed by "/*"
  std::vector<std::string> permissions;
};

// "allow-" or "deny-" followed by the command name with hyphens for underscores.
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// The permission that lets a page send a native notification through the shell.
inline constexpr const char* NOTIFY_PERMISSION = "allow-notify";

// Whether a capability may name `entry`: the "allow-"/"deny-" permission of a command, or one
// of the permission sets ("core:default", "notification:default"). A name outside these is a
// mistake in the configuration, which would otherwise silently grant nothing.
bool is_known_permission(std::string_view entry);

// The capabilities in force. Grants are only ever added while the program runs.
class CapabilityTable {
 public:
  explicit CapabilityTable(platform::LocalOrigin local_origin);

  // Fails when a remote pattern is not an origin followed by "/*" or the capability names
  // no window.
  Status add(Capability capability);

  // Whether a page in the window may use `permission_suffix` (a command name, or the
  // notification permission): some capability that lists the window and admits the page
  // grants "allow-…", and none of them grants "deny-…".
  bool allows_command(const std::string& window, const std::string& page_url,
                      std::string_view command) const;
  bool allows_notification(const std::string& window, const std::string& page_url) const;

  bool is_local_page(const url::Url& page) const;

 private:
  std::vector<const Capability*> matching_locked(const std::string& window,
                                                 const std::string& page_url) const;
  bool grants(const Capability& capability, std::string_view permission) const;

  platform::LocalOrigin local_origin_;
  mutable std::mutex mutex_;
  std::vector<Capability> capabilities_;
};

// The two capabilities the panel's pages get for a panel address: "painel-remoto" in the
// main window and "ilha-remota" in the island. Failures go to standard error only.
void grant_remote_capabilities(CapabilityTable& table, const url::Url& panel);

}  // namespace orv
