"""The reference panel server on its own: its routes, its request log, several panels at once,
and the remote control of its pages driven end to end in headless Chromium."""

import json
import os
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
from pathlib import Path

from orvtest import HeadlessBrowser, Panel, ScriptError, chromium_binary, wait_until

HTML = "text/html"
NEUTRAL = 'data-area="neutro"'
MEMBER = 'data-area="membro"'
ADMIN = 'data-area="gestao"'

# (path, status, content type prefix, texts the body must contain)
ROUTES = [
    ("/admin/api/setup-status", 200, "application/json", ['"ok":true']),
    ("/", 200, HTML, [MEMBER, "Painel Vesk", '<script src="/__e2e/harness.js">',
                      'href="/chat"', "Nova conversa"]),
    ("/admin/", 200, HTML, [ADMIN, 'href="/admin/chat"', 'href="/admin/chat?voz=1"']),
    ("/admin", 200, HTML, [ADMIN, "Gestão"]),
    ("/chat", 200, HTML, [MEMBER, 'data-modo="texto"', "Nova conversa"]),
    ("/chat?voz=1", 200, HTML, [MEMBER, 'data-modo="voz"', "Conversa por voz"]),
    ("/admin/chat?voz=1", 200, HTML, [ADMIN, 'data-modo="voz"']),
    ("/admin/chat?voz=0", 200, HTML, [ADMIN, 'data-modo="texto"']),
    ("/ilha", 200, HTML, [MEMBER, "/assets/island.js", "/assets/island.css", "Zuzu",
                          '<script src="/__e2e/harness.js">']),
    ("/admin/ilha", 200, HTML, [ADMIN, "/assets/island.js"]),
    ("/member/perfil", 200, HTML, [NEUTRAL, "/member/perfil"]),
    ("/a/resumo-semanal", 200, HTML, [NEUTRAL, "/a/resumo-semanal"]),
    ("/media/video-1", 200, HTML, [NEUTRAL, "/media/video-1"]),
    ("/admin/relatorios/maio", 200, HTML, [ADMIN, "/admin/relatorios/maio"]),
    ("/chat/c-101", 200, HTML, [MEMBER, "/chat/c-101"]),
    ("/qualquer/coisa?x=1", 200, HTML, [MEMBER, "/qualquer/coisa?x=1"]),
    ("/administracao", 200, HTML, [MEMBER, "/administracao"]),
    ("/admin/entrar-no-app?state=abc&challenge=xyz", 200, HTML,
     [ADMIN, 'id="state">abc<', 'id="challenge">xyz<', 'href="orvvesk://login?code=',
      '&amp;state=abc"']),
    ("/admin/entrar-no-app?state=abc", 200, HTML, ["Pedido de entrada incompleto"]),
    ("/admin/api/desktop-handoff/claim?code=c0d3&verifier=" + "v" * 43, 200, HTML,
     [ADMIN, 'id="codigo">c0d3<', "43 caracteres"]),
    ("/__e2e/links", 200, HTML,
     ['href="/__e2e/download/relatorio.csv?dl=1"', 'href="http://example.invalid/"',
      'target="_blank"', 'href="mailto:suporte@example.invalid"', 'id="botao-window-open"',
      'id="botao-notificacao"', "download>", "/__e2e/fixtures.js"]),
    ("/__e2e/frames?frame=http%3A%2F%2F127.0.0.1%3A9%2F__e2e%2Fframe-child", 200, HTML,
     ['src="http://127.0.0.1:9/__e2e/frame-child"', 'src="/__e2e/frame-child"',
      'src="https://www.youtube.com/embed/x"']),
    ("/__e2e/frames", 200, HTML, ['id="moldura-outra-origem" src="about:blank"']),
    ("/__e2e/frame-child", 200, HTML,
     ['<script src="/__e2e/harness.js">', 'href="http://example.invalid/da-moldura"',
      'target="_top"']),
    ("/__e2e/harness.js", 200, "text/javascript", ["/__e2e/next", "/__e2e/result"]),
    ("/__e2e/fixtures.js", 200, "text/javascript", ["window.open"]),
    ("/assets/panel.css", 200, "text/css", [".topo"]),
    ("/assets/zuzu.svg", 200, "image/svg+xml", ["<svg"]),
    ("/__e2e/download/relatorio.csv", 200, "text/csv", ["data;conversas"]),
    ("/assets/nao-existe.css", 404, "text/plain", []),
    ("/assets/.escondido", 404, "text/plain", []),
    ("/__e2e/desconhecido", 404, "text/plain", []),
]


class PanelRoutesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.panel = Panel().start()

    @classmethod
    def tearDownClass(cls):
        cls.panel.stop()

    def test_routes_answer_with_their_pages(self):
        for path, status, content_type, texts in ROUTES:
            with self.subTest(path=path):
                reply = self.panel.get(path)
                self.assertEqual(reply.status, status, reply.text[:300])
                self.assertTrue(reply.headers["Content-Type"].startswith(content_type),
                                reply.headers["Content-Type"])
                for text in texts:
                    self.assertIn(text, reply.text)
                self.assertNotIn("{{", reply.text, "a placeholder was left unfilled")

    def test_setup_probe_answers_any_method_and_a_no_cors_fetch(self):
        probe_headers = {"Origin": "null", "Sec-Fetch-Mode": "no-cors"}
        for method in ("GET", "HEAD", "POST", "OPTIONS"):
            with self.subTest(method=method):
                reply = self.panel.get("/admin/api/setup-status", headers=probe_headers,
                                       method=method, data=b"" if method == "POST" else None)
                self.assertEqual(reply.status, 200)
                self.assertEqual(reply.headers["Access-Control-Allow-Origin"], "*")

    def test_values_from_the_request_are_escaped(self):
        hostile = '<script>alert("x")</script>'
        quoted = urllib.parse.quote(hostile, safe="")
        claim = self.panel.get(f"/admin/api/desktop-handoff/claim?code={quoted}&verifier=v").text
        self.assertNotIn(hostile, claim)
        self.assertIn("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;", claim)

        sign_in = self.panel.get(f"/admin/entrar-no-app?state={quoted}&challenge=c").text
        self.assertNotIn(hostile, sign_in)
        # The state goes back percent-encoded inside the application link.
        self.assertIn("&amp;state=%3Cscript%3Ealert%28%22x%22%29%3C%2Fscript%3E\"", sign_in)

        for frame in ("javascript:alert(1)", 'http://x/"><script>'):
            with self.subTest(frame=frame):
                page = self.panel.get("/__e2e/frames?frame=" + urllib.parse.quote(frame)).text
                self.assertNotIn('"><script>', page)
                self.assertNotIn("javascript:", page)

    def test_each_sign_in_page_offers_a_new_code(self):
        def code():
            text = self.panel.get("/admin/entrar-no-app?state=s&challenge=c").text
            return text.split("orvvesk://login?code=", 1)[1].split("&", 1)[0]
        first, second = code(), code()
        self.assertRegex(first, r"^[0-9a-f]{32}$")
        self.assertNotEqual(first, second)

    def test_download_fixture_is_an_attachment(self):
        reply = self.panel.get("/__e2e/download/relatorio-aba.csv")
        self.assertEqual(reply.headers["Content-Disposition"],
                         'attachment; filename="relatorio-aba.csv"')


class RequestLogTest(unittest.TestCase):
    def test_log_records_method_path_query_and_headers_in_order(self):
        with Panel() as panel:
            before = time.time()
            panel.get("/admin/chat?voz=1", headers={
                "Origin": "http://127.0.0.1:1", "Referer": "http://127.0.0.1:1/x",
                "Sec-Fetch-Mode": "navigate"})
            panel.get("/admin/api/setup-status", method="POST", data=b"{}")
            panel.get("/__e2e/pages")
            after = time.time()

            entries = panel.requests()
            self.assertEqual([(e["method"], e["path"]) for e in entries],
                             [("GET", "/admin/chat?voz=1"),
                              ("POST", "/admin/api/setup-status")])
            first = entries[0]
            self.assertEqual(first["origin"], "http://127.0.0.1:1")
            self.assertEqual(first["referer"], "http://127.0.0.1:1/x")
            self.assertEqual(first["sec_fetch_mode"], "navigate")
            self.assertNotIn("origin", entries[1])
            for entry in entries:
                self.assertGreaterEqual(entry["time"], before - 1)
                self.assertLessEqual(entry["time"], after + 1)
            # The harness's own traffic is logged too, and only hidden on request.
            self.assertIn("/__e2e/pages", [e["path"] for e in panel.requests(True)])
            for line in panel.log_file.read_text().splitlines():
                json.loads(line)


class PanelProcessTest(unittest.TestCase):
    def test_two_panels_run_side_by_side_on_free_ports(self):
        with Panel() as first, Panel() as second:
            self.assertNotEqual(first.port, second.port)
            first.get("/admin/")
            second.get("/chat")
            self.assertEqual([e["path"] for e in first.requests()], ["/admin/"])
            self.assertEqual([e["path"] for e in second.requests()], ["/chat"])
            for panel in (first, second):
                wait_until(lambda p=panel: "painel de referência em" in p.output())
                self.assertIn(f"painel de referência em http://127.0.0.1:{panel.port}/",
                              panel.output())

    def test_ends_cleanly_on_sigterm_and_sigint(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name), Panel() as panel:
                panel.process.send_signal(sig)
                self.assertEqual(panel.process.wait(5), 0)

    def test_ends_cleanly_answering_a_held_page_poll(self):
        with Panel() as panel:
            answers = []
            poll = threading.Thread(target=lambda: answers.append(
                panel.get("/__e2e/next?page=p&href=h").json()))
            poll.start()
            wait_until(lambda: panel.pages())
            panel.process.terminate()
            self.assertEqual(panel.process.wait(5), 0)
            poll.join(5)
            self.assertEqual(answers, [{"scripts": []}])

    def test_refuses_a_bad_command_line(self):
        binary = os.environ["ORV_PANEL_BIN"]
        cases = [(["--port", "http"], "porta inválida: http"),
                 (["--port", "70000"], "porta inválida: 70000"),
                 (["--bogus"], "opção desconhecida: --bogus"),
                 (["--log"], "falta o valor de --log")]
        for args, message in cases:
            with self.subTest(args=args):
                done = subprocess.run([binary, *args], capture_output=True, text=True,
                                      timeout=10)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr)

    def test_reports_a_port_that_is_taken(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            done = subprocess.run([os.environ["ORV_PANEL_BIN"], "--port", str(port)],
                                  capture_output=True, text=True, timeout=10)
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"não consegui escutar em 127.0.0.1:{port}", done.stderr)

    def test_serves_pages_from_another_www_folder(self):
        with tempfile.TemporaryDirectory() as www:
            (Path(www) / "pages").mkdir()
            (Path(www) / "layout.html").write_text("<main>{{content}}</main>")
            (Path(www) / "pages" / "generic.html").write_text("outra pasta {{path}}")
            with Panel(www=www) as panel:
                self.assertEqual(panel.get("/x").text, "<main>outra pasta /x</main>")


class Page:
    """Plays a page of the harness over plain HTTP, to pin down the routing of scripts."""

    def __init__(self, panel, page_id, href):
        self.panel, self.page_id, self.href = panel, page_id, href

    def poll(self):
        query = urllib.parse.urlencode({"page": self.page_id, "href": self.href, "w": 260,
                                        "h": 52, "focus": 1, "ilha": 1, "shell": 1})
        return self.panel.get("/__e2e/next?" + query).json()["scripts"]

    def answer(self, job, value):
        self.panel.get("/__e2e/result", method="POST",
                       data={"id": job["id"], "page": self.page_id, "ok": True, "value": value})


class HarnessRoutingTest(unittest.TestCase):
    def setUp(self):
        self.panel = Panel().start()
        self.addCleanup(self.panel.stop)

    def run_in_background(self, *args, **kwargs):
        outcome = {}

        def run():
            try:
                outcome["value"] = self.panel.run_script(*args, **kwargs)
            except Exception as error:  # handed to the test thread
                outcome["error"] = error
        thread = threading.Thread(target=run)
        thread.start()
        return thread, outcome

    def test_idle_poll_is_held_briefly_then_answered_empty(self):
        page = Page(self.panel, "/ilha~1", "http://p/ilha")
        started = time.monotonic()
        self.assertEqual(page.poll(), [])
        self.assertTrue(0.3 <= time.monotonic() - started < 3)
        [listed] = self.panel.pages()
        self.assertEqual((listed["id"], listed["href"], listed["width"], listed["height"]),
                         ("/ilha~1", "http://p/ilha", 260, 52))
        self.assertEqual((listed["focus"], listed["ilha"], listed["shell"], listed["desktop"]),
                         (True, True, True, False))

    def test_script_reaches_a_held_poll_and_its_value_comes_back(self):
        page = Page(self.panel, "/admin/~1", "http://p/admin/")
        page.poll()
        thread, outcome = self.run_in_background("/admin/", "return 1", timeout=10)
        jobs = wait_until(page.poll, 5)
        self.assertEqual([j["script"] for j in jobs], ["return 1"])
        page.answer(jobs[0], {"n": 42})
        thread.join(10)
        self.assertEqual(outcome, {"value": {"n": 42}})

    def test_script_goes_to_the_newest_matching_page_or_to_a_named_page(self):
        old = Page(self.panel, "/admin/~old", "http://p/admin/")
        new = Page(self.panel, "/admin/~new", "http://p/admin/?de-novo")
        other = Page(self.panel, "/chat~1", "http://p/chat")
        for page in (old, new, other):
            page.poll()
        self.panel.get("/__e2e/run", method="POST",
                       data={"id": "a", "match": "/admin/", "script": "return 'a'"})
        self.panel.get("/__e2e/run", method="POST",
                       data={"id": "b", "page": "/admin/~old", "script": "return 'b'"})
        self.panel.get("/__e2e/run", method="POST", data={
            "id": "c", "match": "http://p/admin/", "exact": True, "script": "return 'c'"})
        self.assertEqual([j["id"] for j in new.poll()], ["a"])
        self.assertEqual([j["id"] for j in old.poll()], ["b", "c"])
        self.assertEqual(other.poll(), [])

    def test_script_that_no_page_takes_expires(self):
        with self.assertRaisesRegex(TimeoutError, "/nenhures"):
            self.panel.run_script("/nenhures", "return 1", timeout=0.5)

    def test_error_thrown_in_the_page_is_raised(self):
        page = Page(self.panel, "/~1", "http://p/")
        thread, outcome = self.run_in_background("http://p/", "throw 1")
        job = wait_until(page.poll, 5)[0]
        self.panel.get("/__e2e/result", method="POST",
                       data={"id": job["id"], "ok": False, "error": "sem servidor"})
        thread.join(10)
        self.assertIsInstance(outcome["error"], ScriptError)
        self.assertEqual(str(outcome["error"]), "sem servidor")

    def test_control_endpoints_refuse_bad_requests(self):
        cases = [("POST", "/__e2e/run", b"not json", 400),
                 ("POST", "/__e2e/run", {"id": "x"}, 400),
                 ("POST", "/__e2e/report", [1, 2], 400),
                 ("GET", "/__e2e/run", None, 405),
                 ("GET", "/__e2e/next", None, 400)]
        for method, path, data, status in cases:
            with self.subTest(path=path, data=data):
                self.assertEqual(self.panel.get(path, method=method, data=data).status, status)
        job = {"id": "same", "match": "x", "script": "return 1"}
        self.assertEqual(self.panel.get("/__e2e/run", method="POST", data=job).status, 200)
        self.assertEqual(self.panel.get("/__e2e/run", method="POST", data=job).status, 409)


@unittest.skipUnless(chromium_binary(), "chromium is not installed (scripts/setup installs it)")
class BrowserHarnessTest(unittest.TestCase):
    """The harness script in a real browser: what the application's tests rely on."""

    def setUp(self):
        self.panel = Panel().start()
        self.addCleanup(self.panel.stop)

    def open(self, url):
        browser = HeadlessBrowser(url).start()
        self.addCleanup(browser.stop)
        return browser

    def test_run_script_returns_a_value_computed_in_the_page(self):
        self.open(self.panel.address("/admin/"))
        page = self.panel.wait_for_page("/admin/", timeout=30)
        self.assertEqual((page["desktop"], page["ilha"], page["shell"]), (False, False, False))
        self.assertGreater(page["width"], 0)

        value = self.panel.run_script("/admin/", """
            await new Promise((resolve) => setTimeout(resolve, 50));
            return {path: location.pathname, sum: 6 * 7, area: document.body.dataset.area};
        """)
        self.assertEqual(value, {"path": "/admin/", "sum": 42, "area": "gestao"})
        self.assertIsNone(self.panel.run_script("/admin/", "document.title"))

        for script, message in (("throw new Error('sem servidor')", "sem servidor"),
                                ("throw 'texto solto'", "texto solto"),
                                ("const a = {}; a.a = a; return a", "circular")):
            with self.subTest(script=script):
                with self.assertRaises(ScriptError) as raised:
                    self.panel.run_script("/admin/", script)
                self.assertIn(message, str(raised.exception))

    def test_script_queued_for_a_page_that_is_still_loading_runs_there(self):
        self.open(self.panel.address("/admin/"))
        self.panel.wait_for_page("/admin/", timeout=30)
        self.panel.run_script("/admin/",
                              "setTimeout(() => { location.href = '/chat?voz=1'; }, 300)")
        mode = self.panel.run_script(
            "/chat?voz=1", "return document.getElementById('conversa').dataset.modo")
        self.assertEqual(mode, "voz")

    def test_island_page_counts_collapses_and_reports_them(self):
        self.open(self.panel.address("/admin/ilha"))
        self.panel.wait_for_page("/admin/ilha", timeout=30)
        # Without the desktop bridge the page switches its own form, as in a browser preview.
        expanded = self.panel.run_script("/admin/ilha", """
            document.getElementById('abrir').click();
            await new Promise((resolve) => setTimeout(resolve, 0));
            return __ilha.expanded;
        """)
        self.assertTrue(expanded)
        counts = self.panel.run_script(
            "/admin/ilha",
            "return [__ORV_ILHA_RECOLHER__(), __ORV_ILHA_RECOLHER__(), __ilha.expanded]")
        self.assertEqual(counts, [1, 2, False])
        reports = wait_until(lambda: len(r := self.panel.reports("ilha-recolher")) == 2 and r)
        self.assertEqual([r["data"]["count"] for r in reports], [1, 2])
        self.assertTrue(all(r["href"].endswith("/admin/ilha") for r in reports))

    def test_download_events_of_the_page_are_reported(self):
        self.open(self.panel.address("/__e2e/links"))
        self.panel.wait_for_page("/__e2e/links", timeout=30)
        self.panel.run_script("/__e2e/links", """
            window.dispatchEvent(new CustomEvent('vesk-download',
                {detail: {name: null, state: 'started', url: 'http://p/a.csv'}}));
        """)
        report = self.panel.wait_for_report("vesk-download")
        self.assertEqual(report["data"], {"name": None, "state": "started",
                                          "url": "http://p/a.csv"})

    def test_frames_of_another_panel_are_reachable_through_that_panel(self):
        other = Panel().start()
        self.addCleanup(other.stop)
        child = other.address("/__e2e/frame-child")
        self.open(self.panel.address("/__e2e/frames?frame=" + urllib.parse.quote(child)))
        self.panel.wait_for_page("/__e2e/frames", timeout=30)
        self.panel.wait_for_page("/__e2e/frame-child")
        framed = other.run_script("/__e2e/frame-child",
                                  "return [location.origin, window.top !== window]")
        self.assertEqual(framed, [other.origin, True])


if __name__ == "__main__":
    unittest.main(verbosity=2)
