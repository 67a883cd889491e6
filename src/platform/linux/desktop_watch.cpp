#include "platform/linux/desktop_watch.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/change_notices.hpp"
#include "platform/portable/callback_guard.hpp"

namespace orv::platform::linux_backend {
namespace {

constexpr const char* DATA_KEY = "orv-desktop-watch";

std::atomic<bool> any_watch{false};

// Shared by every display's watch. Never destroyed: a display finalised during exit may still
// count a change after static destructors ran.
ChangeNotices& changes() {
  static auto* notices = new ChangeNotices;
  return *notices;
}

unsigned long atom(GdkDisplay* display, const char* name) {
  // GDK interns each name once and keeps it.
  return gdk_x11_get_xatom_by_name_for_display(display, name);
}

// The property's 32-bit items (Xlib hands them out as longs); empty when the property is
// missing, of another type, or the window is gone.
std::optional<std::vector<unsigned long>> read_property(GdkDisplay* display, unsigned long window,
                                                        unsigned long property,
                                                        unsigned long type) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // A window that vanished answers with an error, which the request's status reports; the
  // trap keeps GDK from treating it as fatal.
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(xdisplay, window, property, 0, 4096, False, type,
                                        &actual_type, &actual_format, &count, &remaining, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  std::optional<std::vector<unsigned long>> items;
  if (status == Success && data != nullptr && actual_type == type && actual_format == 32) {
    auto* values = reinterpret_cast<unsigned long*>(data);
    items.emplace(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

void select_property_events(GdkDisplay* display, unsigned long window, long mask) {
  gdk_x11_display_error_trap_push(display);
  XSelectInput(GDK_DISPLAY_XDISPLAY(display), window, mask);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace

std::optional<std::uint64_t> DesktopWatch::change_count() {
  if (!any_watch.load()) return std::nullopt;
  return changes().count();
}

void DesktopWatch::on_change(std::function<void()> listener) {
  changes().on_change(std::move(listener));
}

void DesktopWatch::count_change() {
  changes().count_change();
}

DesktopWatch* DesktopWatch::of(GdkDisplay* display) {
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  if (auto* watch = static_cast<DesktopWatch*>(g_object_get_data(G_OBJECT(display), DATA_KEY))) {
    return watch;
  }
  auto* watch = new DesktopWatch(display);
  g_object_set_data_full(G_OBJECT(display), DATA_KEY, watch,
                         [](gpointer data) { delete static_cast<DesktopWatch*>(data); });
  return watch;
}

DesktopWatch::DesktopWatch(GdkDisplay* display)
    : display_(display),
      root_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))),
      atoms_{
          atom(display, "_NET_ACTIVE_WINDOW"),       atom(display, "_NET_WM_STATE"),
          atom(display, "_NET_WM_STATE_FULLSCREEN"), atom(display, "_NET_SUPPORTED"),
          atom(display, "_NET_SUPPORTING_WM_CHECK"), atom(display, "_NET_WORKAREA"),
          atom(display, "_NET_CURRENT_DESKTOP"),     atom(display, "_NET_CLIENT_LIST_STACKING")} {
  // Added to what GDK already asks of the root window (it keeps the mask and merges).
  gdk_window_set_events(root_,
                        GdkEventMask(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
  // A filter for every window: the active window is usually another program's, which GDK
  // knows nothing of.
  gdk_window_add_filter(nullptr, &DesktopWatch::filter, this);
  any_watch.store(true);
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const auto monitors_changed = +[](GdkScreen*, gpointer self) {
    ++static_cast<DesktopWatch*>(self)->work_area_serial_;
    count_change();
  };
  for (const char* signal : {"monitors-changed", "size-changed"}) {
    g_signal_connect(screen, signal, G_CALLBACK(monitors_changed), this);
  }
}

DesktopWatch::~DesktopWatch() {
  // Runs while the display is finalised: its X connection and its screen (whose handlers go
  // with it) may already be gone, so only what outlives the display is undone here.
  gdk_window_remove_filter(nullptr, &DesktopWatch::filter, this);
  if (stacking_idle_ != 0) g_source_remove(stacking_idle_);
}

GdkFilterReturn DesktopWatch::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  auto* watch = static_cast<DesktopWatch*>(self);
  const XPropertyEvent& property = event->xproperty;
  guard("evento do X", [&] {
    if (property.window == GDK_WINDOW_XID(watch->root_)) {
      watch->on_root_property(property.atom);
    } else if (property.window == watch->active_ && property.atom == watch->atoms_.state) {
      watch->state_stale_ = true;
      count_change();
    }
  });
  // Only watched: GDK handles every event as it would without this filter.
  return GDK_FILTER_CONTINUE;
}

void DesktopWatch::on_root_property(unsigned long property) {
  if (property == atoms_.active) {
    active_stale_ = true;
  } else if (property == atoms_.stacking) {
    stacking_changed();
  } else if (property == atoms_.work_area || property == atoms_.current_desktop) {
    ++work_area_serial_;
  } else if (property == atoms_.supported || property == atoms_.wm_check) {
    // Another window manager took over.
    ewmh_stale_ = true;
    active_stale_ = true;
    ++work_area_serial_;
    stacking_changed();
  } else if (const char* name = gdk_x11_get_xatom_name_for_display(display_, property);
             name != nullptr && std::strncmp(name, "_GTK_WORKAREAS_D", 16) == 0) {
    // GTK reads a monitor's work area from these when the window manager publishes them.
    ++work_area_serial_;
  } else {
    return;  // a property the watch does not follow
  }
  count_change();
}

void DesktopWatch::stacking_changed() {
  stacking_stale_ = true;
  if (stacking_idle_ != 0 || stacking_listeners_.empty()) return;
  // Listeners restack windows, which changes the order again: never from inside the filter,
  // and once for a burst of changes.
  stacking_idle_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* watch = static_cast<DesktopWatch*>(self);
        watch->stacking_idle_ = 0;
        for (auto it = watch->stacking_listeners_.begin();
             it != watch->stacking_listeners_.end();) {
          auto current = it++;  // a listener may go away while it runs
          guard("ordem das janelas", [&] { (*current)(); });
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void DesktopWatch::follow_active_window(unsigned long window) {
  if (window == active_) return;
  if (active_selected_) select_property_events(display_, active_, NoEventMask);
  active_ = window;
  active_selected_ = false;
  state_stale_ = true;
  // GDK already hears the property changes of its own windows; asking again with another mask
  // would replace its own.
  if (window != 0 && gdk_x11_window_lookup_for_display(display_, window) == nullptr) {
    // Asked before its state is read, so no change falls between the two.
    select_property_events(display_, window, PropertyChangeMask);
    active_selected_ = true;
  }
}

std::optional<bool> DesktopWatch::active_window_full_screen() {
  if (active_stale_) {
    active_stale_ = false;
    auto active = read_property(display_, GDK_WINDOW_XID(root_), atoms_.active, XA_WINDOW);
    active_present_ = active && !active->empty();
    follow_active_window(active_present_ ? active->front() : 0);
  }
  if (!active_present_) {
    // No window manager that follows EWMH: nobody can say what is in front.
    if (ewmh_stale_) {
      ewmh_stale_ = false;
      ewmh_ = read_property(display_, GDK_WINDOW_XID(root_), atoms_.supported, XA_ATOM).has_value();
    }
    if (!ewmh_) return std::nullopt;
    return false;
  }
  if (active_ == None) return false;
  if (state_stale_) {
    state_stale_ = false;
    auto states = read_property(display_, active_, atoms_.state, XA_ATOM);
    full_screen_ =
        states && std::find(states->begin(), states->end(), atoms_.full_screen) != states->end();
  }
  return full_screen_;
}

const std::vector<unsigned long>& DesktopWatch::stacking_order() {
  if (stacking_stale_) {
    stacking_stale_ = false;
    stacking_ = read_property(display_, GDK_WINDOW_XID(root_), atoms_.stacking, XA_WINDOW)
                    .value_or(std::vector<unsigned long>{});
  }
  return stacking_;
}

DesktopWatch::Listener DesktopWatch::on_stacking_changed(std::function<void()> listener) {
  stacking_listeners_.push_back(std::move(listener));
  return Listener(this, std::prev(stacking_listeners_.end()));
}

DesktopWatch::Listener::~Listener() {
  if (watch_ != nullptr) watch_->stacking_listeners_.erase(entry_);
}

DesktopWatch::Listener::Listener(Listener&& other) noexcept
    : watch_(std::exchange(other.watch_, nullptr)), entry_(other.entry_) {}

DesktopWatch::Listener& DesktopWatch::Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    if (watch_ != nullptr) watch_->stacking_listeners_.erase(entry_);
    watch_ = std::exchange(other.watch_, nullptr);
    entry_ = other.entry_;
  }
  return *this;
}

}  // namespace orv::platform::linux_backend
