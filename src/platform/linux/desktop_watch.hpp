#pragma once

// What the window manager publishes about the desktop, kept from the display server's change
// events instead of asked for again every time: which window is active and whether it is full
// screen, whether an EWMH window manager runs, and counters that move whenever the work area
// or the stacking order changes, and a change count of all of it. Checks that run often (the
// island's) then cost no round trip to the X server while nothing changes, and need not run
// at all while the count stands still.
//
// One per GDK display, on GDK's own X connection, used on the main thread only; only the
// change count may be read from other threads.

#include <gdk/gdk.h>

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <vector>

namespace orv::platform::linux_backend {

class DesktopWatch {
 public:
  // The watch of `display`, made on first use and destroyed with the display. Null when the
  // display is not an X11 one.
  static DesktopWatch* of(GdkDisplay* display);

  ~DesktopWatch();
  DesktopWatch(const DesktopWatch&) = delete;
  DesktopWatch& operator=(const DesktopWatch&) = delete;

  // Moves, in every watch of the process, on each event that may change what a watch keeps:
  // the active window, its full-screen state, the work area, the stacking order, the window
  // manager. Lock-free, and never a question to the X server, so any thread may read it.
  // Empty until the first watch exists: until then nobody hears those events.
  static std::optional<std::uint64_t> change_count();

  // Calls `listener` after every move of the change count, on the main thread, from inside
  // GDK's event handling: it should only signal. It stays for the life of the process.
  static void on_change(std::function<void()> listener);

  // Whether the active window is full screen; false with no active window; empty when no
  // window manager following EWMH runs, so nobody can say what is in front.
  std::optional<bool> active_window_full_screen();

  // Moves whenever the work area may have changed (the window manager's _NET_WORKAREA, GTK's
  // per-desktop work areas, the current desktop, the monitors).
  std::uint64_t work_area_serial() const { return work_area_serial_; }

  // The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING), read again only after
  // it changed.
  const std::vector<unsigned long>& stacking_order();

  // Called, from an idle callback on the main thread, after the stacking order changed. The
  // listener stays until the returned handle is destroyed.
  class Listener {
   public:
    Listener() = default;
    Listener(DesktopWatch* watch, std::list<std::function<void()>>::iterator entry)
        : watch_(watch), entry_(entry) {}
    ~Listener();
    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&& other) noexcept;

   private:
    DesktopWatch* watch_ = nullptr;
    std::list<std::function<void()>>::iterator entry_;
  };
  [[nodiscard]] Listener on_stacking_changed(std::function<void()> listener);

 private:
  explicit DesktopWatch(GdkDisplay* display);

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  void on_root_property(unsigned long atom);
  // After every event that made something stale or moved the work-area serial.
  static void count_change();
  void stacking_changed();
  void follow_active_window(unsigned long window);
  std::vector<unsigned long> read_root(unsigned long property, unsigned long type) const;

  GdkDisplay* display_;
  GdkWindow* root_;

  struct Atoms {
    unsigned long active, state, full_screen, supported, wm_check, work_area, current_desktop,
        stacking;
  } atoms_;

  // Each fact is read again only after an event said it may have changed.
  bool ewmh_stale_ = true;
  bool ewmh_ = false;
  bool active_stale_ = true;
  bool active_present_ = false;  // _NET_ACTIVE_WINDOW exists on the root window
  unsigned long active_ = 0;
  bool active_selected_ = false;  // this connection asked for the active window's events
  bool state_stale_ = true;
  bool full_screen_ = false;
  bool stacking_stale_ = true;
  std::vector<unsigned long> stacking_;
  std::uint64_t work_area_serial_ = 0;

  std::list<std::function<void()>> stacking_listeners_;
  guint stacking_idle_ = 0;
};

}  // namespace orv::platform::linux_backend
