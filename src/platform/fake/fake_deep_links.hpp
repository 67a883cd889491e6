#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/deep_links.hpp"
#include "platform/portable/link_arguments.hpp"

namespace orv::platform::fake {

// Records registrations; start links and registration errors are what the test sets. Second
// starts are recognised as the real facility does.
class FakeDeepLinks final : public DeepLinks {
 public:
  Status register_schemes() override {
    ++registrations;
    if (register_error) return make_error(*register_error);
    return Status::success();
  }
  std::optional<std::vector<std::string>> start_links() override { return links_at_start; }
  void on_new_links(std::function<void(const std::string&)> l) override { listener = std::move(l); }
  void accept_arguments(const std::vector<std::string>& args) override {
    accepted.push_back(args);
    if (auto link = link_argument(args, schemes)) notify(nlohmann::json::array({*link}).dump());
  }

  // A new-link notification with exactly this payload.
  void notify(const std::string& payload) {
    if (listener) listener(payload);
  }

  std::vector<std::string> schemes{"orvvesk"};
  std::optional<std::vector<std::string>> links_at_start;
  std::optional<std::string> register_error;
  int registrations = 0;
  std::vector<std::vector<std::string>> accepted;
  std::function<void(const std::string&)> listener;
};

}  // namespace orv::platform::fake
