#include "platform/linux/navigation_frames.hpp"

#include <glib.h>

#include <string_view>

namespace orv::platform::linux_backend {

std::optional<NavigationPlace> place_navigation(const NavigationFacts& facts) {
  const NavigationPlace top_page{FrameKind::Main, NavigationStart::TopPage};
  const NavigationPlace frame{FrameKind::Sub, NavigationStart::Other};
  if (facts.target == facts.view_uri) return top_page;
  if (facts.is_redirect) return frame;
  if (!facts.has_committed_page) return top_page;
  if (!facts.user_gesture && facts.initiator_origin && facts.page_origin &&
      *facts.initiator_origin != *facts.page_origin) {
    return frame;
  }
  return std::nullopt;
}

PageAnswer page_answer_from_code(const char* code) {
  const std::string_view text = code != nullptr ? code : "";
  if (text == "announced") return PageAnswer::Announced;
  if (text == "frame") return PageAnswer::FrameLoad;
  if (text == "unannounced") return PageAnswer::Unannounced;
  if (text == "noapi") return PageAnswer::NoApi;
  return PageAnswer::Unanswered;
}

NavigationPlace place_after_asking(const NavigationFacts& facts, PageAnswer answer) {
  const NavigationStart unless_gesture =
      facts.user_gesture ? NavigationStart::User : NavigationStart::Other;
  switch (answer) {
    case PageAnswer::Announced:
      return {FrameKind::Main,
              facts.user_gesture ? NavigationStart::User : NavigationStart::TopPage};
    case PageAnswer::FrameLoad:
      return {FrameKind::Sub, unless_gesture};
    case PageAnswer::Unannounced:
    case PageAnswer::Unanswered:
      return {FrameKind::Main, unless_gesture};
    case PageAnswer::NoApi:
      break;
  }
  return {FrameKind::Main, facts.user_gesture ? NavigationStart::User : NavigationStart::TopPage};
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
