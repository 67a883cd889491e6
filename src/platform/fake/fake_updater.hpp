#pragma once

// An updater that answers what the test set and records what it was asked.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater.hpp"

namespace orv::platform::fake {

class FakeUpdater final : public Updater {
 public:
  // An update of `version` with a few installer bytes, as a check would have downloaded it.
  static DownloadedUpdate update(const std::string& version) {
    DownloadedUpdate out;
    out.release.version = version;
    out.release.url = "https://updates.invalid/orvvesk-" + version;
    out.installer = {'E', 'L', 'F'};
    return out;
  }

  Result<std::optional<DownloadedUpdate>> check() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex);
      ++checks;
      hook = during_check;
    }
    if (hook) hook();
    std::lock_guard lock(mutex);
    return answer;
  }
  Status install(const DownloadedUpdate& update) override {
    std::lock_guard lock(mutex);
    if (install_error) return make_error(*install_error);
    installed.push_back(update.release.version);
    return Status::success();
  }
  void restart_on_exit() override {
    std::lock_guard lock(mutex);
    ++restarts;
  }
  void cancel() override {
    std::lock_guard lock(mutex);
    cancelled = true;
  }

  std::mutex mutex;
  // What the next checks answer: no update, an update, or an error text.
  Result<std::optional<DownloadedUpdate>> answer = std::optional<DownloadedUpdate>();
  std::function<void()> during_check;  // runs inside check(), while the check is "running"
  std::optional<std::string> install_error;
  int checks = 0;
  std::vector<std::string> installed;
  int restarts = 0;
  bool cancelled = false;
};

}  // namespace orv::platform::fake
