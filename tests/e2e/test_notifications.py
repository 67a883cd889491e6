"""Notifications of the panel's pages in the real program: what the desktop's notification
server receives, the conversation opened when the user comes back to the window, and a click on
the notification where the server reports clicks. Against the harness's own notification server
(with and without the "actions" capability) and once against Debian's dunst.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_PANEL_BIN set.
"""

import json
import tempfile
import unittest
from pathlib import Path

from orvtest import App, Panel, Session, wait_until
from orvtest import x11
from orvtest.dunst import Dunst, dunst_available
from orvtest.notifications import NotificationServer

PAGE_TIMEOUT = 60.0
NOTIFY_TIMEOUT = 60.0

# Raises a notification the way the panel does; `title`, `body` and `url` are JSON values.
RAISE = """
const options = {};
if (%(body)s !== null) options.body = %(body)s;
if (%(url)s !== null) options.data = {url: %(url)s};
const note = new Notification(%(title)s, options);
return {closeIsNoop: note.close() === undefined, onclick: note.onclick};
"""


def raise_script(title, body=None, url=None):
    return RAISE % {"title": json.dumps(title), "body": json.dumps(body), "url": json.dumps(url)}


# The page the main window shows, as the tests move it.
shown = {}


def setUpModule():
    global session, panel, app, main
    session = Session().start()
    panel = Panel().start()
    app = App(session, settings={"server_url": panel.url, "notch_off": True}).start()
    try:
        main = app.wait_for_window(title="^Orv Vesk$", timeout=PAGE_TIMEOUT)
        shown["page"] = panel.wait_for_page(panel.address("/admin/"), exact=True,
                                            timeout=PAGE_TIMEOUT)
    except Exception:
        tearDownModule()
        raise


def tearDownModule():
    app.terminate()
    panel.stop()
    session.close()


class NotificationTestCase(unittest.TestCase):
    actions = False

    @classmethod
    def setUpClass(cls):
        cls.server = NotificationServer(actions=cls.actions).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        # Every test starts on the panel's start page, in the shown and focused main window.
        self.show_main()
        self.page = self.go("/admin/")

    @property
    def page(self):
        return shown["page"]

    @page.setter
    def page(self, value):
        shown["page"] = value

    def in_page(self, script):
        return panel.run_script("", script, page=self.page["id"], timeout=PAGE_TIMEOUT)

    def go(self, path):
        known = self.known_pages()
        self.in_page(f"location.href = {panel.address(path)!r}; return null;")
        return self.wait_for_new_page(path, known)

    def wait_for_new_page(self, path, known):
        return panel.wait_for_page(panel.address(path), exact=True, timeout=PAGE_TIMEOUT,
                                   where=lambda p: p["id"] not in known)

    def show_main(self):
        """Brings the main window to the front, as the user picking it does."""
        for window in app.windows():
            if window.id != main.id:
                window.close()
        wait_until(lambda: [w.id for w in app.windows()] == [main.id], PAGE_TIMEOUT,
                   message="the main window is not the only one shown")
        main.activate()
        wait_until(lambda: x11.focused_window_id() == main.id, PAGE_TIMEOUT,
                   message="the main window did not get the focus")

    def leave_main(self):
        """The user goes to another window (the settings window) and leaves the panel."""
        self.in_page("await window.__ORV_SHELL__.invoke('open_settings', {}); return null;")
        app.wait_for_window(title="^Configurações do Orv Vesk$", timeout=PAGE_TIMEOUT)
        wait_until(lambda: x11.focused_window_id() not in (None, main.id), PAGE_TIMEOUT,
                   message="the main window kept the focus")

    def hide_main(self):
        main.close()
        wait_until(lambda: not main.refresh().viewable, PAGE_TIMEOUT,
                   message="the main window is still on screen after the close request")

    def known_pages(self):
        return {p["id"] for p in panel.pages(live_only=False)}


class PageSideTest(NotificationTestCase):
    def test_the_page_sees_a_granted_notification_interface_and_the_desktop_globals(self):
        state = self.in_page("""
            const before = Notification.permission;
            let called = null;
            const requested = await Notification.requestPermission((p) => { called = p; });
            return {before, requested, called, desktop: window.__ORV_VESK_DESKTOP__,
                    notify: typeof window.__ORV_VESK_NOTIFY__};
        """)
        self.assertEqual(state, {"before": "granted", "requested": "granted", "called": "granted",
                                 "desktop": True, "notify": "function"})

    def test_remember_notification_and_open_external_answer_their_messages(self):
        huge = "/chat/" + "c" * 1_000_000
        cases = [
            ("relative path", "remember_notification", "/chat/c-1", None),
            ("absolute on the panel", "remember_notification", panel.address("/chat/c-2"), None),
            ("another site", "remember_notification", "https://example.invalid/chat",
             "fora do servidor do Vesk"),
            ("another port of the panel's host", "remember_notification",
             "http://127.0.0.1:1/chat", "fora do servidor do Vesk"),
            ("malformed", "remember_notification", "http://[::1/chat", "endereço inválido"),
            ("huge path on the panel", "remember_notification", huge, None),
            ("huge address elsewhere", "remember_notification",
             "https://example.invalid" + huge, "fora do servidor do Vesk"),
            ("ftp", "open_external", "ftp://example.invalid/f", "esquema não permitido: ftp"),
            ("words", "open_external", "não é endereço", "endereço inválido"),
        ]
        for name, command, url, message in cases:
            with self.subTest(name):
                outcome = self.in_page(f"""
                    try {{
                      return {{ok: true, value: await window.__ORV_SHELL__.invoke(
                          {json.dumps(command)}, {{url: {json.dumps(url)}}})}};
                    }} catch (e) {{ return {{ok: false, error: e.message}}; }}
                """)
                expected = {"ok": True, "value": None} if message is None else \
                    {"ok": False, "error": message}
                self.assertEqual(outcome, expected)


class WithoutActionsTest(NotificationTestCase):
    def test_title_and_body_arrive_without_an_action(self):
        # This server reads markup in bodies: what the page wrote must arrive as plain text.
        answer = self.in_page(raise_script("Nova mensagem do Vesk", "Ana <b>respondeu</b> & saiu",
                                           "/chat/c-11"))
        self.assertEqual(answer, {"closeIsNoop": True, "onclick": None})
        note = self.server.wait_for("Nova mensagem do Vesk", NOTIFY_TIMEOUT)
        self.assertEqual((note["app_name"], note["body"], note["actions"]),
                         ("Orv Vesk", "Ana &lt;b&gt;respondeu&lt;/b&gt; &amp; saiu", []))
        self.in_page(raise_script("Só o título"))
        self.assertEqual(self.server.wait_for("Só o título", NOTIFY_TIMEOUT)["body"], "")

    def test_the_conversation_opens_when_the_user_comes_back_to_the_window(self):
        self.leave_main()
        self.in_page(raise_script("Resposta enquanto fora", "Bruno", "/chat/c-21"))
        self.server.wait_for("Resposta enquanto fora", NOTIFY_TIMEOUT)
        # The remembering call goes out right after the notification; give it its answer.
        self.in_page("return null;")
        known = self.known_pages()
        self.show_main()
        self.page = self.wait_for_new_page("/chat/c-21", known)

    def test_a_notification_while_the_window_has_the_focus_is_not_remembered(self):
        self.in_page(raise_script("Com a janela à frente", "", "/chat/c-31"))
        self.server.wait_for("Com a janela à frente", NOTIFY_TIMEOUT)
        self.in_page("return null;")
        self.leave_main()
        known = self.known_pages()
        self.show_main()
        # A round trip through the page after the focus came back: no new page appeared.
        self.assertEqual(self.in_page("return location.pathname;"), "/admin/")
        self.assertFalse([p for p in panel.pages() if p["id"] not in known])

    def test_oversized_texts_with_control_characters_are_shortened(self):
        self.in_page("""
            const title = 'Título\\u0007\\u0000 ' + 'T'.repeat(1 << 20);
            const body = 'linha 1\\nlinha\\u001b[31m 2 ' + 'B'.repeat(2 << 20);
            new Notification(title, {body});
            return null;
        """)
        note = self.server.wait_for(lambda n: n["summary"].startswith("Título"), NOTIFY_TIMEOUT)
        self.assertEqual(len(note["summary"]), 200)
        self.assertTrue(note["summary"].startswith("Título   TTT"), note["summary"][:20])
        self.assertTrue(note["summary"].endswith("…"))
        self.assertEqual(len(note["body"]), 1000)
        self.assertTrue(note["body"].startswith("linha 1\nlinha [31m 2 B"), note["body"][:30])
        # The page and the program carry on.
        self.assertEqual(self.in_page("return 1 + 1;"), 2)
        self.assertTrue(app.is_running())


class WithActionsTest(NotificationTestCase):
    actions = True

    def test_a_click_on_the_notification_shows_the_window_with_the_conversation(self):
        self.hide_main()
        self.in_page(raise_script("Clique para abrir", "Carla", "/chat/c-41"))
        note = self.server.wait_for("Clique para abrir", NOTIFY_TIMEOUT)
        self.assertEqual(note["actions"], [["default", "Abrir"]])
        known = self.known_pages()
        self.server.invoke_action(note["id"])
        self.page = self.wait_for_new_page("/chat/c-41", known)
        wait_until(lambda: main.refresh().viewable, PAGE_TIMEOUT,
                   message="the main window did not come back")

    def test_notifications_without_a_conversation_or_elsewhere_get_no_action(self):
        self.in_page(raise_script("Sem conversa", "x"))
        self.in_page(raise_script("Conversa alheia", "x", "https://example.invalid/chat/1"))
        self.assertEqual(self.server.wait_for("Sem conversa", NOTIFY_TIMEOUT)["actions"], [])
        self.assertEqual(self.server.wait_for("Conversa alheia", NOTIFY_TIMEOUT)["actions"], [])


@unittest.skipUnless(dunst_available(), "dunst is not installed (scripts/setup installs it)")
class DunstTest(NotificationTestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="orv-dunst-"))
        cls.server = Dunst(cls.folder).start()

    def test_title_body_and_click_with_a_real_notification_server(self):
        self.hide_main()
        self.in_page(raise_script("Mensagem pelo dunst", "Daniel respondeu", "/chat/c-51"))
        wait_until(lambda: self.server.displayed() >= 1, NOTIFY_TIMEOUT,
                   message="dunst shows no notification")
        known = self.known_pages()
        self.server.click_first()
        self.page = self.wait_for_new_page("/chat/c-51", known)
        wait_until(lambda: main.refresh().viewable, PAGE_TIMEOUT,
                   message="the main window did not come back")
        # dunst keeps a notification open after its action; closed, it goes to the history.
        self.server.close_all()
        shown = wait_until(lambda: self.server.history(), NOTIFY_TIMEOUT)
        self.assertEqual(shown[0], {"summary": "Mensagem pelo dunst", "body": "Daniel respondeu",
                                    "appname": "Orv Vesk"})


if __name__ == "__main__":
    unittest.main(verbosity=2)
