"""The command bridge of the real program, seen from the panel's pages in the main window: what
they may call, how refusals, unknown names and bad arguments are answered, what hostile input
does, and that frames inside a panel page have no way to the native handler.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_PANEL_BIN set.
"""

import json
import unittest
import urllib.parse

from orvtest import App, Panel, ScriptError, Session
from orvtest.setup_page import SetupPage

PAGE_TIMEOUT = 60.0
SESSION_ANSWER = {"needed": False, "deviceName": ""}

NOT_ALLOWED = "comando não permitido para esta página: "
UNKNOWN = "comando desconhecido: "
MISSING = "argumento ausente: "
WRONG_TYPE = "argumento de tipo errado: "
MALFORMED = "chamada inválida"
INVALID_MESSAGE = "mensagem inválida"

# Runs each [name, args] of `calls` (a JavaScript array) in order through the page's bridge
# and answers what came back: {ok, value} or {ok: false, error}.
CALL_EACH = """
const calls = %s;
const outcomes = [];
for (const [name, args] of calls) {
  try {
    outcomes.push({ok: true, value: await window.__ORV_SHELL__.invoke(name, args)});
  } catch (e) {
    outcomes.push({ok: false, error: String(e && e.message !== undefined ? e.message : e)});
  }
}
return outcomes;
"""


def js_calls(cases):
    """A JavaScript array of [name, args] from (name, args as JavaScript text) pairs."""
    return "[" + ", ".join(f"[{json.dumps(name)}, {args}]" for name, args in cases) + "]"


def accepted(value):
    return {"ok": True, "value": value}


def rejected(text):
    return {"ok": False, "error": text}


def fingerprint(path):
    status = path.stat()
    return path.read_bytes(), status.st_ino, status.st_mtime_ns


class PanelPageTestCase(unittest.TestCase):
    """One program with a stored panel address, its main window on the panel's "/admin/"."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session().start()
        cls.panel = Panel().start()
        cls.other_panel = Panel(host="127.0.0.2").start()
        cls.settings = {"server_url": cls.panel.url, "notch_off": True, "member_area": False}
        cls.app = App(cls.session, settings=cls.settings).start()
        cls.page_url = cls.panel.address("/admin/")
        try:
            cls.panel.wait_for_page(cls.page_url, exact=True, timeout=PAGE_TIMEOUT)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.terminate()
        cls.other_panel.stop()
        cls.panel.stop()
        cls.session.close()

    def setUp(self):
        self.settings_before = fingerprint(self.session.settings_path)

    def tearDown(self):
        # No call of these tests may change the stored preferences.
        self.assertEqual(fingerprint(self.session.settings_path), self.settings_before)

    def in_page(self, script, timeout=PAGE_TIMEOUT):
        return self.panel.run_script(self.page_url, script, exact=True, timeout=timeout)

    def call_each(self, cases, timeout=PAGE_TIMEOUT):
        return self.in_page(CALL_EACH % js_calls(cases), timeout)

    def assert_outcomes(self, table):
        """`table`: (name, args as JavaScript, expected outcome) rows, run in one page visit."""
        outcomes = self.call_each([(name, args) for name, args, _ in table])
        for (name, args, expected), outcome in zip(table, outcomes, strict=True):
            with self.subTest(command=name, args=args[:80]):
                self.assertEqual(outcome, expected)


class PanelCommandsTest(PanelPageTestCase):
    def test_panel_commands_answer_the_panel_page(self):
        self.assert_outcomes([
            ("notch_session_request", "{role: 'x'}", accepted(SESSION_ANSWER)),
            ("notch_session_request", "{role: ''}", accepted(SESSION_ANSWER)),
            ("notch_session_request", "{role: 'x', extra: {deep: [1, 2]}}",
             accepted(SESSION_ANSWER)),
            ("notch_set_session", "{token: 't0k3n', role: 'admin'}", accepted(None)),
            ("notch_logout", "{}", accepted(None)),
            ("server_switch_ready", "{}", accepted(None)),
            # Commands without arguments ignore whatever is passed.
            ("notch_logout", "'anything'", accepted(None)),
        ])

    def test_answers_keep_their_member_order(self):
        # The panel relies on the order of the members; an engine that rebuilds the answer as
        # an object of its own loses it for a part of the calls, so one call proves little.
        texts = self.in_page("""
            const texts = [];
            for (let i = 0; i < 50; i++) {
              texts.push(JSON.stringify(await window.__ORV_SHELL__.invoke(
                  'notch_session_request', {role: 'r' + i})));
            }
            return texts;
        """)
        self.assertEqual(texts, ['{"needed":false,"deviceName":""}'] * 50)

    def test_commands_of_the_local_pages_and_the_island_are_refused(self):
        other = json.dumps(self.other_panel.url)
        table = [
            ("get_server", "{}"), ("get_settings", "{}"), ("change_server", "{}"),
            ("check_updates", "{}"), ("install_update", "{}"), ("notch_settings", "{}"),
            ("save_server", "{url: %s}" % other), ("save_server", "{}"),
            ("save_shortcuts", "{chat: 'Ctrl+Alt+1', voice: 'Ctrl+Alt+2'}"),
            ("set_auto_update", "{enabled: false}"), ("set_autostart", "{enabled: true}"),
            ("set_notch", "{enabled: false}"), ("island_expand", "{expanded: true}"),
            ("island_open", "{path: '/chat'}"),
        ]
        # The permission is checked before the arguments: a refused call says only that.
        self.assert_outcomes([(name, args, rejected(NOT_ALLOWED + name))
                              for name, args in table])
        self.assertFalse((self.session.home / ".config" / "autostart").exists())

    def test_unknown_names_are_refused(self):
        long_name = "x" * 200
        self.assert_outcomes([
            ("Get_Server", "{}", rejected(UNKNOWN + "Get_Server")),
            ("notch_session_request ", "{role: 'x'}", rejected(UNKNOWN + "notch_session_request ")),
            ("", "{}", rejected(UNKNOWN)),
            ("__proto__", "{}", rejected(UNKNOWN + "__proto__")),
            ("constructor", "{}", rejected(UNKNOWN + "constructor")),
            # A long name is echoed cut short.
            (long_name, "{}", rejected(UNKNOWN + "x" * 64 + "…")),
        ])

    def test_missing_or_mistyped_arguments_are_refused(self):
        table = [
            ("{}", MISSING + "role"),
            ("undefined", MISSING + "role"),
            ("{Role: 'x'}", MISSING + "role"),
            ("{role: undefined}", MISSING + "role"),
            ("{role: 1}", WRONG_TYPE + "role"),
            ("{role: null}", WRONG_TYPE + "role"),
            ("{role: true}", WRONG_TYPE + "role"),
            ("{role: ['x']}", WRONG_TYPE + "role"),
            ("{role: {}}", WRONG_TYPE + "role"),
            # Arguments that are not an object.
            ("'role'", MISSING + "role"),
            ("['x']", MISSING + "role"),
            ("42", MISSING + "role"),
            ("null", MISSING + "role"),
        ]
        rows = [("notch_session_request", args, rejected(error)) for args, error in table]
        rows += [
            ("notch_set_session", "{token: 't'}", rejected(MISSING + "role")),
            ("notch_set_session", "{role: 'r'}", rejected(MISSING + "token")),
            ("notch_set_session", "{role: 'r', token: false}", rejected(WRONG_TYPE + "token")),
        ]
        self.assert_outcomes(rows)


class HostileInputTest(PanelPageTestCase):
    def test_huge_deep_and_malformed_calls_are_answered(self):
        self.assert_outcomes([
            # Ten megabytes is within the bridge's limit; past sixteen the message is refused.
            ("notch_session_request", "{role: 'a'.repeat(10 * 1024 * 1024)}",
             accepted(SESSION_ANSWER)),
            ("notch_session_request", "{role: 'a'.repeat(17 * 1024 * 1024)}",
             rejected(INVALID_MESSAGE)),
            # Nested far past any reasonable depth: refused before it is parsed.
            ("notch_session_request",
             "(() => { let v = {role: 'x'}; for (let i = 0; i < 5000; i++) v = {v}; "
             "return Object.assign(v, {role: 'x'}); })()", rejected(MALFORMED)),
            # Arguments that cannot be written as JSON never leave the page.
            ("notch_session_request", "(() => { const v = {role: 'x'}; v.self = v; return v; })()",
             rejected(INVALID_MESSAGE)),
            ("notch_session_request", "{role: 10n}", rejected(INVALID_MESSAGE)),
        ])

    def test_calls_that_are_not_name_and_object_are_refused(self):
        outcomes = self.in_page("""
            const call = (name, args) => window.__ORV_SHELL__.invoke(name, args).then(
                (value) => ({ok: true, value}), (e) => ({ok: false, error: e.message}));
            return [await call(42, {}), await call(null, {}), await call({cmd: 'get_server'}),
                    await call(['notch_logout'], {})];
        """)
        self.assertEqual(outcomes, [rejected(MALFORMED)] * 4)

    def test_messages_around_the_page_api_are_refused_or_ignored(self):
        # The page's own script world sees no native handler at all, and the relay answers
        # only well-formed call events.
        outcome = self.in_page("""
            const handlers = window.webkit && window.webkit.messageHandlers;
            const direct = handlers ? typeof handlers.orvBridge : 'no handlers';
            const replies = [];
            document.addEventListener('orv-shell:reply', (event) => replies.push(event.detail));
            const send = (detail) => document.dispatchEvent(
                new CustomEvent('orv-shell:call', {detail}));
            send('not json');
            send({id: 'object-detail', cmd: 'notch_logout'});
            send(JSON.stringify({cmd: 'notch_logout'}));
            send(JSON.stringify({id: 'raw-bad', cmd: 5}));
            send(JSON.stringify({id: 'raw-good', cmd: 'notch_session_request',
                                 args: {role: 'x'}}));
            const deadline = Date.now() + 20000;
            while (replies.length < 2 && Date.now() < deadline) {
              await new Promise((resolve) => setTimeout(resolve, 20));
            }
            // One more ordinary call, answered after any reply to the ignored events.
            await window.__ORV_SHELL__.invoke('notch_logout', {});
            // Replies to the page API's own calls (ids "c1", "c2", ...) are not ours.
            const ours = replies.map((text) => JSON.parse(text))
                .filter((reply) => !/^c[0-9]+$/.test(reply.id));
            return {direct, replies: ours};
        """)
        self.assertIn(outcome["direct"], ("undefined", "no handlers"))
        self.assertEqual(outcome["replies"], [
            {"id": "raw-bad", "ok": False, "error": MALFORMED},
            {"id": "raw-good", "ok": True, "json": json.dumps(SESSION_ANSWER,
                                                              separators=(",", ":"))},
        ])

    def test_a_flood_of_concurrent_calls_is_answered_in_full(self):
        outcome = self.in_page("""
            const calls = [];
            for (let i = 0; i < 2000; i++) {
              calls.push(i % 4 === 3
                  ? window.__ORV_SHELL__.invoke('get_server', {})
                  : window.__ORV_SHELL__.invoke('notch_session_request', {role: 'r' + i}));
            }
            const settled = await Promise.allSettled(calls);
            const counts = {fulfilled: 0, rejected: 0, wrong: 0};
            settled.forEach((result, i) => {
              counts[result.status] += 1;
              const right = i % 4 === 3
                  ? result.status === 'rejected' && result.reason.message ===
                        'comando não permitido para esta página: get_server'
                  : result.status === 'fulfilled' && result.value.needed === false;
              if (!right) counts.wrong += 1;
            });
            return counts;
        """, timeout=120.0)
        self.assertEqual(outcome, {"fulfilled": 1500, "rejected": 500, "wrong": 0})
        # The main thread is free again: a later call is answered at once.
        later = self.in_page(
            "return await window.__ORV_SHELL__.invoke('notch_session_request', {role: 'x'});",
            timeout=15.0)
        self.assertEqual(later, SESSION_ANSWER)
        self.assertTrue(self.app.is_running())


class FramesTest(PanelPageTestCase):
    """Frames inside a panel page: none of them gets the bridge, whatever its origin."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.frame_child_other = cls.other_panel.address("/__e2e/frame-child")
        frames = "/__e2e/frames?frame=" + urllib.parse.quote(cls.frame_child_other, safe="")
        cls.panel.run_script(cls.page_url, f"location.href = {frames!r}; return null;",
                             exact=True, timeout=PAGE_TIMEOUT)
        cls.page_url = cls.panel.address(frames)
        cls.panel.wait_for_page(cls.page_url, exact=True, timeout=PAGE_TIMEOUT)
        # The page's load event waits for every frame to be loaded or refused.
        cls.panel.run_script(
            cls.page_url, "while (document.readyState !== 'complete') "
            "await new Promise((r) => setTimeout(r, 50)); return null;",
            exact=True, timeout=PAGE_TIMEOUT)
        # A page outside "/admin" moves the stored area to the member side: that one write
        # belongs to the page load, not to any call of these tests.
        cls.app.wait_for_settings(lambda s: s["member_area"] is True, timeout=PAGE_TIMEOUT)

    def test_the_panel_page_itself_still_calls(self):
        self.assert_outcomes([("notch_session_request", "{role: 'x'}", accepted(SESSION_ANSWER))])

    def test_a_same_origin_frame_has_no_bridge(self):
        child = self.panel.wait_for_page(self.panel.address("/__e2e/frame-child"), exact=True,
                                         timeout=PAGE_TIMEOUT)
        outcome = self.panel.run_script("", """
            const handlers = window.webkit && window.webkit.messageHandlers;
            let posted = 'no handler';
            try {
              await handlers.orvBridge.postMessage(
                  JSON.stringify({cmd: 'notch_session_request', args: {role: 'x'}}));
              posted = 'answered';
            } catch (e) {
              posted = e.name;
            }
            // With no relay in this frame, a call event on its own document finds nobody.
            let replied = false;
            document.addEventListener('orv-shell:reply', () => { replied = true; });
            document.dispatchEvent(new CustomEvent('orv-shell:call', {detail: JSON.stringify(
                {id: 'frame', cmd: 'notch_session_request', args: {role: 'x'}})}));
            // The top page's relay answers its own calls within this wait.
            await parent.__ORV_SHELL__.invoke('notch_logout', {});
            return {shell: typeof window.__ORV_SHELL__, posted, replied,
                    top: window.top === window};
        """, page=child["id"], timeout=PAGE_TIMEOUT)
        self.assertEqual(outcome, {"shell": "undefined", "posted": "TypeError",
                                   "replied": False, "top": False})

    def test_an_opaque_origin_frame_has_no_bridge(self):
        # A sandboxed frame runs scripts with an origin of its own; it reports by postMessage.
        outcome = self.in_page("""
            const report = new Promise((resolve) => window.addEventListener('message',
                (event) => { if (event.data && event.data.frame) resolve(event.data); }));
            const frame = document.createElement('iframe');
            frame.sandbox = 'allow-scripts';
            frame.srcdoc = `<script>(async () => {
              const found = {frame: true, shell: typeof window.__ORV_SHELL__};
              const handlers = window.webkit && window.webkit.messageHandlers;
              try {
                await handlers.orvBridge.postMessage('{"cmd":"get_server","args":{}}');
                found.posted = 'answered';
              } catch (e) { found.posted = e.name; }
              try { found.parentShell = typeof parent.__ORV_SHELL__; }
              catch (e) { found.parentShell = e.name; }
              try { parent.document.dispatchEvent(new CustomEvent('orv-shell:call'));
                    found.parentDocument = 'reached'; }
              catch (e) { found.parentDocument = e.name; }
              parent.postMessage(found, '*');
            })();<\\/script>`;
            document.body.appendChild(frame);
            return await report;
        """)
        self.assertEqual(outcome, {"frame": True, "shell": "undefined", "posted": "TypeError",
                                   "parentShell": "SecurityError",
                                   "parentDocument": "SecurityError"})

    def test_a_frame_of_another_panel_is_never_loaded(self):
        state = self.in_page("""
            const frame = document.getElementById('moldura-outra-origem');
            let href = null;
            try { href = frame.contentWindow.location.href; } catch (e) { href = e.name; }
            return href;
        """)
        self.assertEqual(state, "about:blank")
        self.assertEqual(self.other_panel.requests(), [])
        self.assertNotIn(self.frame_child_other, self.session.opened_urls())


class LeavingForTheSetupPageTest(PanelPageTestCase):
    def test_calls_sent_while_the_window_goes_to_the_setup_page_keep_the_panel_rights(self):
        # The setup page may call save_server. A panel page may send the window there (local
        # pages are the application's own), and the calls it fires on the way out must still
        # be judged as the panel page's, never as the page that replaces it.
        setup_page = "orvvesk-app://app.orvvesk.invalid/index.html"
        self.in_page("""
            const fire = () => {
              for (let i = 0; i < 5; i++) {
                window.__ORV_SHELL__.invoke('save_server', {url: %s}).catch(() => null);
              }
            };
            setInterval(fire, 5);
            setTimeout(() => { location.href = %s; }, 300);
            return null;
        """ % (json.dumps(self.other_panel.url), json.dumps(setup_page)))
        main = self.app.wait_for_window(title="^Orv Vesk$", timeout=PAGE_TIMEOUT)
        SetupPage(main).wait_until_ready()
        # The stored address is untouched (checked after every test of this file), and the
        # local page was loaded in the window, not handed outside.
        self.assertEqual(self.session.opened_urls(), [])


class SavedAddressTest(unittest.TestCase):
    def test_after_connecting_the_panel_calls_without_a_restart(self):
        session = Session().start()
        self.addCleanup(session.close)
        panel = Panel().start()
        self.addCleanup(panel.stop)
        app = App(session).start()
        self.addCleanup(app.terminate)
        main = app.wait_for_window(title="^Orv Vesk$", timeout=PAGE_TIMEOUT)

        SetupPage(main).wait_until_ready().submit(panel.url)
        page_url = panel.address("/admin/")
        panel.wait_for_page(page_url, exact=True, timeout=PAGE_TIMEOUT)
        pid = app.pid
        answer = panel.run_script(
            page_url, "return await window.__ORV_SHELL__.invoke('notch_session_request', "
            "{role: 'x'});", exact=True, timeout=PAGE_TIMEOUT)
        self.assertEqual(answer, SESSION_ANSWER)
        with self.assertRaises(ScriptError) as refused:
            panel.run_script(page_url, "return await window.__ORV_SHELL__.invoke('get_server');",
                             exact=True, timeout=PAGE_TIMEOUT)
        self.assertEqual(str(refused.exception), NOT_ALLOWED + "get_server")
        self.assertEqual(app.pid, pid)
        self.assertTrue(app.is_running())


if __name__ == "__main__":
    unittest.main(verbosity=2)
