"""The first run in the real program under X, driven as a person would: the setup page in the
main window takes a typed panel address, probes it and connects; addresses that do not answer
or that the rules refuse leave nothing stored; the settings window forgets the server again.

The setup page and the settings page are local pages: they load no test harness, so what they
show is read from the screen (colours of the palette, a message selected with the mouse and
read back from the X selection). Panel pages are reached through their remote control.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_PANEL_BIN set. $ORV_E2E_SCREENSHOTS names the folder for the screenshots
kept for review (the temporary folder by default).
"""

import json
import os
import re
import shutil
import socket
import tempfile
import unittest
from pathlib import Path

from orvtest import App, Panel, Session, wait_until
from orvtest import x11
from orvtest.image import hex_colour
from orvtest.pointer import move_pointer, park_pointer
from orvtest.selection import read_selection
from orvtest.servers import SilentServer, UntrustedTlsServer, free_port
from orvtest.setup_page import CHECK_TIMEOUT, DARK, LIGHT, PAGE_TIMEOUT, SetupPage

REPOSITORY = Path(__file__).resolve().parents[2]
VERSION = json.loads((REPOSITORY / "orvvesk.conf.json").read_text())["version"]
SCREENSHOTS = Path(os.environ.get("ORV_E2E_SCREENSHOTS") or tempfile.gettempdir())

UNREACHABLE = "Esse endereço não respondeu. Confira e tente de novo."
LOCAL_ONLY = ("O app só aceita http:// na rede interna (localhost, IP privado, nome .local/.lan "
              "ou Tailscale). Para um endereço público, use https://.")
PROBE = "/admin/api/setup-status"
MAIN_SIZE = (1180, 800)
SETTINGS_SIZE = (520, 640)


def reaches_mapped_loopback(port):
    """Whether an IPv6 socket reaches 127.0.0.1:`port` through its IPv4-mapped address."""
    try:
        with socket.create_connection(("::ffff:127.0.0.1", port), timeout=5):
            return True
    except OSError:
        return False


class FirstRunTestCase(unittest.TestCase):
    def setUp(self):
        self.session = Session().start()
        self.addCleanup(self.session.close)
        self.panel = self.start_panel()
        park_pointer()

    def start_panel(self):
        panel = Panel().start()
        self.addCleanup(panel.stop)
        return panel

    def start_app(self, settings=None):
        app = App(self.session, settings=settings).start()
        self.addCleanup(app.terminate)
        main = app.wait_for_window(title="^Orv Vesk$", timeout=PAGE_TIMEOUT,
                                   where=lambda w: (w.width, w.height) == MAIN_SIZE)
        return app, main

    def wait_for_panel_page(self, panel, path="/admin/"):
        """The panel page at `path` in the main window (not the island's)."""
        return panel.wait_for_page(panel.address(path), exact=True, timeout=PAGE_TIMEOUT,
                                   where=lambda p: not p["ilha"])

    def assert_connected(self, app, panel):
        """The panel at `panel` is stored, shown in the main window, and its pages reach the
        program's commands at once."""
        settings = app.wait_for_settings(lambda s: s["server_url"] == panel.url, PAGE_TIMEOUT)
        self.assertFalse(settings["member_area"])
        page = self.wait_for_panel_page(panel)
        self.assertTrue(page["shell"], page)
        self.assertEqual((page["width"], page["height"]), MAIN_SIZE)
        answer = panel.run_script(
            panel.address("/admin/"),
            "return await __ORV_SHELL__.invoke('notch_session_request', {role: 'admin'});",
            exact=True, timeout=PAGE_TIMEOUT)
        self.assertEqual(answer, {"needed": False, "deviceName": ""})
        return settings


class FirstRunTest(FirstRunTestCase):
    def test_typed_address_is_probed_stored_and_opened_without_a_restart(self):
        self.assertFalse(self.session.settings_path.exists())
        app, main = self.start_app()
        page = SetupPage(main).wait_until_ready()
        # No panel yet: the island stays away and nobody talked to the panel.
        self.assertEqual([(w.width, w.height) for w in app.windows()], [MAIN_SIZE])
        self.assertEqual(self.panel.requests(), [])

        page.submit(self.panel.origin)

        settings = self.assert_connected(app, self.panel)
        self.assertEqual(settings, {"server_url": self.panel.url, "shortcut_chat": None,
                                    "shortcut_voice": None, "manual_updates": False,
                                    "notch_off": False, "member_area": False})
        paths = [entry["path"] for entry in self.panel.requests()]
        self.assertLess(paths.index(PROBE), paths.index("/admin/"), paths)
        probe = self.panel.wait_for_request(PROBE)
        self.assertEqual((probe["method"], probe.get("sec_fetch_mode")), ("GET", "no-cors"))
        # The island follows the new server.
        island = self.panel.wait_for_page(self.panel.address("/admin/ilha"), exact=True,
                                          timeout=PAGE_TIMEOUT)
        self.assertTrue(island["ilha"])
        # The panel's pages get their own commands, never the local pages' ones.
        refused = self.panel.run_script(
            self.panel.address("/admin/"),
            "try { await __ORV_SHELL__.invoke('save_server', {url: 'http://127.0.0.1:1/'});"
            " return 'aceito'; } catch (e) { return String(e && e.message || e); }",
            exact=True, timeout=PAGE_TIMEOUT)
        self.assertIn("não permitido", refused)
        self.assertEqual(app.settings()["server_url"], self.panel.url)

    def test_address_that_does_not_answer_is_reported_and_a_second_attempt_connects(self):
        app, main = self.start_app()
        page = SetupPage(main).wait_until_ready()

        page.submit(f"http://127.0.0.1:{free_port()}")

        self.assertEqual(page.message(), UNREACHABLE)
        main.screenshot(SCREENSHOTS / "firstrun-unreachable.png")
        self.assertFalse(self.session.settings_path.exists())
        self.assertEqual(self.panel.requests(), [])

        # The button took the second attempt: nothing else would have sent this probe.
        page.submit(self.panel.origin, replace=True)
        self.panel.wait_for_request(PROBE, CHECK_TIMEOUT)
        self.assert_connected(app, self.panel)


class AddressesNotKeptTest(FirstRunTestCase):
    """Addresses whose check fails after it reached something: nothing is stored and the page
    says why. No traffic leaves the machine."""

    def check_refused(self, typed, expected, reached):
        app, main = self.start_app()
        page = SetupPage(main).wait_until_ready()
        page.submit(typed)
        self.assertEqual(page.message(), expected)
        self.assertTrue(reached(), "the probe never reached the server")
        self.assertFalse(self.session.settings_path.exists())
        self.assertEqual([(w.width, w.height) for w in app.windows()], [MAIN_SIZE])
        return main

    def test_http_address_outside_the_local_network_that_answers_is_refused(self):
        # An IPv4-mapped IPv6 address is outside the local network for the address rule, yet
        # it reaches the panel on 127.0.0.1: a "public" host that answers, without any
        # traffic leaving the machine.
        if not reaches_mapped_loopback(self.panel.port):
            self.skipTest("this machine has no IPv6 to reach 127.0.0.1 as ::ffff:127.0.0.1")
        typed = f"http://[::ffff:127.0.0.1]:{self.panel.port}"
        main = self.check_refused(
            typed, LOCAL_ONLY,
            lambda: self.panel.wait_for_request(PROBE, CHECK_TIMEOUT))
        main.screenshot(SCREENSHOTS / "firstrun-refused.png")

    @unittest.skipUnless(shutil.which("openssl"), "openssl is needed for a test certificate")
    def test_https_address_with_an_untrusted_certificate_does_not_answer(self):
        with tempfile.TemporaryDirectory() as folder:
            tls = UntrustedTlsServer(folder).start()
            self.addCleanup(tls.stop)
            # The probe goes out over https from the local page; the certificate fails.
            self.check_refused(f"https://127.0.0.1:{tls.port}", UNREACHABLE,
                               lambda: tls.connections > 0)

    def test_address_that_never_answers_is_checked_once_until_it_times_out(self):
        silent = SilentServer().start()
        self.addCleanup(silent.stop)
        app, main = self.start_app()
        page = SetupPage(main).wait_until_ready()
        _, button = page.layout(page.capture())

        page.submit(f"http://127.0.0.1:{silent.port}")
        wait_until(lambda: silent.requests(), CHECK_TIMEOUT,
                   message="the probe never reached the server")
        wait_until(page.is_busy, 10.0, message="the button stayed usable during the check")
        # Pressing again while the check runs starts no second one.
        x11.press_keys("Return")
        page.click(button.centre)
        park_pointer()

        self.assertEqual(page.message(), UNREACHABLE)
        self.assertEqual(silent.requests(), [f"GET {PROBE} HTTP/1.1"])
        self.assertFalse(self.session.settings_path.exists())


class ChangeServerTest(FirstRunTestCase):
    def read_page_text(self, window, expected):
        """Selects all text of the local page in `window` and waits for `expected` (a regular
        expression) in it."""
        def select_all():
            window.activate()
            move_pointer(window.x + 8, window.y + 8, clicks=1)
            x11.press_keys("ctrl+a")
            text = read_selection() or ""
            return re.search(expected, text) and text
        window.refresh()
        return wait_until(select_all, PAGE_TIMEOUT, 0.5,
                          message=f"{expected!r} never showed in the page")

    def test_change_server_in_the_settings_window_brings_back_an_empty_setup_page(self):
        app, main = self.start_app({"server_url": self.panel.url, "notch_off": True})
        self.wait_for_panel_page(self.panel)

        self.assertIsNone(self.panel.run_script(
            self.panel.address("/admin/"),
            "return await __ORV_SHELL__.invoke('open_settings', {});", exact=True,
            timeout=PAGE_TIMEOUT))
        settings_window = app.wait_for_window(title="^Configurações do Orv Vesk$",
                                              timeout=PAGE_TIMEOUT)
        self.assertEqual((settings_window.width, settings_window.height), SETTINGS_SIZE)
        # The version comes from get_settings: the page shows it once the command answered.
        text = self.read_page_text(settings_window, rf"Versão\s+{re.escape(VERSION)}")
        self.assertIn("Trocar servidor", text)
        park_pointer()
        settings_window.screenshot(SCREENSHOTS / "firstrun-settings.png")

        # "Trocar servidor" is the page's first control.
        x11.press_keys("Tab", "Return")

        wait_until(lambda: all(w.title != "Configurações do Orv Vesk" for w in app.windows()),
                   PAGE_TIMEOUT, message="the settings window stayed open")
        stored = app.wait_for_settings(lambda s: s["server_url"] is None, PAGE_TIMEOUT)
        self.assertFalse(stored["member_area"])
        self.assertTrue(stored["notch_off"])

        # The setup page is back with an empty field: the address typed now is stored as is
        # (anything left in the field would have spoiled it).
        page = SetupPage(main).wait_until_ready()
        other = self.start_panel()
        page.submit(other.origin)
        other.wait_for_request(PROBE, CHECK_TIMEOUT)
        self.assert_connected(app, other)


class ColourSchemeTest(FirstRunTestCase):
    def test_setup_page_follows_the_desktop_colour_scheme(self):
        # (scheme, the desktop's GTK setting, palette the page must show)
        cases = [("light", "gtk-application-prefer-dark-theme=false", LIGHT),
                 ("dark", "gtk-application-prefer-dark-theme=true", DARK)]
        settings_ini = self.session.config_home / "gtk-3.0" / "settings.ini"
        settings_ini.parent.mkdir(parents=True, exist_ok=True)
        for name, gtk_setting, palette in cases:
            with self.subTest(scheme=name):
                settings_ini.write_text(f"[Settings]\n{gtk_setting}\n")
                app, main = self.start_app()
                page = SetupPage(main, palette).wait_until_ready()
                image = page.wait_until_idle()
                field, button = page.layout(image)
                self.assertEqual(image.at(2, 2), hex_colour(palette["bg"]))
                self.assertEqual(image.at(field.left - 12, field.centre[1]),
                                 hex_colour(palette["card"]))
                self.assertGreater(button.width, 300)
                main.screenshot(SCREENSHOTS / f"firstrun-{name}.png")
                app.terminate()


if __name__ == "__main__":
    unittest.main(verbosity=2)
