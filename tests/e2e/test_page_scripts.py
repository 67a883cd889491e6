"""The main window's page scripts in the real program: which clicks, new windows and script
navigations leave for the desktop's browser (one page of many links, one row per case), links
inside frames, the settings shortcut, and page content that tries to open the browser without
any user action.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_PANEL_BIN set. The session's desktop opener records every URL it is
asked to open (Session.opened_urls); the panels' request logs show what loaded in the window.
"""

import itertools
import json
import re
import unittest

from orvtest import App, Panel, Session, wait_until
from orvtest import x11
from orvtest.servers import free_port

PAGE_TIMEOUT = 60.0
OUTSIDE = "http://example.invalid"
SETTINGS_TITLE = "^Configurações do Orv Vesk$"

# (id, attributes) of the links the decision table clicks; "{panel}" is the panel's origin.
LINKS = [
    ("externo", 'href="https://outro.example.invalid/artigo"'),
    ("painel", 'href="/admin/equipe"'),
    ("painel-blank", 'href="/admin/equipe?aba=1" target="_blank"'),
    ("painel-dl", 'href="/__e2e/download/assinado.csv?dl=1"'),
    ("ancora", 'href="#secao"'),
    ("script", 'href="javascript:document.body.dataset.linkScript = \'1\'"'),
    ("mailto", 'href="mailto:suporte@example.invalid"'),
    ("download", 'href="/__e2e/download/baixar.csv" download'),
    ("download-blank", 'href="/__e2e/download/baixar-aba.csv" download target="_blank"'),
]

# Clicks a link of the table as a page event (no user gesture reaches the engine).
CLICK = """
const link = document.getElementById('t-' + %(id)s);
const event = new MouseEvent(%(type)s, {bubbles: true, cancelable: true, button: %(button)d,
    ctrlKey: %(ctrl)s, shiftKey: %(shift)s, metaKey: %(meta)s});
return {notCancelled: link.dispatchEvent(event), target: link.getAttribute('target')};
"""


def click_script(link_id, kind="click", button=0, ctrl=False, shift=False, meta=False):
    flag = lambda value: "true" if value else "false"  # noqa: E731
    return CLICK % {"id": json.dumps(link_id), "type": json.dumps(kind), "button": button,
                    "ctrl": flag(ctrl), "shift": flag(shift), "meta": flag(meta)}


class PageScriptsTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session().start()
        cls.panel = Panel().start()
        cls.third_party = Panel(host="127.0.0.2").start()
        cls.app = App(cls.session, settings={"server_url": cls.panel.url,
                                             "notch_off": True}).start()
        cls.markers = itertools.count(1)
        try:
            cls.main = cls.app.wait_for_window(title="^Orv Vesk$", timeout=PAGE_TIMEOUT)
            cls.page = cls.panel.wait_for_page(cls.panel.address("/admin/"), exact=True,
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

    @classmethod
    def in_page(cls, script, page=None, server=None):
        page = page or cls.page
        return (server or cls.panel).run_script("", script, page=page["id"], timeout=PAGE_TIMEOUT)

    def marker(self):
        """Sends one more URL outside from the top page and waits for it: whatever was asked
        for before has been decided by then."""
        url = f"{OUTSIDE}/marcador-{next(self.markers)}"
        self.in_page(f"location.href = {url!r}; return null;")
        self.session.wait_for_opened_url(url, timeout=PAGE_TIMEOUT)
        return url

    def opened_since(self, count):
        return self.session.opened_urls()[count:]

    def assert_opens(self, act, expected):
        """`act` hands exactly `expected` to the desktop (or nothing when None); the page in
        the window stays."""
        before = len(self.session.opened_urls())
        act()
        if expected is None:
            marker = self.marker()
            self.assertEqual(self.opened_since(before), [marker])
        else:
            self.session.wait_for_opened_url(expected, timeout=PAGE_TIMEOUT)
            self.marker()
            self.assertEqual(self.opened_since(before)[:-1], [expected])
        self.assertIn(self.page["id"], [p["id"] for p in self.panel.pages()])

    def element_center(self, selector, page=None, server=None):
        return self.in_page(
            f"const e = document.querySelector({selector!r});"
            "const r = e.getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2];", page, server)

    def click_at(self, x, y):
        """A real mouse click at a point of the page's viewport (a user gesture)."""
        self.main.refresh()
        x11.click(self.main.x + int(x), self.main.y + int(y))


class LinkDecisionsTest(PageScriptsTestCase):
    def test_each_kind_of_link_and_navigation_leaves_or_stays_as_decided(self):
        rows = "".join(f'<a id="t-{i}" {attributes}>{i}</a> ' for i, attributes in LINKS)
        self.in_page(f"document.body.insertAdjacentHTML('beforeend', {rows!r}"
                     " + '<p id=\"secao\">seção</p>'); return null;")
        panel = self.panel.address
        answering = self.third_party.address("/resposta")
        silent = f"http://127.0.0.2:{free_port()}/silencio"
        cases = [
            ("link to another site", click_script("externo"),
             "https://outro.example.invalid/artigo"),
            ("panel link with control", click_script("painel", ctrl=True),
             panel("/admin/equipe")),
            ("panel link with shift", click_script("painel", shift=True), panel("/admin/equipe")),
            ("panel link with meta", click_script("painel", meta=True), panel("/admin/equipe")),
            ("panel link, middle button", click_script("painel", "auxclick", button=1),
             panel("/admin/equipe")),
            ("panel link with target _blank", click_script("painel-blank"),
             panel("/admin/equipe?aba=1")),
            ("signed download link of the panel", click_script("painel-dl"),
             panel("/__e2e/download/assinado.csv?dl=1")),
            ("mail link", click_script("mailto"), "mailto:suporte@example.invalid"),
            ("right button is ignored", click_script("externo", "auxclick", button=2), None),
            ("fragment link", click_script("ancora"), None),
            ("script link", click_script("script"), None),
            ("download link", click_script("download"), None),
            ("download link with target _blank", click_script("download-blank"), None),
            ("window.open to another site",
             "return window.open('https://outro.example.invalid/janela');",
             "https://outro.example.invalid/janela"),
            ("window.open without an address", "window.open(); return null;", None),
            ("the page's external-open function",
             "return window.__ORV_VESK_OPEN_EXTERNAL__('https://outro.example.invalid/fn');",
             "https://outro.example.invalid/fn"),
            ("the external-open function refuses other schemes",
             "return window.__ORV_VESK_OPEN_EXTERNAL__('ftp://outro.example.invalid/');", None),
            ("script sets the location to another site",
             "location.href = 'https://outro.example.invalid/redirecionado'; return null;",
             "https://outro.example.invalid/redirecionado"),
            ("script sends the page to a site whose server answers",
             f"location.href = {answering!r}; return null;", answering),
            ("script sends the page to a site where nothing listens",
             f"location.href = {silent!r}; return null;", silent),
            ("fragment change", "location.hash = '#secao'; return null;", None),
        ]
        for name, script, expected in cases:
            with self.subTest(name):
                self.assert_opens(lambda: self.in_page(script), expected)
        state = self.in_page("return {script: document.body.dataset.linkScript || null,"
                             " target: document.getElementById('t-download-blank')"
                             ".getAttribute('target'), path: location.pathname};")
        # The script link ran in the page, the download link lost its target, and no click
        # moved the page.
        self.assertEqual(state, {"script": "1", "target": None, "path": "/admin/"})
        paths = [entry["path"] for entry in self.panel.requests()]
        # The two downloads were fetched by the window itself; nothing the browser got was.
        wait_until(lambda: {"/__e2e/download/baixar.csv", "/__e2e/download/baixar-aba.csv"}
                   <= {e["path"] for e in self.panel.requests()}, PAGE_TIMEOUT)
        self.assertNotIn("/admin/equipe", paths)
        self.assertNotIn("/__e2e/download/assinado.csv", paths)

    def test_a_real_click_on_a_link_to_another_site_goes_to_the_browser(self):
        self.in_page("document.body.insertAdjacentHTML('afterbegin', '<a id=\"real\" "
                     "href=\"https://outro.example.invalid/clicado\">clique</a>'); return null;")
        x, y = self.element_center("#real")
        self.assert_opens(lambda: self.click_at(x, y), "https://outro.example.invalid/clicado")


class FrameLinksTest(PageScriptsTestCase):
    """Frames inside a panel page: one of the panel's own and a sandboxed one (its origin is
    opaque, another origin than the page's). The window refuses frames of other servers, so
    these are the frames a panel page can hold besides video and map embeds."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        child = "/__e2e/frame-child"
        frames = [("gemea", ""), ("isolada", 'sandbox="allow-scripts allow-popups"')]
        html = "".join(f'<iframe id="{n}" name="{n}" src="{cls.panel.address(child)}?f={n}" '
                       f'{extra} style="width:600px;height:200px;display:block;border:0">'
                       '</iframe>' for n, extra in frames)
        cls.in_page(f"document.body.insertAdjacentHTML('afterbegin', {html!r}); return null;")
        cls.twin = cls.panel.wait_for_page(cls.panel.address(child + "?f=gemea"), exact=True,
                                           timeout=PAGE_TIMEOUT)

    def frame_point(self, frame_id, selector):
        """Where on the page an element of a frame is (both frames hold the same page, and
        only the twin can be asked)."""
        fx, fy = self.in_page(f"const r = document.getElementById({frame_id!r})"
                              ".getBoundingClientRect(); return [r.left, r.top];")
        x, y = self.element_center(selector, self.twin)
        return fx + x, fy + y

    def test_a_link_to_another_site_in_a_frame_is_retargeted_to_the_browser(self):
        x, y = self.frame_point("gemea", "#moldura-link-externo")
        self.assert_opens(lambda: self.click_at(x, y), OUTSIDE + "/da-moldura")
        link = self.in_page("const a = document.getElementById('moldura-link-externo');"
                            "return [a.getAttribute('target'), a.getAttribute('rel'),"
                            " location.search];", self.twin)
        self.assertEqual(link, ["_blank", "noopener", "?f=gemea"])

    def test_a_link_in_a_sandboxed_frame_goes_to_the_browser(self):
        x, y = self.frame_point("isolada", "#moldura-link-externo")
        self.assert_opens(lambda: self.click_at(x, y), OUTSIDE + "/da-moldura")

    def test_links_to_the_top_and_to_the_frames_own_origin_are_left_alone(self):
        before = len(self.session.opened_urls())
        x, y = self.frame_point("gemea", "#moldura-link-top")
        self.click_at(x, y)
        self.session.wait_for_opened_url(OUTSIDE + "/topo", timeout=PAGE_TIMEOUT)
        self.assertEqual(self.in_page("return document.getElementById('moldura-link-top')"
                                      ".getAttribute('target');", self.twin), "_top")
        self.in_page("document.getElementById('moldura-link-propria').click(); return null;",
                     self.twin)
        type(self).twin = self.panel.wait_for_page(
            self.panel.address("/__e2e/frame-child?passo=2"), exact=True, timeout=PAGE_TIMEOUT)
        self.assertEqual(self.opened_since(before), [OUTSIDE + "/topo"])
        self.assertEqual(self.in_page("return location.pathname;"), "/admin/")


class NoBrowserWithoutTheUserTest(PageScriptsTestCase):
    """Page content that navigates by itself, in ways that do not show which frame moves, never
    opens the browser. The frame is of the panel's own origin, the case the Referer cannot tell
    from the top page."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        child = cls.panel.address("/__e2e/frame-child?f=p")
        html = (f'<iframe id="propria" name="alvo" src="{child}"></iframe>'
                f'<iframe id="irma" name="irma" src="about:blank"></iframe>')
        cls.in_page(f"document.body.insertAdjacentHTML('afterbegin', {html!r}); return null;")
        cls.own = cls.panel.wait_for_page(child, exact=True, timeout=PAGE_TIMEOUT)

    def test_frames_and_parents_moving_frames_never_open_the_browser(self):
        no_referrer = ("const m = document.createElement('meta'); m.name = 'referrer';"
                       "m.content = 'no-referrer'; document.head.appendChild(m);")
        frame_attacks = [
            ("frame moves itself on a timer",
             "setTimeout(() => { location.href = '%s/ataque-temporizador'; }, 50);" % OUTSIDE),
            ("frame link clicked by the frame's script",
             "document.getElementById('moldura-link-externo').click();"),
            ("frame pops a window by script",
             "const a = document.createElement('a'); a.href = '%s/ataque-janela';"
             "a.target = '_blank'; document.body.appendChild(a); a.click();" % OUTSIDE),
            ("nested frame with referrerpolicy no-referrer",
             "const f = document.createElement('iframe'); f.referrerPolicy = 'no-referrer';"
             "f.src = '%s/ataque-aninhada'; document.body.appendChild(f);" % OUTSIDE),
            ("frame moves its sibling without Referer",
             no_referrer + "parent.frames['irma'].location = '%s/ataque-irma';" % OUTSIDE),
            ("frame without Referer moves itself",
             no_referrer + "setTimeout(() => { location.href = '%s/ataque-sem-referer'; }, 50);"
             % OUTSIDE),
        ]
        parent_attacks = [
            ("parent moves a frame through its window",
             "document.getElementById('irma').contentWindow.location = "
             "'%s/ataque-pai';" % OUTSIDE),
            # (A link click aimed at the frame is the link script's to decide: a click on a
            # link to another site opens it outside, whatever its target.)
            ("parent moves a frame through a named target",
             "const f = document.createElement('form'); f.method = 'get';"
             "f.action = '%s/ataque-nome'; f.target = 'irma'; document.body.appendChild(f);"
             "f.submit();" % OUTSIDE),
        ]
        before = len(self.session.opened_urls())
        for name, script in frame_attacks:
            with self.subTest(name):
                self.in_page(script + " return null;", self.own)
                self.marker()
        for name, script in parent_attacks:
            with self.subTest(name):
                self.in_page(script + " return null;")
                self.marker()
        leaked = [url for url in self.opened_since(before) if "ataque" in url]
        self.assertEqual(leaked, [])
        self.assertEqual(self.in_page("return location.pathname;"), "/admin/")
        self.assertEqual(self.in_page("return location.href;", self.own),
                         self.panel.address("/__e2e/frame-child?f=p"))


class SettingsShortcutTest(PageScriptsTestCase):
    def settings_windows(self):
        return [w for w in self.app.windows() if re.search(SETTINGS_TITLE, w.title)]

    def close_settings(self):
        window = self.app.wait_for_window(title=SETTINGS_TITLE, timeout=PAGE_TIMEOUT)
        window.close()
        wait_until(lambda: not self.settings_windows(), PAGE_TIMEOUT,
                   message="the settings window did not close")

    def test_control_or_meta_and_comma_open_the_settings_window_and_alt_does_not(self):
        self.main.activate()
        x11.press_keys("ctrl+comma")
        self.close_settings()
        self.main.activate()
        key = ("return document.dispatchEvent(new KeyboardEvent('keydown', {key: ',',"
               " bubbles: true, cancelable: true, %s}));")
        self.assertFalse(self.in_page(key % "metaKey: true"))
        self.close_settings()
        self.assertTrue(self.in_page(key % "ctrlKey: true, altKey: true"))
        self.assertTrue(self.in_page(key % "metaKey: true, altKey: true"))
        # A command after them has been answered, so an opening would have happened by now.
        self.in_page("await window.__ORV_SHELL__.invoke('notch_logout', {}); return null;")
        self.assertEqual(self.settings_windows(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
