#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace orv::platform {

// Whether the user is busy with something that should not be interrupted. The values follow
// the Windows QUERY_USER_NOTIFICATION_STATE numbering so both backends agree.
enum class UserNotificationState {
  NotPresent = 1,
  Busy = 2,  // a full-screen program
  RunningD3dFullScreen = 3,
  PresentationMode = 4,
  AcceptsNotifications = 5,
  QuietTime = 6,
  App = 7,
};

class UserNotificationStateQuery {
 public:
  virtual ~UserNotificationStateQuery() = default;
  // Empty when the system cannot tell.
  virtual std::optional<UserNotificationState> query() = 0;

  // A count that moves whenever what `query` answers, or what a check of the island's place
  // looks at (the work area, the stacking order), may have changed. Read from any thread,
  // without a lock and without a question to the system, so a background thread can tell
  // whether the main thread has anything to look at. Empty where the system sends no notice
  // of such changes: the state then has to be asked for again every time.
  virtual std::optional<std::uint64_t> change_count() const { return std::nullopt; }

  // Calls `listener` each time the change count moves, on the thread that moved it, so a
  // thread waiting for a change can sleep until one comes instead of looking every second.
  // It should only signal, and it stays for the life of the process. Never called where the
  // system counts no changes.
  virtual void on_change(std::function<void()> listener) { (void)listener; }
};

}  // namespace orv::platform
