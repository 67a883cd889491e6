"""Links of the program's own scheme and a single running instance, with the real program: the
desktop hands `orvvesk://` links to it, later starts hand their link over and end, the browser
sign-in completes through a login link, many simultaneous starts leave one instance, a killed
instance is replaced, and another user's client is turned away.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_PANEL_BIN set.
"""

import base64
import hashlib
import os
import re
import signal
import subprocess
import unittest
import urllib.parse

from orvtest import APP_ID, App, Panel, Session, wait_until
from orvtest import x11

PAGE_TIMEOUT = 60.0
MAIN_TITLE = "^Orv Vesk$"
HANDLER_ENTRY = APP_ID + ".url-handler.desktop"
TOKEN = re.compile(r"^[A-Za-z0-9_-]{43}$")

# A client of the instance's socket run as another user: sends a well-formed second start
# carrying `link` and prints "recusado" when the instance closed the connection without
# acknowledging it.
FOREIGN_CLIENT = r"""
import json, socket, struct, sys
body = json.dumps({"args": ["orvvesk", sys.argv[2]], "cwd": "/"}).encode()
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(30)
s.connect(sys.argv[1])
try:
    s.sendall(struct.pack(">I", len(body)) + body)
    answer = s.recv(1)
except (BrokenPipeError, ConnectionResetError):
    answer = b""
print("recusado" if answer == b"" else "aceito")
"""


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).decode("ascii").rstrip("=")


class RunningInstanceTest(unittest.TestCase):
    """One program with a stored panel address; later starts and links come to it."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session().start()
        cls.panel = Panel().start()
        cls.app = App(cls.session, settings={"server_url": cls.panel.url, "notch_off": True})
        cls.app.start()
        cls.starts = 0
        try:
            cls.main = cls.app.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
            cls.panel.wait_for_page(cls.panel.address("/admin/"), exact=True, timeout=PAGE_TIMEOUT)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.terminate()
        cls.panel.stop()
        cls.session.close()

    def second_start(self, *args):
        """Starts the program again with `args`; its exit status once it ended."""
        type(self).starts += 1
        later = App(self.session, args=args, name=f"later-{self.starts}").start()
        try:
            return later.wait_exit(60.0)
        finally:
            later.terminate()

    def requests_for(self, path):
        return [e for e in self.panel.requests() if e["path"] == path]

    def setUp(self):
        # Each test starts with the main window on screen, whatever the last one left.
        if not self.viewable():
            self.assertEqual(self.second_start(), 0)
            self.wait_in_front()

    def viewable(self):
        # xwininfo also walks the window's frame, which the window manager may be replacing
        # at that moment; such a failed look is no answer yet.
        try:
            return self.main.refresh().viewable
        except RuntimeError:
            return None

    def hide_main(self):
        self.main.close()
        wait_until(lambda: self.viewable() is False, 10.0, message="the main window did not hide")

    def wait_in_front(self):
        wait_until(self.viewable, 20.0, message="the main window did not come back")
        # Ids only: whatever window was active a moment ago may be gone when it is read.
        wait_until(lambda: x11.active_window_id() == self.main.id, 20.0,
                   message="the main window is not the active window")

    def open_sentinel(self, name):
        """Opens a page through a later start and waits for it: everything handed over before
        it has been acted on by then."""
        before = len(self.requests_for(f"/admin/{name}"))
        self.assertEqual(self.second_start(f"orvvesk://{name}"), 0)
        wait_until(lambda: len(self.requests_for(f"/admin/{name}")) > before, PAGE_TIMEOUT,
                   message=f"/admin/{name} was never opened")

    def test_scheme_is_registered_for_the_user_keeping_their_defaults(self):
        entry = self.session.data_home / "applications" / HANDLER_ENTRY
        text = entry.read_text()
        self.assertIn("MimeType=x-scheme-handler/orvvesk;\n", text)
        self.assertIn(f"Exec={os.path.realpath(self.app.binary)} %u\n", text)
        defaults = (self.session.config_home / "mimeapps.list").read_text()
        self.assertIn(f"x-scheme-handler/orvvesk={HANDLER_ENTRY}\n", defaults)
        for scheme in ("http", "https", "mailto"):
            self.assertIn(f"x-scheme-handler/{scheme}=orv-test-opener.desktop\n", defaults)
        self.assertNotIn("não registrado", self.app.stderr())

    def test_link_opened_by_the_desktop_reaches_the_running_instance(self):
        before = len(self.requests_for("/admin/chat?voz=1"))
        self.hide_main()
        subprocess.run(["gio", "open", "orvvesk://chat?voz=1"], env=self.session.env, check=True,
                       timeout=30)
        self.panel.wait_for_page(self.panel.address("/admin/chat?voz=1"), exact=True,
                                 timeout=PAGE_TIMEOUT)
        self.assertGreater(len(self.requests_for("/admin/chat?voz=1")), before)
        self.wait_in_front()

        # Started again with the same link: the same, and the new process ends with 0.
        self.panel.run_script(self.panel.address("/admin/chat?voz=1"),
                              "location.href = '/admin/'; return true;", exact=True)
        self.panel.wait_for_page(self.panel.address("/admin/"), exact=True, timeout=PAGE_TIMEOUT)
        self.hide_main()
        before = len(self.requests_for("/admin/chat?voz=1"))
        self.assertEqual(self.second_start("orvvesk://chat?voz=1"), 0)
        wait_until(lambda: len(self.requests_for("/admin/chat?voz=1")) > before, PAGE_TIMEOUT,
                   message="the second start's link was not opened")
        self.wait_in_front()
        self.assertTrue(self.app.is_running())

    def test_start_without_one_usable_link_only_brings_the_window_forward(self):
        cases = [
            ("orvvesk://naoabre1", "orvvesk://naoabre1"),  # two arguments
            ("orvvesk://naoabre2\x01",),                    # a control character
            ("https://naoabre3.example/",),                 # another scheme
            ("orvvesk://%2e%2e/naoabre4",),                 # a dot segment
        ]
        for args in cases:
            with self.subTest(args=args):
                self.hide_main()
                self.assertEqual(self.second_start(*args), 0)
                self.wait_in_front()
        self.open_sentinel("depois-dos-argumentos")
        opened = [e["path"] for e in self.panel.requests() if "naoabre" in e["path"]]
        self.assertEqual(opened, [])
        self.assertEqual([u for u in self.session.opened_urls() if "naoabre" in u], [])

    def test_links_to_the_sign_in_claim_or_the_panel_api_open_nothing(self):
        # A link carrying someone's own code and verifier would sign this program into their
        # account; however the path is spelt, the window keeps its page.
        mark = len(self.panel.requests())
        for link in ("orvvesk://admin/api/desktop-handoff/claim?code=C&verifier=V",
                     "orvvesk://ADMIN/Api//desktop-handoff/claim?code=C&verifier=V",
                     "orvvesk://%61dmin/api/desktop-handoff/claim?code=C&verifier=V",
                     "orvvesk://api/desktop-handoff/claim?code=C&verifier=V",
                     "orvvesk://api/setup-status"):
            with self.subTest(link=link):
                self.assertEqual(self.second_start(link), 0)
                self.wait_in_front()
        # Handled in order: once this page is asked for, every link before it was acted on.
        self.open_sentinel("depois-do-claim")
        paths = [e["path"] for e in self.panel.requests()[mark:]]
        # The page shown before may still be fetching its images and scripts when the mark is
        # taken; a link that opened anything would show as a page or an API request.
        self.assertEqual([p for p in paths[:paths.index("/admin/depois-do-claim")]
                          if not p.startswith("/assets/")], [])

    def test_sign_in_through_the_browser_completes_once(self):
        # From whichever panel page the main window shows.
        answer = self.panel.run_script(
            self.panel.address("/admin/"),
            "return await window.__ORV_SHELL__.invoke('start_browser_login', {});",
            timeout=PAGE_TIMEOUT)
        self.assertIsNone(answer)
        sign_in = self.session.wait_for_opened_url(
            lambda u: u.startswith(self.panel.address("/admin/entrar-no-app?")), PAGE_TIMEOUT)
        query = urllib.parse.parse_qsl(urllib.parse.urlsplit(sign_in).query)
        self.assertEqual([key for key, _ in query], ["state", "challenge"])
        state, challenge = query[0][1], query[1][1]
        self.assertRegex(state, TOKEN)
        self.assertRegex(challenge, TOKEN)

        link = f"orvvesk://login?code=codigo-123&state={state}"
        self.assertEqual(self.second_start(link), 0)
        claim = self.panel.wait_for_request(
            lambda e: e["path"].startswith("/admin/api/desktop-handoff/claim?"), PAGE_TIMEOUT)
        claimed = urllib.parse.parse_qsl(urllib.parse.urlsplit(claim["path"]).query)
        self.assertEqual([key for key, _ in claimed], ["code", "verifier"])
        self.assertEqual(claimed[0][1], "codigo-123")
        verifier = claimed[1][1]
        self.assertRegex(verifier, TOKEN)
        self.assertEqual(challenge_of(verifier), challenge)
        self.panel.wait_for_page(self.panel.address("/admin/api/desktop-handoff/claim"),
                                 timeout=PAGE_TIMEOUT)

        # The same link again does nothing.
        self.assertEqual(self.second_start(link), 0)
        self.open_sentinel("depois-do-login")
        claims = [e for e in self.panel.requests()
                  if e["path"].startswith("/admin/api/desktop-handoff/claim")]
        self.assertEqual(len(claims), 1)
        for secret in (state, verifier, "codigo-123"):
            self.assertNotIn(secret, self.app.stderr())
            self.assertNotIn(secret, self.app.stdout())

    @unittest.skipUnless(os.geteuid() == 0, "needs root to act as another user")
    def test_client_of_another_user_is_refused(self):
        folder = self.session.runtime_dir / APP_ID
        socket_path = folder / "socket"
        # Loosen the folders as a careless setup might, so the other user's client can connect
        # at all: the instance itself must still turn it away.
        loosened = [(path, path.stat().st_mode & 0o777)
                    for path in (self.session.root, self.session.runtime_dir, folder, socket_path)]
        for path, _ in loosened:
            os.chmod(path, 0o666 if path == socket_path else 0o711)
        try:
            result = subprocess.run(
                ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "python3", "-c",
                 FOREIGN_CLIENT, str(socket_path), "orvvesk://de-outro-usuario"],
                capture_output=True, text=True, timeout=60)
        finally:
            for path, mode in loosened:
                os.chmod(path, mode)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "recusado")
        self.open_sentinel("depois-do-outro-usuario")
        self.assertEqual(self.requests_for("/admin/de-outro-usuario"), [])


class InstanceLifecycleTest(unittest.TestCase):
    def setUp(self):
        self.session = Session().start()
        self.addCleanup(self.session.close)
        self.apps = []

        def stop_all():
            for app in self.apps:
                app.terminate()
        self.addCleanup(stop_all)

    def start(self, *args, name):
        app = App(self.session, args=args, name=name).start()
        self.apps.append(app)
        return app

    def test_twenty_simultaneous_starts_leave_one_instance(self):
        starts = [self.start(name=f"start-{i}") for i in range(20)]
        wait_until(lambda: sum(not a.is_running() for a in starts) >= 19, 120.0,
                   message="the extra starts did not end")
        running = [a for a in starts if a.is_running()]
        self.assertEqual(len(running), 1)
        self.assertEqual([a.exit_code() for a in starts if not a.is_running()], [0] * 19)
        running[0].wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
        self.assertTrue(running[0].is_running())

    def test_start_after_the_instance_was_killed(self):
        first = self.start(name="first")
        first.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
        os.killpg(first.pid, signal.SIGKILL)
        first.wait_exit(30.0)
        self.assertTrue((self.session.runtime_dir / APP_ID / "socket").exists(),
                        "the killed instance should have left its socket behind")

        again = self.start(name="again")
        again.wait_for_window(title=MAIN_TITLE, timeout=PAGE_TIMEOUT)
        later = self.start(name="later")
        self.assertEqual(later.wait_exit(60.0), 0)
        self.assertTrue(again.is_running())


if __name__ == "__main__":
    unittest.main()
