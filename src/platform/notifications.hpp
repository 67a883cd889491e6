#pragma once

#include <functional>
#include <string>

namespace orv::platform {

// Native notifications: a title and a body. Delivery is asynchronous and failures are
// dropped.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Like notify; where the desktop's notification service reports clicks, `clicked` runs on
  // the main thread when the user clicks the notification. Elsewhere it never runs.
  virtual void notify_clickable(const std::string& title, const std::string& body,
                                std::function<void()> clicked) {
    (void)clicked;
    notify(title, body);
  }
};

}  // namespace orv::platform
