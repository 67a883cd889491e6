// The island's place above other windows, over the real user32 (under wine with Xvfb in CI):
// shown in the topmost band without taking the foreground, raised again when another topmost
// window covers it, and not more than once a second.

#include <gmock/gmock.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/windows/stay_on_top.hpp"

namespace orv::platform::windows_backend {
namespace {

using namespace std::chrono_literals;

class TestWindow {
 public:
  TestWindow(int x, int y, int width, int height) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OrvVeskTopTest";
    ::RegisterClassExW(&window_class);
    hwnd_ = ::CreateWindowExW(0, L"OrvVeskTopTest", L"", WS_POPUP, x, y, width, height, nullptr,
                              nullptr, window_class.hInstance, nullptr);
  }
  ~TestWindow() { ::DestroyWindow(hwnd_); }
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_;
};

void pump() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

bool is_topmost(HWND window) {
  return (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

TEST(StayOnTopTest, IslandShowsInTheTopmostBandWithoutTakingTheForeground) {
  TestWindow focused(0, 0, 300, 300);
  ::ShowWindow(focused.get(), SW_SHOW);
  ::SetForegroundWindow(focused.get());
  pump();
  const HWND foreground = ::GetForegroundWindow();

  TestWindow island(50, 50, 200, 40);
  show_topmost_without_activation(island.get());
  pump();
  EXPECT_TRUE(::IsWindowVisible(island.get()));
  EXPECT_TRUE(is_topmost(island.get()));
  EXPECT_EQ(::GetForegroundWindow(), foreground);
  EXPECT_NE(::GetForegroundWindow(), island.get());
}

TEST(StayOnTopTest, CoveredIslandIsRaisedAgainAtMostOnceASecond) {
  TestWindow island(50, 50, 200, 40);
  show_topmost_without_activation(island.get());
  TestWindow elsewhere(600, 600, 50, 50);
  show_topmost_without_activation(elsewhere.get());
  pump();
  // Above it, but not over it.
  EXPECT_FALSE(is_covered(island.get()));

  TestWindow other(0, 0, 400, 400);
  show_topmost_without_activation(other.get());
  pump();
  ASSERT_TRUE(is_covered(island.get()));

  StayOnTop stay(island.get());
  stay.restack_if_covered();
  pump();
  EXPECT_FALSE(is_covered(island.get()));
  EXPECT_TRUE(is_topmost(island.get()));

  // Covered again at once: held back until a second has passed since the last raise.
  raise_topmost(other.get());
  pump();
  stay.restack_if_covered();
  EXPECT_TRUE(is_covered(island.get()));
  std::this_thread::sleep_for(1100ms);
  stay.restack_if_covered();
  pump();
  EXPECT_FALSE(is_covered(island.get()));
}

TEST(StayOnTopTest, HiddenIslandIsNeverCovered) {
  TestWindow island(50, 50, 200, 40);
  TestWindow other(0, 0, 400, 400);
  show_topmost_without_activation(other.get());
  EXPECT_FALSE(is_covered(island.get()));
}

}  // namespace
}  // namespace orv::platform::windows_backend
