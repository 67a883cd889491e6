"""Where the program's windows come back: the main window hidden (closed to the tray) and shown
again keeps its place, and a remembered place off the screen is brought back onto it.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_TRAY_HOST_BIN set.
"""

import json
import unittest

from orvtest import App, Session, wait_until, x11
from orvtest.tray import StatusNotifierWatcher, TrayItem

PAGE_TIMEOUT = 60.0
MAIN_TITLE = "^Orv Vesk$"
# No panel: the main window shows the local setup page, and the island stays off.
SETTINGS = {"notch_off": True}


def assert_inside(test, frame, area):
    x, y, width, height = frame
    ax, ay, aw, ah = area
    test.assertTrue(ax <= x and ay <= y and x + width <= ax + aw and y + height <= ay + ah,
                    f"window frame {frame} is not inside the work area {area}")


class HideAndShowTest(unittest.TestCase):
    """The main window closed to the tray and opened from it, with a tray host present."""

    def setUp(self):
        self.session = Session().start()
        self.addCleanup(self.session.close)
        self.watcher = StatusNotifierWatcher().start()
        self.addCleanup(self.watcher.close)
        self.app = App(self.session, settings=SETTINGS).start()
        self.addCleanup(self.app.terminate)
        self.main = self.app.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
        self.item = TrayItem(self.watcher.wait_for_item()["service"])

    def test_keeps_its_place_over_hide_and_show(self):
        # Low on the screen, as in the report: re-placed by the window manager, the window
        # came back with its bottom edge under the screen's.
        height = self.main.frame()[3]
        area = x11.work_area()
        target = (area[0] + 150, area[1] + area[3] - height - 10)
        self.main.move(*target)
        placed = wait_until(lambda: self.main.refresh().frame()[:2] == target and
                            self.main.frame(), 20.0,
                            message=f"the window never reached {target}: {self.main.frame()}")
        for cycle in range(3):
            self.main.close()
            wait_until(lambda: not self.main.refresh().viewable, 20.0,
                       message="closing did not hide the main window")
            self.assertTrue(self.item.activate()["ok"])
            wait_until(lambda: self.main.refresh().viewable, 20.0,
                       message="the tray did not show the main window again")
            # The window manager may still be settling the frame: wait for a stable answer.
            shown = wait_until(lambda: self._stable_frame(), 20.0)
            for got, expected in zip(shown, placed):
                self.assertLessEqual(abs(got - expected), 1,
                                     f"cycle {cycle + 1}: {shown} instead of {placed}")
            assert_inside(self, shown, area)

    def _stable_frame(self):
        first = self.main.refresh().frame()
        second = self.main.refresh().frame()
        return first if first == second else None


class RememberedOffScreenTest(unittest.TestCase):
    """A start whose remembered main window lies (partly) outside the screen: it comes back at
    the place inside the work area closest to the remembered one, shrunk to the area when it
    is larger. (openbox alone would keep such a window on the screen too, but centred: the
    window would jump away from the side it was left on.)"""

    CASES = {
        # A monitor that was to the right and below is gone.
        "on_a_removed_monitor": {"x": 3000, "y": 1800, "width": 1180, "height": 800},
        # Bottom edge under the screen's, by more than the title bar.
        "off_the_bottom": {"x": 300, "y": 600, "width": 1180, "height": 800},
        # From a larger resolution: bigger than the whole screen, above and left of it.
        "larger_than_the_screen": {"x": -200, "y": -150, "width": 2600, "height": 1500},
    }

    def test_the_window_comes_back_inside_the_work_area(self):
        for name, place in self.CASES.items():
            with self.subTest(name):
                self._start_with(place)

    def _start_with(self, place):
        with Session() as session:
            record = dict(place, maximized=False, visible=True, decorations=True,
                          fullscreen=False)
            session.app_config_dir.mkdir(parents=True, exist_ok=True)
            (session.app_config_dir / ".window-state.json").write_text(
                json.dumps({"main": record}))
            with App(session, settings=SETTINGS) as app:
                main = app.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
                ax, ay, aw, ah = x11.work_area()
                left, right, top, bottom = main.frame_extents()
                width = min(place["width"] + left + right, aw)
                height = min(place["height"] + top + bottom, ah)
                expected = (min(max(place["x"], ax), ax + aw - width),
                            min(max(place["y"], ay), ay + ah - height), width, height)

                def settled():
                    frame = main.refresh().frame()
                    return all(abs(a - b) <= 1 for a, b in zip(frame, expected)) and frame
                try:
                    wait_until(settled, 20.0)
                except TimeoutError:
                    self.fail(f"window frame {main.refresh().frame()} instead of {expected}")


if __name__ == "__main__":
    unittest.main()
