/*
 * Keeps a window above others by moving it to the top of the topmost band; StayOnTop does so only
 * when is_covered finds an overlapping window higher up.
 */
#include "platform/windows/stay_on_top.hpp"

namespace orv::platform::windows_backend {
namespace {

constexpr auto RAISE_INTERVAL = std::chrono::seconds(1);

}  // namespace

void show_topmost_without_activation(HWND window) {
  ::ShowWindow(window, SW_SHOWNOACTIVATE);
  raise_topmost(window);
}

void raise_topmost(HWND window) {
  ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

bool is_covered(HWND window) {
  RECT ours{};
  if (!::IsWindowVisible(window) || !::GetWindowRect(window, &ours)) return false;
  // GW_HWNDPREV walks up the z-order, from this window towards the top.
  for (HWND above = ::GetWindow(window, GW_HWNDPREV); above != nullptr;
       above = ::GetWindow(above, GW_HWNDPREV)) {
    RECT theirs{};
    RECT overlap{};
    // Minimised windows still count as visible, hence IsIconic. Rectangles that only share an
    // edge, such as 0 to 100 and 100 to 200, do not intersect.
    if (::IsWindowVisible(above) && !::IsIconic(above) && ::GetWindowRect(above, &theirs) &&
        ::IntersectRect(&overlap, &ours, &theirs)) {
      return true;
    }
  }
  return false;
}

void StayOnTop::restack_if_covered() {
  const auto now = std::chrono::steady_clock::now();
  // Checked before the z-order walk to spare it; the first raise is not held back.
  if (last_raise_ && now - *last_raise_ < RAISE_INTERVAL) return;
  if (!is_covered(window_)) return;
  raise_topmost(window_);
  last_raise_ = now;
}

}  // namespace orv::platform::windows_backend
