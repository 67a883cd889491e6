#include "platform/linux/user_notification_state.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <vector>

namespace orv::platform::linux_backend {
namespace {

// Xlib reports protocol errors through one process-wide handler. Errors on our own connection
// (the active window vanishing between two requests) are expected and must not end the
// process, as Xlib's default handler would; errors on other connections go to whoever handled
// them before.
std::atomic<Display*> own_display{nullptr};
std::atomic<bool> error_seen{false};
XErrorHandler previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  if (display == own_display.load()) {
    error_seen = true;
    return 0;
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { previous_handler = XSetErrorHandler(on_x_error); });
}

// The property's 32-bit items (Xlib hands them out as longs), or empty when it is missing.
std::vector<unsigned long> read_property(Display* display, Window window, Atom property,
                                         Atom type) {
  std::vector<unsigned long> items;
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  error_seen = false;
  const int status = XGetWindowProperty(display, window, property, 0, 1024, False, type,
                                        &actual_type, &actual_format, &count, &remaining, &data);
  if (status == Success && !error_seen && data != nullptr && actual_type == type &&
      actual_format == 32) {
    auto* values = reinterpret_cast<unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

}  // namespace

void EwmhUserNotificationState::DisplayCloser::operator()(Display* display) const {
  own_display = nullptr;
  XCloseDisplay(display);
}

EwmhUserNotificationState::~EwmhUserNotificationState() = default;

std::optional<UserNotificationState> EwmhUserNotificationState::query() {
  std::lock_guard lock(mutex_);
  if (!display_) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    install_error_handler();
    own_display = display;
    display_.reset(display);
  }
  Display* display = display_.get();
  const Window root = DefaultRootWindow(display);
  const Atom active_atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  const Atom state_atom = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom fullscreen_atom = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);

  const auto active = read_property(display, root, active_atom, XA_WINDOW);
  if (active.empty()) {
    // No window manager that follows EWMH: nobody can say what is in front.
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    if (read_property(display, root, supported, XA_ATOM).empty()) return std::nullopt;
    return UserNotificationState::AcceptsNotifications;
  }
  if (active.front() == None) return UserNotificationState::AcceptsNotifications;

  for (unsigned long atom :
       read_property(display, static_cast<Window>(active.front()), state_atom, XA_ATOM)) {
    if (atom == fullscreen_atom) return UserNotificationState::Busy;
  }
  return UserNotificationState::AcceptsNotifications;
}

}  // namespace orv::platform::linux_backend
