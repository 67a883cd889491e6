"""What the pages report: the load beacon server and the reference panel serving its pages."""

import shutil
import subprocess
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from .common import ROOT

BEACON_SCRIPT = """// Load beacon of bench/baseline.py: tells it when this page's load event ran.
addEventListener("load", () => {
  fetch("%s/__beacon?path=" + encodeURIComponent(location.pathname),
        { mode: "no-cors", cache: "no-store" }).catch(() => {});
});
"""


class Beacons:
    """A loopback HTTP server: the setup page with the beacon added, and the beacon itself."""

    def __init__(self, setup_page):
        self.arrivals = []  # (monotonic time, path)
        self.changed = threading.Condition()
        beacons = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/__beacon":
                    path = urllib.parse.parse_qs(url.query).get("path", [""])[0]
                    with beacons.changed:
                        beacons.arrivals.append((time.monotonic(), path))
                        beacons.changed.notify_all()
                    return self.reply(204, b"", "text/plain")
                if url.path == "/index.html":
                    return self.reply(200, beacons.page, "text/html; charset=utf-8")
                self.reply(404, b"", "text/plain")

            def reply(self, status, body, content_type):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.script = BEACON_SCRIPT % self.origin
        html = setup_page.read_text()
        self.page = html.replace("</body>", f"<script>\n{self.script}</script>\n</body>").encode()
        if b"__beacon" not in self.page:
            self.page = (html + f"<script>\n{self.script}</script>\n").encode()
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def first_after(self, since, path):
        return next((t for t, p in self.arrivals if t >= since and p == path), None)

    def wait(self, since, path, timeout):
        with self.changed:
            self.changed.wait_for(lambda: self.first_after(since, path) is not None, timeout)
            return self.first_after(since, path)

    def close(self):
        self.server.shutdown()


class Panel:
    """The reference panel on loopback, serving a copy of its pages whose test remote control
    is replaced by the load beacon (so no page polls while idle)."""

    def __init__(self, binary, work, beacons):
        www = work / "www"
        shutil.copytree(ROOT / "tools/panel/www", www)
        (www / "e2e/harness.js").write_text(beacons.script)
        port_file = work / "panel.port"
        self.process = subprocess.Popen(
            [str(binary), "--host", "127.0.0.1", "--port", "0", "--port-file", str(port_file),
             "--www", str(www)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not (port_file.exists() and port_file.read_text().strip()):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("orvvesk-panel did not start")
            time.sleep(0.05)
        self.url = f"http://127.0.0.1:{port_file.read_text().strip()}/"

    def close(self):
        self.process.terminate()
        self.process.wait()
