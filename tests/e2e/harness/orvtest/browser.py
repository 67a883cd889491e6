"""Debian's Chromium, headless, as a plain browser opening panel pages."""

import os
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path


def chromium_binary():
    return os.environ.get("ORV_CHROMIUM") or shutil.which("chromium")


class HeadlessBrowser:
    """Opens one URL in headless Chromium with a throw-away profile. Headless Chromium shows a
    single page: open more by navigating it, or start another browser."""

    FLAGS = ("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
             "--disable-component-update", "--no-first-run", "--no-default-browser-check",
             "--no-proxy-server", "--disable-features=Translate,MediaRouter",
             "--window-size=1180,800")

    def __init__(self, url, binary=None):
        self.binary = binary or chromium_binary()
        if not self.binary:
            raise RuntimeError("chromium is not installed")
        self.url = url
        self.profile = None
        self.process = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.profile = Path(tempfile.mkdtemp(prefix="orv-chromium-"))
        self.log_path = self.profile / "chromium.log"
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [self.binary, *self.FLAGS, f"--user-data-dir={self.profile / 'profile'}",
                 self.url],
                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                start_new_session=True)
        return self

    def stop(self, timeout=5.0):
        if self.process is not None:
            # Chromium's helper processes share its process group; end them all.
            self._signal_group(signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self._signal_group(signal.SIGKILL)
                self.process.wait()
            self._signal_group(signal.SIGKILL)
        if self.profile is not None:
            shutil.rmtree(self.profile, ignore_errors=True)

    def _signal_group(self, sig):
        try:
            os.killpg(self.process.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass
