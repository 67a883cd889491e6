#include "core/unasked_opens.hpp"

#include <iostream>

#include "core/app.hpp"
#include "core/external_open.hpp"
#include "url/url.hpp"

namespace orv {

bool UnaskedOpenLimit::admit(platform::Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (last_ && now - *last_ < UNASKED_OPEN_INTERVAL) return false;
  last_ = now;
  return true;
}

void open_refused_navigation(App& app, const platform::NavigationRequest& request) {
  using platform::NavigationStart;
  if (request.frame != platform::FrameKind::Main) return;
  if (request.started_by == NavigationStart::Other) return;
  if (request.started_by != NavigationStart::User &&
      !app.state.unasked_opens.admit(app.services.tasks.now())) {
    // Only the origin: the rest of an address may carry a code or token.
    auto target = url::parse(request.url);
    std::cerr << "navegador externo: aberturas sem ação do usuário em excesso, ignorada: "
              << (target ? target->origin().serialize() : std::string("?")) << std::endl;
    return;
  }
  (void)open_external_url(app.services.opener, request.url);
}

}  // namespace orv
