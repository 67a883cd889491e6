#pragma once

// Global shortcuts without a keyboard: records the registrations, refuses the combinations
// the test says another program holds, and delivers presses the test makes.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/global_shortcuts.hpp"

namespace orv::platform::fake {

class FakeGlobalShortcuts final : public GlobalShortcuts {
 public:
  Status register_shortcut(const Accelerator& accelerator, ShortcutHandler handler) override {
    const std::string name = to_string(accelerator);
    if (taken_by_others.count(name)) return make_error("outro programa usa " + name);
    if (registered(accelerator)) return make_error("já registrado por este programa: " + name);
    entries_.push_back({accelerator, std::move(handler)});
    return Status::success();
  }

  Status unregister_all() override {
    ++unregistrations;
    entries_.clear();
    if (unregister_error) return make_error(*unregister_error);
    return Status::success();
  }

  // What is registered, in canonical form ("Ctrl+Shift+Space"), in registration order.
  std::vector<std::string> active() const {
    std::vector<std::string> names;
    for (const auto& entry : entries_) names.push_back(to_string(entry.accelerator));
    return names;
  }

  // Presses or releases the combination `text` names; false when nothing is registered for it.
  bool deliver(std::string_view text, KeyState state) {
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return false;
    for (auto& entry : entries_) {
      if (entry.accelerator == *accelerator) {
        entry.handler(state);
        return true;
      }
    }
    return false;
  }

  // Canonical names of the combinations another program holds.
  std::set<std::string> taken_by_others;
  std::optional<std::string> unregister_error;
  int unregistrations = 0;

 private:
  struct Entry {
    Accelerator accelerator;
    ShortcutHandler handler;
  };
  bool registered(const Accelerator& accelerator) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.accelerator == accelerator; });
  }

  std::vector<Entry> entries_;
};

}  // namespace orv::platform::fake
