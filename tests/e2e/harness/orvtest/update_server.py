"""A local update server for the test programs, and minisign signatures made with the test keys.

The test programs are built with a loopback endpoint fixed at build time
($ORV_UPDATE_SERVER = "host:port"); this server listens there and answers the program's
manifest request the way the test sets, and serves installer files by path.
"""

import base64
import json
import os
import subprocess
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

MANIFEST_PREFIX = "/desktop/"


def fixtures_dir():
    return Path(os.environ["ORV_UPDATE_FIXTURES"])


def sign(path, key="update-test", comment=None):
    """The minisign signature of the file at `path`, made with the test key `key`, as the
    manifest carries it: the signature file's text in base64."""
    path = Path(path)
    signature = path.with_name(path.name + f".{key}.minisig")
    command = ["minisign", "-S", "-s", str(fixtures_dir() / f"{key}.key"), "-m", str(path),
               "-x", str(signature)]
    if comment is not None:
        command += ["-t", comment]
    subprocess.run(command, check=True, capture_output=True, timeout=120)
    return base64.b64encode(signature.read_bytes()).decode()


class UpdateServer:
    """Answers GET /desktop/... with `manifest`: None gives 204, a dict is sent as JSON, a
    (status, body) tuple as is. GET of a path in `files` sends those bytes; `redirects` maps a
    path to a Location for a 302; a path in `stall_after` sends that many bytes of its file
    and then nothing more until the server stops. `requests()` lists the paths served, in
    order, each recorded once its answer has gone out (or its stall begun)."""

    def __init__(self, address=None):
        host, port = (address or os.environ["ORV_UPDATE_SERVER"]).rsplit(":", 1)
        self.host, self.port = host, int(port)
        self.manifest = None
        self.files = {}
        self.redirects = {}
        self.stall_after = {}
        self._requests = []
        self._lock = threading.Lock()
        self._stopping = threading.Event()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def origin(self):
        return f"http://{self.host}:{self.port}"

    def start(self):
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                server._answer(self)

        self._httpd = ThreadingHTTPServer((self.host, self.port), Handler)
        self._httpd.daemon_threads = True
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stopping.set()
        self._httpd.shutdown()
        self._httpd.server_close()
        self._thread.join(5)

    def requests(self):
        with self._lock:
            return list(self._requests)

    def _served(self, path):
        with self._lock:
            self._requests.append(path)

    def _answer(self, handler):
        path = handler.path
        if path.startswith(MANIFEST_PREFIX):
            manifest = self.manifest
            if manifest is None:
                handler.send_response(204)
                handler.send_header("Content-Length", "0")
                handler.end_headers()
                handler.wfile.flush()
                return self._served(path)
            if isinstance(manifest, tuple):
                status, body = manifest
            else:
                status, body = 200, json.dumps(manifest)
            return self._send(handler, path, status, body.encode(), "application/json")
        if path in self.redirects:
            handler.send_response(302)
            handler.send_header("Location", self.redirects[path])
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            handler.wfile.flush()
            return self._served(path)
        if path in self.files:
            data = self.files[path]
            if path in self.stall_after:
                return self._stall(handler, path, data, self.stall_after[path])
            return self._send(handler, path, 200, data, "application/octet-stream")
        self._send(handler, path, 404, b"not found", "text/plain")

    def _send(self, handler, path, status, body, content_type):
        handler.send_response(status)
        handler.send_header("Content-Type", content_type)
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        try:
            handler.wfile.write(body)
            handler.wfile.flush()
        except OSError:
            pass  # the program gave up on the answer; it is still recorded
        self._served(path)

    def _stall(self, handler, path, data, count):
        handler.send_response(200)
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data[:count])
        handler.wfile.flush()
        self._served(path)
        while not self._stopping.wait(0.2):
            pass
