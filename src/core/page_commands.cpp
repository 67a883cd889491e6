#include "core/page_commands.hpp"

#include "core/app.hpp"
#include "core/external_open.hpp"
#include "core/main_window.hpp"
#include "core/notification_text.hpp"
#include "core/server_address.hpp"
#include "url/url.hpp"

namespace orv {

CommandResult open_external(App& app, const CallContext&, const Args& args) {
  auto opened = open_external_url(app.services.opener, args["url"].get<std::string>());
  if (!opened) return make_error(opened.error());
  return Args(nullptr);
}

Result<std::string> notification_target_url(App& app, std::string_view text) {
  auto panel = app.state.settings.current_server();
  if (!panel) return make_error("sem servidor");
  auto target = url::parse(text, &*panel);
  if (!target) return make_error("endereço inválido");
  if (!same_panel_server(*panel, *target)) return make_error("fora do servidor do Vesk");
  return std::string(target->href());
}

CommandResult remember_notification(App& app, const CallContext&, const Args& args) {
  auto target = notification_target_url(app, args["url"].get<std::string>());
  if (!target) return make_error(target.error());
  platform::Window* window = app.main_window();
  if (window && window->is_focused()) {
    // The user is looking at the panel already: nothing to bring back later.
    forget_notification_target(app);
  } else {
    app.state.notification_target.remember({std::move(target).value(), app.services.tasks.now()});
  }
  return Args(nullptr);
}

void forget_notification_target(App& app) {
  app.state.notification_target.forget();
}

void show_page_notification(App& app, std::string_view title, std::string_view body,
                            std::string_view url) {
  const std::string shown_title = shorten_notification_text(title, MAX_NOTIFICATION_TITLE);
  const std::string shown_body = shorten_notification_text(body, MAX_NOTIFICATION_BODY, true);
  auto target = url.empty() ? Result<std::string>(make_error("sem conversa"))
                            : notification_target_url(app, url);
  if (!target) {
    app.services.notifier.notify(shown_title, shown_body);
    return;
  }
  app.services.notifier.notify_clickable(shown_title, shown_body,
                                         [&app, conversation = std::move(target).value()] {
                                           // The click answers the notification: the remembered
                                           // target would only open it again.
                                           forget_notification_target(app);
                                           // The panel address may have changed since.
                                           if (notification_target_url(app, conversation))
                                             navigate_main_window(app, conversation);
                                           show_main_window(app);
                                         });
}

}  // namespace orv
