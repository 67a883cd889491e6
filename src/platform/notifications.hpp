#pragma once

#include <string>

namespace orv::platform {

// Native notifications: a title and a body. Delivery is asynchronous and failures are
// dropped; no click events come back.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace orv::platform
