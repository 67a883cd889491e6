#include "core/navigation_rules.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/server_address.hpp"
#include "url/form_urlencoded.hpp"

namespace orv {
namespace {

bool has_query_pair(const url::Url& target, std::string_view name, std::string_view value) {
  auto query = target.query();
  if (!query) return false;
  auto pairs = url::parse_form_urlencoded(*query);
  return std::any_of(pairs.begin(), pairs.end(),
                     [&](const auto& pair) { return pair.first == name && pair.second == value; });
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool is_embed_url(const url::Url& target) {
  if (target.scheme() != "https") return false;
  static constexpr std::array<std::string_view, 5> VIDEO_HOSTS = {
      "youtube.com", "www.youtube.com", "m.youtube.com", "youtube-nocookie.com",
      "www.youtube-nocookie.com"};
  static constexpr std::array<std::string_view, 2> SEARCH_HOSTS = {"google.com", "www.google.com"};
  const std::string host = lower_ascii(target.hostname());
  const std::string_view path = target.pathname();
  const bool embed_output = has_query_pair(target, "output", "embed");
  if (std::find(VIDEO_HOSTS.begin(), VIDEO_HOSTS.end(), host) != VIDEO_HOSTS.end()) {
    return path.starts_with("/embed/");
  }
  if (std::find(SEARCH_HOSTS.begin(), SEARCH_HOSTS.end(), host) != SEARCH_HOSTS.end()) {
    return path.starts_with("/maps/embed") || (path.starts_with("/maps") && embed_output);
  }
  if (host == "maps.google.com") return embed_output || path.starts_with("/maps/embed");
  return false;
}

bool is_download_link(const url::Url& target) {
  return has_query_pair(target, "dl", "1");
}

NavigationVerdict main_navigation_verdict(const url::Url& target,
                                          const platform::LocalOrigin& local_origin,
                                          const std::optional<url::Url>& panel,
                                          const std::optional<url::Url>& current_page) {
  // The local pages are served under their own scheme only: their host name reached over
  // http or https is some other server answering for it.
  if (target.scheme() == local_origin.scheme) return NavigationVerdict::Allow;
  if (target.scheme() == "about") return NavigationVerdict::Allow;
  if (panel && same_panel_server(*panel, target)) {
    return is_download_link(target) ? NavigationVerdict::OpenOutside : NavigationVerdict::Allow;
  }
  if (is_embed_url(target) && panel && current_page && same_panel_server(*panel, *current_page)) {
    return NavigationVerdict::Allow;
  }
  return NavigationVerdict::OpenOutside;
}

}  // namespace orv
