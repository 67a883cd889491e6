"""The two global shortcuts of the real program: X key presses from outside any window open the
panel's chat pages (seen in the panel's request log), whatever lock is on; and save_shortcuts
called from the settings window refuses a combination another X client holds, keeps the old
shortcuts working and the settings file untouched, and switches a shortcut off.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN, $ORV_APP_HOST_BIN and $ORV_PANEL_BIN set.
"""

import unittest

from orvtest import App, Panel, Session, wait_until, x11
from orvtest.host import HostApp
from orvtest.keyboard import KeyHolder, locked_modifiers, press

PAGE_TIMEOUT = 60.0
NUM_LOCK = 0x10  # Mod2 on the usual keymaps
CHAT = "/admin/chat"
VOICE = "/admin/chat?voz=1"
SETTINGS_TITLE = "^Configurações do Orv Vesk$"


class ShortcutTestCase(unittest.TestCase):
    """One program with a stored panel address (island off), its main window on "/admin/"."""

    app_class = App

    @classmethod
    def setUpClass(cls):
        cls.session = Session().start()
        cls.panel = Panel().start()
        cls.app = cls.app_class(cls.session, settings={"server_url": cls.panel.url,
                                                       "notch_off": True}).start()
        try:
            cls.panel.wait_for_page(cls.panel.address("/admin/"), exact=True,
                                    timeout=PAGE_TIMEOUT)
            cls.main = cls.app.wait_for_window(title="^Orv Vesk$", timeout=PAGE_TIMEOUT)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.terminate()
        cls.panel.stop()
        cls.session.close()

    def paths_since(self, mark, wanted=(CHAT, VOICE)):
        return [e["path"] for e in self.panel.requests()[mark:] if e["path"] in wanted]

    def press_and_wait(self, keys, path):
        """Presses `keys` and waits until the panel was asked for `path`; answers the request
        log's length before the press."""
        mark = len(self.panel.requests())
        press(keys)
        wait_until(lambda: path in self.paths_since(mark), PAGE_TIMEOUT,
                   message=f"{keys} did not open {path}; stderr: {self.app.stderr()}")
        return mark


class PressTest(ShortcutTestCase):
    def tearDown(self):
        if locked_modifiers() & NUM_LOCK:
            press("Num_Lock")

    def go(self, path, known):
        """Waits for the main window's new page at `path` (one not in `known`)."""
        return self.panel.wait_for_page(self.panel.address(path), exact=True,
                                        timeout=PAGE_TIMEOUT, where=lambda p: p["id"] not in known)

    def known_pages(self):
        return {p["id"] for p in self.panel.pages(live_only=False)}

    def open_link(self, link):
        later = App(self.session, args=(link,), name="later").start()
        try:
            self.assertEqual(later.wait_exit(60.0), 0)
        finally:
            later.terminate()

    def test_the_page_moving_itself_after_a_refused_load_decides_where_the_shortcut_goes(self):
        # The user works in the member area.
        known = self.known_pages()
        self.open_link("orvvesk://")
        page = self.go("/admin/", known)
        known = self.known_pages()
        self.panel.run_script("", "location.href = '/'; return null;", page=page["id"],
                              timeout=PAGE_TIMEOUT)
        page = self.go("/", known)
        # A link to a download: the window is told to load it, its rules send it to the
        # browser instead, and the page stays.
        self.open_link("orvvesk://relatorio?dl=1")
        self.session.wait_for_opened_url(self.panel.address("/relatorio?dl=1"), PAGE_TIMEOUT)
        # The page moves into the management area by itself, without a load.
        self.panel.run_script("", "history.pushState({}, '', '/admin/conversas'); return null;",
                              page=page["id"], timeout=PAGE_TIMEOUT)
        mark = len(self.panel.requests())
        press("ctrl+shift+space")
        wait_until(lambda: self.paths_since(mark, (CHAT, "/chat")), PAGE_TIMEOUT,
                   message=f"the shortcut opened no chat page; asked since: "
                   f"{[e['path'] for e in self.panel.requests()[mark:]]}; "
                   f"stderr: {self.app.stderr()}")
        self.assertEqual(self.paths_since(mark, (CHAT, "/chat")), [CHAT])

    def test_defaults_open_chat_and_voice_and_bring_the_window_back(self):
        self.main.close()  # the title bar's close only hides it
        wait_until(lambda: not self.app.windows(), PAGE_TIMEOUT,
                   message="the main window did not hide")

        mark = self.press_and_wait("ctrl+shift+space", CHAT)
        shown = self.app.wait_for_window(title="^Orv Vesk$", timeout=PAGE_TIMEOUT)
        self.assertEqual(shown.id, self.main.id)
        self.press_and_wait("ctrl+shift+Return", VOICE)
        self.panel.wait_for_page(self.panel.address(VOICE), exact=True, timeout=PAGE_TIMEOUT)
        # Each press opened its page once; the releases in between did nothing.
        self.assertEqual(self.paths_since(mark), [CHAT, VOICE])
        wait_until(lambda: (w := self.app.active_window()) and w.id == self.main.id,
                   PAGE_TIMEOUT, message="the main window did not come to the front")

    def test_shortcuts_work_with_num_lock_on(self):
        press("Num_Lock")
        wait_until(lambda: locked_modifiers() & NUM_LOCK, 10.0, message="NumLock stayed off")
        self.press_and_wait("ctrl+shift+space", CHAT)
        self.press_and_wait("ctrl+shift+Return", VOICE)


class SaveFromSettingsWindowTest(ShortcutTestCase):
    """save_shortcuts as the settings page calls it: from the local page of the settings
    window."""

    app_class = HostApp

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.panel.run_script(cls.panel.address("/admin/"),
                                 "return await __ORV_SHELL__.invoke('open_settings', {});",
                                 exact=True, timeout=PAGE_TIMEOUT)
            cls.app.wait_for_window(title=SETTINGS_TITLE, timeout=PAGE_TIMEOUT)
        except Exception:
            cls.tearDownClass()
            raise

    def save(self, chat, voice):
        return self.app.call_from_page(self.panel, "/config.html", "save_shortcuts",
                                       {"chat": chat, "voice": voice}, timeout=PAGE_TIMEOUT)

    def test_a_combination_another_program_holds_is_refused_and_nothing_changes(self):
        self.assertEqual(self.save("CmdOrCtrl+Shift+Space", "CmdOrCtrl+Shift+Enter"),
                         {"ok": True, "value": None})
        before = self.session.settings_path.read_bytes()

        with KeyHolder("ctrl+alt+k"):
            outcome = self.save("Ctrl+Alt+K", "Ctrl+Alt+J")
        message = ('Atalho "Ctrl+Alt+K" indisponível (outro programa usa?): '
                   "outro programa já reservou esta combinação de teclas")
        self.assertEqual(outcome, {"ok": False, "error": message})
        self.assertIn(message + "\n", self.app.stderr())
        self.assertEqual(self.session.settings_path.read_bytes(), before)
        # The previous pair is registered again; the refused one is not.
        mark = len(self.panel.requests())
        press("ctrl+alt+j")
        self.press_and_wait("ctrl+shift+space", CHAT)
        self.press_and_wait("ctrl+shift+Return", VOICE)
        self.assertEqual(self.paths_since(mark), [CHAT, VOICE])

    def test_an_empty_voice_text_switches_it_off(self):
        self.assertEqual(self.save(" Ctrl+Alt+L ", ""), {"ok": True, "value": None})
        stored = self.app.settings()
        self.assertEqual((stored["shortcut_chat"], stored["shortcut_voice"]), ("Ctrl+Alt+L", ""))
        self.assertEqual(stored["server_url"], self.panel.url)

        mark = len(self.panel.requests())
        press("ctrl+shift+Return")
        self.press_and_wait("ctrl+alt+l", CHAT)
        self.assertEqual(self.paths_since(mark), [CHAT])

    def test_a_key_is_the_same_physical_key_on_every_layout(self):
        # On a German keyboard the key that types Y on a US one types Z, and Y sits where US
        # has Z. "KeyY" names the key, not the letter.
        x11.run_tool("setxkbmap", "de")
        try:
            self.assertEqual(self.save("Ctrl+Alt+KeyY", "Ctrl+Shift+KeyQ"),
                             {"ok": True, "value": None})
            mark = len(self.panel.requests())
            press("ctrl+alt+y")  # the letter Y, elsewhere: nothing
            self.press_and_wait("ctrl+shift+q", VOICE)
            self.press_and_wait("ctrl+alt+z", CHAT)
            self.assertEqual(self.paths_since(mark), [VOICE, CHAT])
        finally:
            x11.run_tool("setxkbmap", "us")


if __name__ == "__main__":
    unittest.main(verbosity=2)
