"""The tray icon on a desktop without a StatusNotifierWatcher: with no tray at all the program
says so once and a closed main window is minimised, not hidden; once an XEmbed tray (trayer)
appears the icon docks in it, closing hides the window again and a left click on the icon
brings it back.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_PANEL_BIN set.
"""

import re
import unittest

from orvtest import App, Session, wait_until
from orvtest import x11
from orvtest.tray import XEmbedTray, docked_icon

PAGE_TIMEOUT = 60.0
MAIN_TITLE = "^Orv Vesk$"
NO_TRAY_LINE = "bandeja: nenhuma área de notificação"


def wm_state(window):
    """"Normal", "Iconic" or "Withdrawn", as the window manager set WM_STATE."""
    output = x11.run_tool("xprop", "-id", str(window.id), "WM_STATE", check=False)
    found = re.search(r"window state: (\w+)", output)
    return found.group(1) if found else "Withdrawn"


class XEmbedTrayTest(unittest.TestCase):
    def setUp(self):
        self.session = Session().start()
        self.addCleanup(self.session.close)

    def test_without_any_tray_the_window_minimises_then_an_xembed_tray_takes_the_icon(self):
        app = App(self.session).start()
        self.addCleanup(app.terminate)
        main = app.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
        wait_until(lambda: NO_TRAY_LINE in app.stderr(), 20.0,
                   message=f"no line about the missing tray: {app.stderr()}")

        main.close()
        wait_until(lambda: wm_state(main) == "Iconic", 10.0,
                   message=f"the main window was not minimised: {wm_state(main)}")
        self.assertTrue(app.is_running())

        tray = XEmbedTray().start()
        self.addCleanup(tray.stop)
        icon = wait_until(lambda: docked_icon(app.pid), 20.0,
                          message="the icon did not dock in the XEmbed tray")
        self.assertEqual(app.stderr().count(NO_TRAY_LINE), 1, app.stderr())

        x11.run_tool("xdotool", "windowactivate", "--sync", str(main.id))
        wait_until(lambda: wm_state(main) == "Normal", 10.0, message="the window did not come back")
        main.close()
        wait_until(lambda: not main.refresh().viewable and wm_state(main) != "Iconic", 10.0,
                   message="with a tray the close request must hide the window")

        icon.refresh()
        x11.click(icon.x + icon.width // 2, icon.y + icon.height // 2)
        wait_until(lambda: main.refresh().viewable, 10.0,
                   message="a left click on the docked icon did not show the main window")
        wait_until(lambda: x11.active_window_id() == main.id, 10.0,
                   message="the main window did not take the focus")


if __name__ == "__main__":
    unittest.main(verbosity=2)
