"""The tray icon over D-Bus, as a desktop's tray host sees it: the item registered with the
StatusNotifierWatcher (played by the test), its properties, its menu read and clicked through
com.canonical.dbusmenu, Activate as the left click, hostile calls, a watcher that restarts; the
application menu a panel page pops up; and quitting, from the menu and by signals.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN, $ORV_PANEL_BIN and $ORV_TRAY_HOST_BIN set.
"""

import json
import signal
import unittest
from pathlib import Path

from orvtest import App, Panel, Session, wait_until
from orvtest import pointer, x11
from orvtest.tray import (ITEM_INTERFACE, ITEM_PATH, MENU_INTERFACE, StatusNotifierWatcher,
                          TrayItem, call, menu_rows)

PAGE_TIMEOUT = 60.0
MAIN_TITLE = "^Orv Vesk$"

TRAY_MENU = [
    "Abrir Orv Vesk|plain",
    "Nova conversa|plain",
    "Falar com o Vesk|plain",
    "|separator",
    "Configurações…|plain",
    "Trocar servidor…|plain",
    "Iniciar com o sistema|check off",
    "Procurar atualização|plain",
    "|separator",
    "Notch|submenu",
    "  Abrir o Vesk no topo da tela|plain disabled",
    "  |separator",
    "  Mostrar o Vesk no topo da tela|check off",
    "Sair do Orv Vesk|plain",
]


def process_group_alive(group):
    """Whether a running (not only unreaped) process is left in the process group."""
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            return True
    return False


def wait_hidden(window):
    wait_until(lambda: not window.refresh().viewable, 10.0,
               message="the main window is still on screen")


class TrayOverDBusTest(unittest.TestCase):
    """One program with a stored panel (island off) whose item a watcher has registered."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session().start()
        cls.panel = Panel().start()
        cls.watcher = StatusNotifierWatcher().start()
        cls.app = App(cls.session, settings={"server_url": cls.panel.url, "notch_off": True})
        cls.app.start()
        try:
            cls.main = cls.app.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
            cls.panel.wait_for_page(cls.panel.address("/admin/"), exact=True,
                                    timeout=PAGE_TIMEOUT)
            cls.item = TrayItem(cls.watcher.wait_for_item()["service"])
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.terminate()
        cls.watcher.close()
        cls.panel.stop()
        cls.session.close()

    def setUp(self):
        self.assertTrue(self.app.is_running(), self.app.stderr())

    def show_main(self):
        self.item.activate()
        wait_until(lambda: self.main.refresh().viewable, 10.0,
                   message="the main window did not come back")

    def test_item_describes_itself_and_is_not_a_menu(self):
        registration = self.watcher.registrations()[0]
        self.assertRegex(registration["service"], r"^org\.kde\.StatusNotifierItem-\d+-1$")
        props = self.item.properties()
        self.assertEqual(props["Title"], "Orv Vesk")
        self.assertEqual(props["ToolTip"][2], "Orv Vesk")
        self.assertIs(props["ItemIsMenu"], False)
        self.assertEqual(props["Status"], "Active")
        # The default window icon, every size of it, as ARGB32 pixels.
        sizes = [(w, h, data["bytes"]) for w, h, data in props["IconPixmap"]]
        self.assertEqual(sizes, [(32, 32, 32 * 32 * 4), (128, 128, 128 * 128 * 4),
                                 (256, 256, 256 * 256 * 4)])

    def test_menu_layout_is_the_tray_menu(self):
        self.assertEqual(menu_rows(self.item.layout()), TRAY_MENU)

    def test_activate_shows_and_focuses_the_hidden_main_window(self):
        self.main.close()
        wait_hidden(self.main)
        self.assertTrue(self.item.activate()["ok"])
        wait_until(lambda: self.main.refresh().viewable, 10.0,
                   message="Activate did not show the main window")
        wait_until(lambda: x11.active_window_id() == self.main.id, 10.0,
                   message="the main window did not take the focus")

    def test_new_conversation_opens_the_chat_page_in_the_management_area(self):
        self.main.close()
        wait_hidden(self.main)
        self.assertTrue(self.item.click("Nova conversa")["ok"])
        self.panel.wait_for_page(self.panel.address("/admin/chat"), exact=True,
                                 timeout=PAGE_TIMEOUT)
        wait_until(lambda: self.main.refresh().viewable, 10.0,
                   message="the main window did not come to the front")

    def test_autostart_entry_toggles_and_shows_the_facility_state(self):
        entry = self.session.config_home / "autostart" / "br.com.zazudozariz.vesk.desktop"
        for expected in (True, False):
            self.assertTrue(self.item.click("Iniciar com o sistema")["ok"])
            wait_until(lambda: entry.exists() == expected, 10.0,
                       message=f"autostart entry exists: {entry.exists()}")
            state = "check on" if expected else "check off"
            wait_until(lambda: f"Iniciar com o sistema|{state}" in menu_rows(self.item.layout()),
                       10.0, message=f"the check does not read {state}")

    def test_hostile_calls_are_refused_and_the_item_keeps_working(self):
        menu = self.item.menu_path()
        service = self.item.service
        long_text = "x" * 100_000
        calls = [
            (ITEM_PATH, ITEM_INTERFACE, "Activate", "('agora',)"),
            (ITEM_PATH, ITEM_INTERFACE, "Activate", "()"),
            (ITEM_PATH, ITEM_INTERFACE, "ContextMenu", "(1, 2, 3)"),
            (ITEM_PATH, ITEM_INTERFACE, "Scroll", "('up', 5)"),
            (ITEM_PATH, ITEM_INTERFACE, "Destroy", "()"),
            (ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
             f"('{ITEM_INTERFACE}', 'NoSuchProperty')"),
            (ITEM_PATH, "org.freedesktop.DBus.Properties", "Set",
             f"('{ITEM_INTERFACE}', 'Title', <'outro'>)"),
            ("/NoSuchObject", ITEM_INTERFACE, "Activate", "(0, 0)"),
            (menu, MENU_INTERFACE, "Event", "(999999, 'clicked', <''>, uint32 0)"),
            (menu, MENU_INTERFACE, "Event", "(-1, 'clicked', <''>, uint32 0)"),
            (menu, MENU_INTERFACE, "Event", f"(1, '{long_text}', <''>, uint32 0)"),
            (menu, MENU_INTERFACE, "Event", "('1', 'clicked')"),
            (menu, MENU_INTERFACE, "GetLayout", "(-5, -5, ['label'])"),
            (menu, MENU_INTERFACE, "GetLayout", "('raiz',)"),
            (menu, MENU_INTERFACE, "GetGroupProperties", "([1, 2, 99999], ['label'])"),
            (menu, MENU_INTERFACE, "AboutToShow", "(424242,)"),
            (menu, MENU_INTERFACE, "EventGroup", "([(999, 'clicked', <0>, uint32 0)],)"),
        ]
        for path, interface, method, args in calls:
            with self.subTest(method=method, args=args[:60]):
                call(service, path, interface, method, args)
                self.assertTrue(self.app.is_running(), self.app.stderr())
        # Nothing was taken for a click: the window and the page stay as they were.
        self.assertEqual(self.app.exit_code(), None)
        self.assertEqual(menu_rows(self.item.layout()), TRAY_MENU)
        self.assertTrue(self.item.activate()["ok"])

    def test_watcher_that_comes_back_gets_the_item_again(self):
        self.watcher.close()
        type(self).watcher = StatusNotifierWatcher().start()
        registration = self.watcher.wait_for_item()
        self.assertEqual(registration["service"], self.item.service)
        self.assertEqual(menu_rows(self.item.layout()), TRAY_MENU)
        self.main.close()
        wait_hidden(self.main)
        self.show_main()

    def test_app_menu_reload_reloads_the_page(self):
        self.show_main()
        page = self.panel.wait_for_page(self.panel.address("/admin/"), timeout=PAGE_TIMEOUT)
        path = self.panel.run_script(page["href"], "return location.pathname + location.search;",
                                     exact=True, timeout=PAGE_TIMEOUT)
        loads = lambda: [r for r in self.panel.requests() if r["path"] == path]
        before = len(loads())
        # The pointer over the window's centre, where the menu opens.
        self.main.refresh()
        pointer.move_pointer(self.main.x + self.main.width // 2,
                             self.main.y + self.main.height // 2)
        outcome = self.panel.run_script(
            page["href"], "return await window.__ORV_SHELL__.invoke('show_app_menu', {});",
            exact=True, timeout=PAGE_TIMEOUT)
        self.assertIsNone(outcome)
        # Down to the fourth entry (the separator is skipped): "Recarregar".
        x11.press_keys("Down", "Down", "Down", "Return")
        wait_until(lambda: len(loads()) > before, PAGE_TIMEOUT,
                   message=f"the page was not requested again; requests: {self.panel.requests()}")


class QuitTest(unittest.TestCase):
    def setUp(self):
        self.session = Session().start()
        self.addCleanup(self.session.close)
        self.watcher = StatusNotifierWatcher().start()
        self.addCleanup(self.watcher.close)

    def start_app(self):
        app = App(self.session).start()
        self.addCleanup(app.terminate)
        main = app.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
        return app, main

    def remembered_main(self):
        path = self.session.app_config_dir / ".window-state.json"
        return json.loads(path.read_text())["main"]

    def test_quit_from_the_menu_ends_with_status_0_while_the_main_window_is_hidden(self):
        app, main = self.start_app()
        item = TrayItem(self.watcher.wait_for_item()["service"])
        main.close()
        wait_hidden(main)
        self.assertTrue(item.click("Sair do Orv Vesk")["ok"])
        self.assertEqual(app.wait_exit(30), 0, app.stderr())
        # The normal shutdown ran: the last geometry was written, and no web process is left.
        self.assertFalse(self.remembered_main()["visible"])
        wait_until(lambda: not process_group_alive(app.pid), 10.0,
                   message="processes of the program are left")

    def test_stop_signals_end_with_status_0(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                app, main = self.start_app()
                wait_until(lambda: self.remembered_main()["visible"], 20.0,
                           ignore=(FileNotFoundError, KeyError, json.JSONDecodeError),
                           message="the main window's geometry was never written")
                app.process.send_signal(sig)
                self.assertEqual(app.wait_exit(30), 0, app.stderr())
                wait_until(lambda: not process_group_alive(app.pid), 10.0,
                           message="processes of the program are left")
                self.assertEqual((self.remembered_main()["width"],
                                  self.remembered_main()["height"]), (1180, 800))

if __name__ == "__main__":
    unittest.main(verbosity=2)
