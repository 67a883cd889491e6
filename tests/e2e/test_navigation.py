"""What may load in the real program's main window and what leaves it for the desktop's default
browser or mail program: links, scripts, new windows, frames inside panel pages, schemes that
are never opened, and the panel area remembered as the user moves between pages.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_PANEL_BIN set. The session's desktop opener records every URL it is
asked to open (Session.opened_urls).
"""

import itertools
import json
import unittest
import urllib.parse

from orvtest import App, Panel, Session, wait_until
from orvtest import x11
from orvtest.file_writes import FileWrites

PAGE_TIMEOUT = 60.0
OUTSIDE = "http://example.invalid"
WAIT_FOR_LOAD = ("while (document.readyState !== 'complete') "
                 "await new Promise((resolve) => setTimeout(resolve, 50));")


class MainWindowTestCase(unittest.TestCase):
    """One program with a stored panel address and no island; its main window starts on the
    panel's "/admin/"."""

    member_area = False

    @classmethod
    def setUpClass(cls):
        cls.session = Session().start()
        cls.panel = Panel().start()
        cls.third_party = Panel(host="127.0.0.2").start()
        cls.app = App(cls.session, settings={"server_url": cls.panel.url, "notch_off": True,
                                             "member_area": cls.member_area}).start()
        cls.markers = itertools.count(1)
        try:
            cls.main = cls.app.wait_for_window(title="^Orv Vesk$", timeout=PAGE_TIMEOUT)
            first = "/" if cls.member_area else "/admin/"
            cls.page = cls.panel.wait_for_page(cls.panel.address(first), exact=True,
                                               timeout=PAGE_TIMEOUT)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.terminate()
        cls.third_party.stop()
        cls.panel.stop()
        cls.session.close()

    # -- the page in the main window -----------------------------------------------------------

    @classmethod
    def in_page(cls, script, page=None):
        page = page or cls.page
        return cls.panel.run_script("", script, page=page["id"], timeout=PAGE_TIMEOUT)

    @classmethod
    def go(cls, path):
        """Loads a panel path from the current page, as a panel link would, and waits until the
        new page has finished loading."""
        address = cls.panel.address(path)
        # A page left a moment ago still counts as live for a few seconds: only a page that did
        # not exist before is the new one.
        known = {p["id"] for p in cls.panel.pages(live_only=False)}
        cls.in_page(f"location.href = {address!r}; return null;")
        cls.page = cls.panel.wait_for_page(address, exact=True, timeout=PAGE_TIMEOUT,
                                           where=lambda p: p["id"] not in known)
        cls.in_page(WAIT_FOR_LOAD + " return null;")
        return cls.page

    def click(self, selector, page=None):
        """A real mouse click on the element, as a user's (the engine sees a user gesture)."""
        box = self.in_page(
            f"const element = document.querySelector({selector!r});"
            "element.scrollIntoView({block: 'center'});"
            "const r = element.getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2];", page)
        self.main.refresh()
        x11.click(self.main.x + int(box[0]), self.main.y + int(box[1]))

    def marker(self):
        """Sends one more URL outside from the page and waits for it: whatever the page asked
        for before has been decided by then."""
        url = f"{OUTSIDE}/marcador-{next(self.markers)}"
        self.in_page(f"location.href = {url!r}; return null;")
        self.session.wait_for_opened_url(url, timeout=PAGE_TIMEOUT)
        return url

    def assert_page_stayed(self):
        """The page in the main window is still the one it was, at the same address."""
        href = self.in_page("return location.href;")
        self.assertEqual(href, self.page["href"])
        self.assertIn(self.page["id"], [p["id"] for p in self.panel.pages()])

    def opened_since(self, count):
        return self.session.opened_urls()[count:]

    def assert_each_goes_outside(self, cases):
        """`cases`: (name, action, URL) rows; each action hands exactly that URL to the desktop
        and the page stays."""
        for name, act, expected in cases:
            with self.subTest(name):
                before = len(self.session.opened_urls())
                act()
                self.session.wait_for_opened_url(expected, timeout=PAGE_TIMEOUT)
                self.assertEqual(self.opened_since(before), [expected])
                self.assert_page_stayed()

    def window_ids(self):
        return x11.search_windows("--pid", str(self.app.pid), visible_only=False)


class LeavingTheWindowTest(MainWindowTestCase):
    def test_links_and_scripts_to_other_places_go_to_the_desktop(self):
        self.go("/__e2e/links")
        cases = [
            ("signed download link", lambda: self.click("#link-dl"),
             self.panel.address("/__e2e/download/relatorio.csv?dl=1")),
            ("link to another site", lambda: self.click("#link-externo"), OUTSIDE + "/"),
            ("mail link", lambda: self.click("#link-mailto"), "mailto:suporte@example.invalid"),
            ("script sets the location", lambda: self.in_page(
                "location.href = 'https://outro.example.invalid/pagina?x=1'; return null;"),
             "https://outro.example.invalid/pagina?x=1"),
            ("video watch page", lambda: self.in_page(
                "location.href = 'https://www.youtube.com/watch?v=x'; return null;"),
             "https://www.youtube.com/watch?v=x"),
            ("video embed over http", lambda: self.in_page(
                "location.href = 'http://www.youtube.com/embed/x'; return null;"),
             "http://www.youtube.com/embed/x"),
            ("map without the embed output", lambda: self.in_page(
                "location.href = 'https://www.google.com/maps?q=x'; return null;"),
             "https://www.google.com/maps?q=x"),
        ]
        self.assert_each_goes_outside(cases)
        self.assertFalse(any("relatorio.csv" in e["path"] for e in self.panel.requests()))

    def test_new_windows_never_open_and_their_address_goes_outside(self):
        self.go("/__e2e/links")
        windows = self.window_ids()
        cases = [
            ("link with target=_blank", lambda: self.click("#link-blank"),
             self.panel.address("/admin/equipe")),
            ("window.open", lambda: self.click("#botao-window-open"), OUTSIDE + "/janela"),
        ]
        self.assert_each_goes_outside(cases)
        # Without a click the engine's pop-up blocker stops window.open before it asks.
        self.assertIsNone(self.in_page("return window.open('https://outro.example.invalid/w');"))
        self.assertIsNone(self.in_page("return window.__janelaAberta;"))
        self.assertEqual(self.window_ids(), windows)
        self.assertEqual([w.id for w in self.app.windows()], [self.main.id])
        self.assertFalse(any(e["path"] == "/admin/equipe" for e in self.panel.requests()))

    def test_a_panel_link_whose_dl_is_not_1_stays_in_the_window(self):
        self.go("/__e2e/links")
        before = len(self.session.opened_urls())
        self.click("#link-dl-zero")
        type(self).page = self.panel.wait_for_page(self.panel.address("/admin/relatorios?dl=0"),
                                                   exact=True, timeout=PAGE_TIMEOUT)
        self.assertEqual(self.opened_since(before), [])


class SchemesNeverOpenedTest(MainWindowTestCase):
    def test_script_data_file_and_blob_urls_neither_load_nor_leave(self):
        targets = [
            ("javascript", "'javascript:void(document.body.dataset.js = \"1\")'"),
            ("data", "'data:text/html,<p id=dados>dados</p>'"),
            ("file", "'file:///etc/hostname'"),
            ("blob", "URL.createObjectURL(new Blob(['<p>blob</p>'], {type: 'text/html'}))"),
        ]
        windows = self.window_ids()
        before = len(self.session.opened_urls())
        for name, target in targets:
            with self.subTest(name, how="window.open"):
                self.assertTrue(self.in_page(f"return window.open({target}) === null;"))
                self.marker()
                self.assert_page_stayed()
            with self.subTest(name, how="location"):
                self.in_page(f"location.href = {target}; return null;")
                self.marker()
                self.assert_page_stayed()
        # Only the markers went outside, and no window was added.
        self.assertTrue(all(url.startswith(OUTSIDE + "/marcador-")
                            for url in self.opened_since(before)), self.opened_since(before))
        self.assertEqual(self.window_ids(), windows)


class FramesTest(MainWindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.third_party_frame = cls.third_party.address("/__e2e/frame-child")
        cls.opened_before = len(cls.session.opened_urls())
        cls.go("/__e2e/frames?frame=" + urllib.parse.quote(cls.third_party_frame, safe=""))
        cls.child = cls.panel.wait_for_page(cls.panel.address("/__e2e/frame-child"), exact=True,
                                            timeout=PAGE_TIMEOUT)

    def test_frames_in_a_panel_page_never_open_the_browser(self):
        frame_state = self.in_page("""
            const href = (id) => {
              try { return document.getElementById(id).contentWindow.location.href; }
              catch (e) { return e.name; }
            };
            return {third: href('moldura-outra-origem'), own: href('moldura-mesma-origem')};
        """)
        # The third-party frame was refused: it still holds its first empty document.
        self.assertEqual(frame_state, {"third": "about:blank",
                                       "own": self.panel.address("/__e2e/frame-child")})
        self.assertEqual(self.third_party.requests(), [])
        self.marker()
        opened = self.opened_since(self.opened_before)
        # The video embed is allowed in a panel page: it is neither refused to the browser nor
        # sent there (this machine has no network, so it does not show anything either).
        self.assertFalse(any("youtube" in url for url in opened), opened)
        self.assertNotIn(self.third_party_frame, opened)
        self.assert_page_stayed()

    def test_a_frame_link_that_targets_the_whole_window_leaves_like_a_top_level_load(self):
        self.in_page("document.getElementById('moldura-link-top').click(); return null;",
                     page=self.child)
        self.session.wait_for_opened_url(OUTSIDE + "/topo", timeout=PAGE_TIMEOUT)
        self.assert_page_stayed()

    def test_a_frame_navigating_itself_elsewhere_does_not_open_the_browser(self):
        # The frame element's address does not change, so only who started the navigation (the
        # frame, without a user gesture) tells it from a top-level one.
        before = len(self.session.opened_urls())
        self.in_page("document.getElementById('moldura-link-externo').click(); return null;",
                     page=self.child)
        self.marker()
        self.assertNotIn(OUTSIDE + "/da-moldura", self.opened_since(before))
        self.assertEqual(self.in_page("return location.href;", page=self.child),
                         self.panel.address("/__e2e/frame-child"))


class PanelAreaTest(MainWindowTestCase):
    def test_the_settings_file_is_rewritten_once_per_change_of_area(self):
        path = self.session.settings_path
        with FileWrites(path) as watch:
            # (page loaded, area stored afterwards, writes expected so far)
            steps = [
                ("/", True, 1),
                ("/chat", True, 1),
                ("/member/perfil", True, 1),  # no area of its own
                ("/a/resumo-semanal", True, 1),
                ("/admin/relatorios/maio", False, 2),
                ("/admin", False, 2),
                ("/media/video-1", False, 2),
                ("/chat/c-101", True, 3),
                ("/qualquer/coisa?x=1", True, 3),
            ]
            for page, member_area, writes in steps:
                with self.subTest(page=page):
                    self.go(page)
                    settings = self.app.wait_for_settings(
                        lambda s, m=member_area: s["member_area"] == m, timeout=PAGE_TIMEOUT)
                    wait_until(lambda w=writes: watch.writes() >= w, PAGE_TIMEOUT,
                               message=f"settings.json written {watch.writes()} times")
                    self.assertEqual(watch.writes(), writes)
                    self.assertEqual(settings, {
                        "server_url": self.panel.url, "shortcut_chat": None,
                        "shortcut_voice": None, "manual_updates": False, "notch_off": True,
                        "member_area": member_area})
            # A load still on its way when the last step was checked would show here.
            self.go("/member/perfil")
            self.assertEqual(watch.writes(), 3)
        self.assertEqual(json.loads(path.read_text())["member_area"], True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
