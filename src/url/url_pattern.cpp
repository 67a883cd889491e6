#include "url/url_pattern.hpp"

#include <optional>

namespace orv::url {
namespace {

constexpr std::string_view ANY_PATH = "/*";

// The URL a valid pattern stands for: its origin with the path "/".
std::optional<Url> pattern_root(std::string_view pattern) {
  if (!pattern.ends_with(ANY_PATH)) return std::nullopt;
  const std::string_view root_text = pattern.substr(0, pattern.size() - 1);
  auto root = parse(root_text);
  // Only the canonical spelling is a pattern, so nothing the parser would tidy up (case,
  // user information, default ports, stray characters) can slip through.
  if (!root || root->href() != root_text || root->origin().is_opaque() ||
      root->origin().serialize() + std::string(ANY_PATH) != pattern) {
    return std::nullopt;
  }
  return root;
}

}  // namespace

std::string remote_url_pattern(const Url& url) {
  const Origin origin = url.origin();
  if (origin.is_opaque()) return std::string();
  return origin.serialize() + std::string(ANY_PATH);
}

bool is_valid_url_pattern(std::string_view pattern) {
  return pattern_root(pattern).has_value();
}

bool url_pattern_matches(std::string_view pattern, const Url& url) {
  auto root = pattern_root(pattern);
  if (!root) return false;
  // The page's own scheme, host and port, not its origin: a blob: or other wrapped URL is
  // not a page of the pattern's origin.
  return url.scheme() == root->scheme() && url.host_value() == root->host_value() &&
         url.port_number() == root->port_number();
}

}  // namespace orv::url
