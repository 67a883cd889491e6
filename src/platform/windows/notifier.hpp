#pragma once

// Notifications as balloons of the tray's notification-area icon (NIF_INFO), which Windows 10
// and 11 show as toasts and keep in the notification centre.
//
// Why not the toast API: it is WinRT (ToastNotificationManager), and a desktop program's
// toasts are only shown when an application user model id belongs to a Start-menu shortcut
// the installer made; without it they are dropped silently. The balloon needs neither and
// the system turns it into the same toast.
//
// Shell_NotifyIconW sends a message to Explorer and waits for it, so a notification is never
// shown from the caller's thread: requests queue up for a worker thread of their own.
//
// Clicks: the shell reports a click on the icon's balloon (NIN_BALLOONUSERCLICK) without
// saying which balloon it was, and a new balloon takes the place of the last one. A click
// therefore runs the callback of the latest notification shown, once, if it was clickable; a
// plain notification shown after a clickable one makes clicks on the older one do nothing.
//
// Without a tray icon (before the tray shows it) notifications are dropped, as every other
// failure to notify.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/notifications.hpp"
#include "platform/windows/tray.hpp"

namespace orv::platform::windows_backend {

class BalloonNotifier final : public Notifier {
 public:
  // On the UI thread; `tray` outlives the notifier.
  explicit BalloonNotifier(WindowsTray& tray);
  // Drops what is still queued. Waits a moment for a balloon being handed to the shell, then
  // leaves the worker to finish it alone rather than hold up the program's exit.
  ~BalloonNotifier() override;
  BalloonNotifier(const BalloonNotifier&) = delete;
  BalloonNotifier& operator=(const BalloonNotifier&) = delete;

  // UI thread; return at once. `clicked` runs on the UI thread.
  void notify(const std::string& title, const std::string& body) override;
  void notify_clickable(const std::string& title, const std::string& body,
                        std::function<void()> clicked) override;

  struct Shared;

 private:
  WindowsTray& tray_;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

// The balloon's two fields, cut to what NOTIFYICONDATAW holds (63 and 255 UTF-16 units) with
// an ellipsis, never in the middle of a character. An empty text becomes one space: an empty
// body would take the balloon away instead of showing it.
std::wstring balloon_title(const std::string& title);
std::wstring balloon_body(const std::string& body);

}  // namespace orv::platform::windows_backend
