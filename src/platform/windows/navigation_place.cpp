#include "platform/windows/navigation_place.hpp"

#include "url/url.hpp"

namespace orv::platform::windows_backend {
namespace {

std::optional<url::Origin> origin_of(const std::string& address) {
  auto parsed = url::parse(address);
  if (!parsed) return std::nullopt;
  url::Origin origin = parsed->origin();
  if (origin.is_opaque()) return std::nullopt;
  return origin;
}

}  // namespace

NavigationPlace place_navigation(const NavigationFacts& facts) {
  if (!facts.top_frame) {
    return {FrameKind::Sub, facts.user_initiated ? NavigationStart::User : NavigationStart::Other};
  }
  if (facts.application_load) return {FrameKind::Main, NavigationStart::TopPage};
  if (facts.user_initiated) return {FrameKind::Main, NavigationStart::User};
  if (!facts.has_committed_page) return {FrameKind::Main, NavigationStart::TopPage};
  const auto initiator = origin_of(facts.referrer);
  const auto page = origin_of(facts.page_url);
  if (initiator && page && !(*initiator == *page)) return {FrameKind::Main, NavigationStart::Other};
  return {FrameKind::Main, NavigationStart::TopPage};
}

bool same_address(const std::string& asked, const std::string& reported) {
  if (asked == reported) return true;
  auto a = url::parse(asked);
  auto b = url::parse(reported);
  return a && b && a->href() == b->href();
}

}  // namespace orv::platform::windows_backend
