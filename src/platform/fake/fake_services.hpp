#pragma once

// Deterministic doubles of the small facilities: they record what they were asked and
// answer what the test set.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.hpp"
#include "platform/change_notices.hpp"
#include "platform/notifications.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "platform/tasks.hpp"
#include "platform/user_notification_state.hpp"

namespace orv::platform::fake {

class FakePaths final : public Paths {
 public:
  explicit FakePaths(std::filesystem::path root) : root_(std::move(root)) {}
  Result<std::filesystem::path> config_dir() const override {
    if (fail) return make_error("sem pasta pessoal");
    return root_ / "config" / "br.com.zazudozariz.vesk";
  }
  Result<std::filesystem::path> downloads_dir() const override { return root_ / "Downloads"; }
  bool fail = false;

 private:
  std::filesystem::path root_;
};

class FakeAutostart final : public Autostart {
 public:
  Result<bool> is_enabled() override {
    ++queries;
    if (query_error) return make_error(*query_error);
    return enabled;
  }
  Status enable() override { return change(true); }
  Status disable() override { return change(false); }

  bool enabled = false;
  std::optional<std::string> query_error;
  std::optional<std::string> change_error;
  int queries = 0;

 private:
  Status change(bool on) {
    if (change_error) return make_error(*change_error);
    enabled = on;
    return Status::success();
  }
};

class FakeOpener final : public Opener {
 public:
  Status open_url(const std::string& url) override {
    opened.push_back(url);
    if (error) return make_error(*error);
    return Status::success();
  }
  std::vector<std::string> opened;
  std::optional<std::string> error;
};

class FakeNotifier final : public Notifier {
 public:
  struct Sent {
    std::string title;
    std::string body;
    std::function<void()> clicked;  // set for a clickable notification
  };
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex);
    sent.push_back({title, body, nullptr});
  }
  void notify_clickable(const std::string& title, const std::string& body,
                        std::function<void()> clicked) override {
    std::lock_guard lock(mutex);
    sent.push_back({title, body, std::move(clicked)});
  }
  std::mutex mutex;
  std::vector<Sent> sent;
};

// Counts no changes unless `counts_changes` is set; then a test calls `change()` as the
// system's notices would.
class FakeUserState final : public UserNotificationStateQuery {
 public:
  std::optional<UserNotificationState> query() override { return state; }
  std::optional<std::uint64_t> change_count() const override {
    if (!counts_changes) return std::nullopt;
    return changes.count();
  }
  void on_change(std::function<void()> listener) override {
    changes.on_change(std::move(listener));
  }
  void change() { changes.count_change(); }
  std::optional<UserNotificationState> state = UserNotificationState::AcceptsNotifications;
  std::atomic<bool> counts_changes{false};
  ChangeNotices changes;
};

// A task runtime on a manual clock: tasks run when the test advances time or drains. The
// clock may be read from any thread (a real watcher thread reads it while the test moves it).
class FakeTaskRuntime final : public TaskRuntime {
 public:
  Clock::time_point now() const override { return now_.load(); }
  void spawn(std::function<void()> task) override {
    spawn_after(Clock::duration::zero(), std::move(task));
  }
  void spawn_after(Clock::duration delay, std::function<void()> task) override {
    timers_.emplace(now_.load() + delay, std::move(task));
  }
  // Moves the clock forward, running every task that falls due on the way, in time order.
  void advance(Clock::duration by) {
    const auto until = now_.load() + by;
    while (!timers_.empty() && timers_.begin()->first <= until) {
      auto it = timers_.begin();
      now_.store(std::max(now_.load(), it->first));
      auto task = std::move(it->second);
      timers_.erase(it);
      task();
    }
    // A task that slept may have moved the clock past `until` already.
    now_.store(std::max(now_.load(), until));
  }
  void run_due() { advance(Clock::duration::zero()); }
  // A task that sleeps moves the clock on without running timers; `on_sleep` lets a test
  // change the world meanwhile.
  void sleep_for(Clock::duration duration) override {
    now_.store(now_.load() + duration);
    ++sleeps;
    if (on_sleep) on_sleep();
  }
  std::function<void()> on_sleep;
  int sleeps = 0;
  size_t pending() const { return timers_.size(); }

 private:
  std::atomic<Clock::time_point> now_{Clock::time_point(std::chrono::hours(1000))};
  std::multimap<Clock::time_point, std::function<void()>> timers_;
};

}  // namespace orv::platform::fake
