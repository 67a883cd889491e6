/*
 * Decides which commands and notifications a page may use, from the window it is in and its
 * address. Capabilities are checked and appended to a table under a lock; each query then picks
 * those that cover the window and page and looks through their permissions. A command needs an
 * allow from at least one matching capability and a deny from none. Permission names are derived
 * from command names, so the command table also settles which names are valid.
 */
#include "core/capabilities.hpp"

#include <algorithm>
#include <iostream>

#include "core/commands.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace orv {
namespace {

// Command names use underscores and permissions use hyphens: "open_external" with the prefix
// "allow-" becomes "allow-open-external".
std::string permission(std::string_view prefix, std::string_view command) {
  std::string out(prefix);
  for (char c : command) out += c == '_' ? '-' : c;
  return out;
}

// Permission sets a capability may name instead of single permissions.
// "core:default": the shell's own basic services; it grants none of the application's
// commands. "notification:default": sending native notifications.
std::vector<std::string_view> expand(std::string_view entry) {
  // A name that isn't a set stands for itself. The returned view points into the caller's text, so
  // it must not outlive that entry.
  if (entry == "notification:default") return {NOTIFY_PERMISSION};
  if (entry == "core:default") return {};
  return {entry};
}

}  // namespace

bool is_known_permission(std::string_view entry) {
  if (entry == "core:default" || entry == "notification:default") return true;
  // Besides the two sets, a name is known only if it is the allow or deny form of a command in the
  // table, so a new command needs no change here.
  return std::any_of(command_table().begin(), command_table().end(), [&](const CommandSpec& spec) {
    return entry == allow_permission(spec.name) || entry == deny_permission(spec.name);
  });
}

std::string allow_permission(std::string_view command) {
  return permission("allow-", command);
}
std::string deny_permission(std::string_view command) {
  return permission("deny-", command);
}

CapabilityTable::CapabilityTable(platform::LocalOrigin local_origin)
    : local_origin_(std::move(local_origin)) {}

Status CapabilityTable::add(Capability capability) {
  // Everything is checked before the lock is taken and the entry stored, so a refused capability
  // leaves the table unchanged.
  if (capability.windows.empty()) {
    return make_error("capability " + capability.identifier + " não lista janela alguma");
  }
  for (const auto& pattern : capability.remote) {
    if (!url::is_valid_url_pattern(pattern)) {
      return make_error("padrão de URL inválido: " + pattern);
    }
  }
  std::lock_guard lock(mutex_);
  capabilities_.push_back(std::move(capability));
  return Status::success();
}

bool CapabilityTable::is_local_page(const url::Url& page) const {
  return page.scheme() == local_origin_.scheme && page.hostname() == local_origin_.host;
}

// The caller must hold mutex_ for as long as it uses the result: the pointers lead into
// capabilities_, and an add may move its elements. An address that can't be parsed matches
// nothing, so every query on it is refused.
std::vector<const Capability*> CapabilityTable::matching_locked(const std::string& window,
                                                                const std::string& page_url) const {
  std::vector<const Capability*> out;
  auto page = url::parse(page_url);
  if (!page) return out;
  bool local = is_local_page(*page);
  for (const auto& capability : capabilities_) {
    if (std::find(capability.windows.begin(), capability.windows.end(), window) ==
        capability.windows.end()) {
      continue;
    }
    // A local page is judged by the local flag alone and a remote page by the patterns alone. An
    // empty remote list therefore admits no remote page.
    bool admitted = local ? capability.local
                          : std::any_of(capability.remote.begin(), capability.remote.end(),
                                        [&](const std::string& pattern) {
                                          return url::url_pattern_matches(pattern, *page);
                                        });
    if (admitted) out.push_back(&capability);
  }
  return out;
}

bool CapabilityTable::grants(const Capability& capability, std::string_view permission) const {
  for (const auto& entry : capability.permissions) {
    for (auto granted : expand(entry)) {
      if (granted == permission) return true;
    }
  }
  return false;
}

bool CapabilityTable::allows_command(const std::string& window, const std::string& page_url,
                                     std::string_view command) const {
  std::string allow = allow_permission(command);
  std::string deny = deny_permission(command);
  std::lock_guard lock(mutex_);
  bool allowed = false;
  // A deny ends the search at once, but an allow can't, because a later capability may still deny.
  // If one grants "allow-open-external" and another "deny-open-external", the answer is no in
  // either order.
  for (const Capability* capability : matching_locked(window, page_url)) {
    if (grants(*capability, deny)) return false;
    allowed = allowed || grants(*capability, allow);
  }
  return allowed;
}

bool CapabilityTable::allows_notification(const std::string& window,
                                          const std::string& page_url) const {
  std::lock_guard lock(mutex_);
  for (const Capability* capability : matching_locked(window, page_url)) {
    // Notifications have no deny form here, so the first capability that grants them settles it.
    if (grants(*capability, NOTIFY_PERMISSION)) return true;
  }
  return false;
}

// Adds one capability for the main window and a narrower one for the island, both limited to the
// panel's URL pattern for remote pages. The window names must equal the labels in MAIN_WINDOW and
// ISLAND_WINDOW, or the lookup finds no match.
void grant_remote_capabilities(CapabilityTable& table, const url::Url& panel) {
  Capability panel_pages{
      "painel-remoto",
      {"main"},
      true,
      {url::remote_url_pattern(panel)},
      {"notification:default", "allow-remember-notification", "allow-open-external",
       "allow-start-browser-login", "allow-open-settings", "allow-show-app-menu",
       "allow-notch-session-request", "allow-notch-set-session", "allow-notch-logout",
       "allow-server-switch-ready"}};
  // A refusal is only printed: the island's capability is still tried and the caller isn't told,
  // so the pages would simply lack these permissions.
  if (auto added = table.add(std::move(panel_pages)); !added) {
    std::cerr << "capability remota: " << added.error() << '\n';
  }
  Capability island_pages{"ilha-remota",
                          {"ilha"},
                          true,
                          {url::remote_url_pattern(panel)},
                          {"allow-island-expand", "allow-island-open", "allow-open-settings"}};
  if (auto added = table.add(std::move(island_pages)); !added) {
    std::cerr << "capability da ilha: " << added.error() << '\n';
  }
}

}  // namespace orv
