#include "platform/linux/navigation_frames.hpp"

#include <glib.h>

#include <string_view>

namespace orv::platform::linux_backend {

FrameVerdict classify_navigation(const NavigationFacts& facts) {
  if (facts.target == facts.view_uri) return FrameVerdict::Main;
  if (facts.is_redirect) return FrameVerdict::Sub;
  if (!facts.has_committed_page) return FrameVerdict::Main;
  if (!facts.user_gesture && facts.initiator_origin && facts.page_origin &&
      *facts.initiator_origin != *facts.page_origin) {
    return FrameVerdict::Sub;
  }
  return FrameVerdict::AskPage;
}

std::optional<std::string> url_origin(const char* url) {
  if (url == nullptr) return std::nullopt;
  GUri* parsed = g_uri_parse(url, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return std::nullopt;
  std::optional<std::string> origin;
  const char* host = g_uri_get_host(parsed);
  if (host != nullptr && *host != '\0') {
    char* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
    char* lower_host = g_ascii_strdown(host, -1);
    const std::string_view scheme_text(scheme);
    int port = g_uri_get_port(parsed);
    if (port < 0 && scheme_text == "http") port = 80;
    if (port < 0 && scheme_text == "https") port = 443;
    origin = std::string(scheme_text) + "://" + lower_host + ":" + std::to_string(port);
    g_free(lower_host);
    g_free(scheme);
  }
  g_uri_unref(parsed);
  return origin;
}

}  // namespace orv::platform::linux_backend
