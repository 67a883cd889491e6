#include "core/server_address.hpp"

#include <algorithm>
#include <string>

#include "core/text.hpp"

namespace orv {
namespace {

bool is_local_ipv4(uint32_t address) {
  const uint32_t a = address >> 24;
  const uint32_t b = (address >> 16) & 0xFF;
  return a == 10 || a == 127 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
         (a == 100 && b >= 64 && b <= 127);
}

bool is_local_ipv6(const url::Ipv6Address& address) {
  constexpr url::Ipv6Address LOOPBACK = {0, 0, 0, 0, 0, 0, 0, 1};
  const unsigned first_byte = address[0] >> 8;
  return address == LOOPBACK || first_byte == 0xFC || first_byte == 0xFD;
}

bool is_local_name(std::string_view name) {
  while (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty()) return false;
  // The parser has already lower-cased domains.
  if (name == "localhost" || name.find('.') == name.npos) return true;
  return std::any_of(LOCAL_NAME_SUFFIXES.begin(), LOCAL_NAME_SUFFIXES.end(),
                     [&](std::string_view suffix) { return name.ends_with(suffix); });
}

}  // namespace

bool is_local_network_host(const url::Url& url) {
  const auto& host = url.host_value();
  if (!host) return false;
  switch (host->kind()) {
    case url::HostKind::IPv4:
      return is_local_ipv4(host->ipv4_address());
    case url::HostKind::IPv6:
      return is_local_ipv6(host->ipv6_address());
    case url::HostKind::Domain:
      return is_local_name(host->serialized());
    case url::HostKind::Opaque:
    case url::HostKind::Empty:
      return false;
  }
  return false;
}

Result<url::Url> validate_panel_address(std::string_view typed) {
  auto parsed = url::parse(trim_unicode_whitespace(typed));
  if (!parsed) return make_error(std::string(INVALID_ADDRESS_MESSAGE));
  const std::string_view scheme = parsed->scheme();
  if (scheme == "http") {
    if (!is_local_network_host(*parsed)) return make_error(std::string(PUBLIC_HTTP_MESSAGE));
  } else if (scheme != "https") {
    return make_error(std::string(UNSUPPORTED_SCHEME_MESSAGE));
  }
  parsed->reset_path_to_root();
  parsed->clear_query();
  return std::move(*parsed);
}

bool same_panel_server(const url::Url& a, const url::Url& b) {
  // A blob URL is never the panel, even one its pages created: such content is not a panel
  // screen and must neither stay in the window nor reach the panel's rights.
  if (a.scheme() == "blob" || b.scheme() == "blob") return false;
  return a.origin() == b.origin();
}

PanelArea panel_area(const url::Url& panel, const url::Url& page) {
  if (!same_panel_server(panel, page)) return PanelArea::Undetermined;
  const std::string_view path = page.pathname();
  for (std::string_view neutral : AREA_NEUTRAL_PREFIXES) {
    if (path.starts_with(neutral)) return PanelArea::Undetermined;
  }
  if (path == ADMIN_PREFIX) return PanelArea::Admin;
  if (path.starts_with(ADMIN_PREFIX) && path.substr(ADMIN_PREFIX.size()).starts_with('/')) {
    return PanelArea::Admin;
  }
  return PanelArea::Member;
}

}  // namespace orv
