"""Start-up of the real program under X: the first window and the page it opens, closing it,
the window size remembered across starts, and a settings file the program cannot use.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN, $ORV_PANEL_BIN and $ORV_TRAY_HOST_BIN set.
"""

import json
import unittest

from orvtest import App, Panel, Session, wait_until
from orvtest import x11
from orvtest.setup_page import SetupPage
from orvtest.tray import StatusNotifierWatcher

PAGE_TIMEOUT = 60.0
MAIN_TITLE = "^Orv Vesk$"
MAIN_SIZE = (1180, 800)
WINDOW_STATE_FILE = ".window-state.json"
SETUP_PROBE_PATH = "/admin/api/setup-status"


def file_fingerprint(path):
    """What changes whenever a file is written: its bytes, its inode (the program replaces files
    by renaming a new one over them) and its modification time."""
    status = path.stat()
    return path.read_bytes(), status.st_ino, status.st_mtime_ns


class StartupTestCase(unittest.TestCase):
    def setUp(self):
        self.session = Session().start()
        self.addCleanup(self.session.close)
        self.panel = Panel().start()
        self.addCleanup(self.panel.stop)
        # A desktop with a tray: closing the main window hides it only when the tray icon can
        # bring it back.
        self.tray = StatusNotifierWatcher().start()
        self.addCleanup(self.tray.close)

    def start_app(self, settings=None):
        app = App(self.session, settings=settings).start()
        self.addCleanup(app.terminate)
        return app

    @property
    def window_state_path(self):
        return self.session.app_config_dir / WINDOW_STATE_FILE

    def remembered_main(self):
        try:
            return json.loads(self.window_state_path.read_text()).get("main")
        except FileNotFoundError:
            return None

    def wait_for_remembered_main(self, predicate=lambda record: True):
        """The main window's record once the geometry file holds one that `predicate` accepts;
        the file is written shortly after the window is shown, moved or resized."""
        return wait_until(lambda: (r := self.remembered_main()) is not None and predicate(r) and r,
                          PAGE_TIMEOUT, ignore=(json.JSONDecodeError,),
                          message=f"{WINDOW_STATE_FILE} never matched; now: "
                                  f"{self.remembered_main()}")

    def wait_for_main_page(self, path):
        return self.panel.wait_for_page(self.panel.address(path), exact=True,
                                        timeout=PAGE_TIMEOUT)


class FirstStartTest(StartupTestCase):
    def test_opens_one_window_of_1180_by_800_and_writes_no_settings(self):
        app = self.start_app()
        main = app.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
        self.assertEqual((main.width, main.height), MAIN_SIZE)
        record = self.wait_for_remembered_main(lambda r: r["visible"])
        self.assertEqual((record["width"], record["height"]), MAIN_SIZE)
        # No island and no other window: nothing is known about a panel yet.
        self.assertEqual([w.id for w in app.windows()], [main.id])
        self.assertFalse(self.session.settings_path.exists())

        app.terminate()
        self.assertFalse(self.session.settings_path.exists(),
                         "starting and quitting wrote settings.json")
        self.assertEqual(self.panel.requests(), [])


class StoredAddressTest(StartupTestCase):
    def test_main_window_opens_the_area_the_user_was_last_in(self):
        for member_area, first_path in ((False, "/admin/"), (True, "/")):
            with self.subTest(member_area=member_area):
                before = len(self.panel.requests())
                app = self.start_app({"server_url": self.panel.url, "notch_off": True,
                                      "member_area": member_area})
                self.wait_for_main_page(first_path)
                first = self.panel.requests()[before]
                self.assertEqual((first["method"], first["path"]), ("GET", first_path))
                self.assertEqual(first.get("sec_fetch_mode"), "navigate")
                app.terminate()

    def test_closing_the_main_window_hides_it_and_the_program_runs_on(self):
        app = self.start_app({"server_url": self.panel.url, "notch_off": True})
        main = app.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
        page = self.wait_for_main_page("/admin/")

        main.close()
        wait_until(lambda: not main.refresh().viewable, 10.0,
                   message="the main window is still on screen after the close request")
        # The window was hidden, not destroyed, and its page goes on running.
        self.assertTrue(app.is_running())
        self.assertEqual(app.windows(), [])
        still = self.panel.run_script(
            self.panel.address("/admin/"), "return location.pathname;", exact=True,
            timeout=PAGE_TIMEOUT)
        self.assertEqual(still, "/admin/")
        self.assertEqual(self.wait_for_main_page("/admin/")["id"], page["id"])
        self.wait_for_remembered_main(lambda r: not r["visible"])
        self.assertTrue(app.is_running())

    def test_main_window_shows_at_start_even_after_it_was_closed(self):
        # Closing hides the window and that is remembered; the next start must still show the
        # main window, or a program launched at sign-in would leave the user nothing to see.
        app = self.start_app({"server_url": self.panel.url, "notch_off": True})
        main = app.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
        self.wait_for_main_page("/admin/")
        main.close()
        self.wait_for_remembered_main(lambda r: not r["visible"])
        app.terminate()

        again = self.start_app()
        again.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)


class RememberedSizeTest(StartupTestCase):
    def test_the_size_the_user_gave_is_restored_at_the_next_start(self):
        new_size = (900, 640)
        app = self.start_app()
        main = app.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
        self.wait_for_remembered_main(lambda r: r["visible"])

        x11.run_tool("xdotool", "windowsize", "--sync", str(main.id), *map(str, new_size))
        wait_until(lambda: main.refresh().geometry[2:] == new_size, 10.0,
                   message=f"the window manager did not resize the window: {main.geometry}")
        record = self.wait_for_remembered_main(
            lambda r: (r["width"], r["height"]) == new_size)
        self.assertTrue(record["visible"])
        app.terminate()

        again = self.start_app()
        restored = again.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
        wait_until(lambda: restored.refresh().geometry[2:] == new_size, 10.0,
                   message=f"size not restored: {restored.geometry}")


class UnusableSettingsTest(StartupTestCase):
    def test_an_unusable_file_starts_with_defaults_and_is_left_untouched(self):
        address = json.dumps(self.panel.url)
        cases = [
            ("mistyped flag", '{"server_url": ' + address + ', "notch_off": "true"}'),
            ("member given twice", '{"server_url": ' + address + ', "server_url": null}'),
            ("not an object", "[" + address + "]"),
            ("cut short", '{"server_url": ' + address),
        ]
        for name, text in cases:
            with self.subTest(name):
                app = self.start_app(text)
                before = file_fingerprint(self.session.settings_path)
                main = app.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
                self.wait_for_remembered_main(lambda r: r["visible"])
                self.assertEqual(file_fingerprint(self.session.settings_path), before)
                if name == "mistyped flag":
                    self.assert_defaults_are_in_force(app, main)
                    app.terminate()
                    continue
                app.terminate()
                self.assertEqual(self.session.settings_path.read_text(), text)

    def assert_defaults_are_in_force(self, app, main):
        # The address in the file was not taken: the window shows the setup page, whose probe
        # reaches the panel only once the user types the address.
        SetupPage(main).wait_until_ready().submit(self.panel.url)
        self.panel.wait_for_request(SETUP_PROBE_PATH, timeout=PAGE_TIMEOUT)
        requests = [e["path"] for e in self.panel.requests()]
        self.assertEqual(requests[0], SETUP_PROBE_PATH, requests)
        self.wait_for_main_page("/admin/")
        # Connecting writes the whole record: every other preference is the default, including
        # the island the file tried to switch off.
        saved = app.wait_for_settings(lambda s: s.get("server_url") == self.panel.url)
        self.assertEqual(saved, {"server_url": self.panel.url, "shortcut_chat": None,
                                 "shortcut_voice": None, "manual_updates": False,
                                 "notch_off": False, "member_area": False})


if __name__ == "__main__":
    unittest.main(verbosity=2)
