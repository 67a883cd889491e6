"""Debian's dunst as the session's notification server, driven with dunstctl: a real server
that no one here wrote, to check the program against more than our own test server."""

import json
import shutil
import subprocess

from .waiting import wait_until


def dunst_available():
    return shutil.which("dunst") is not None and shutil.which("dunstctl") is not None


class Dunst:
    """Runs dunst with a quiet configuration (no timeouts, so notifications stay until acted
    on) on the session bus and display of the environment."""

    CONFIG = "[global]\n    idle_threshold = 0\n    sticky_history = yes\n" \
             "[urgency_normal]\n    timeout = 0\n[urgency_low]\n    timeout = 0\n"

    def __init__(self, folder):
        self.config = folder / "dunstrc"
        self._process = None

    def start(self, timeout=30.0):
        self.config.write_text(self.CONFIG)
        self._process = subprocess.Popen(["dunst", "-config", str(self.config)],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wait_until(lambda: self._ctl("is-paused", check=False) is not None, timeout,
                   message="dunst did not come up on the session bus")
        return self

    def stop(self):
        if self._process is not None:
            self._process.terminate()
            try:
                self._process.wait(10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
            self._process = None

    def displayed(self):
        return int(self._ctl("count", "displayed") or 0)

    def click_first(self):
        """The default action of the notification on top, as a click on it does."""
        self._ctl("action", "0")

    def close_all(self):
        self._ctl("close-all")

    def history(self):
        """Closed notifications, newest first: dicts with summary, body and appname."""
        data = json.loads(self._ctl("history") or "{}")
        entries = data.get("data", [[]])[0] if data.get("data") else []
        return [{key: entry.get(key, {}).get("data") for key in ("summary", "body", "appname")}
                for entry in entries]

    def _ctl(self, *arguments, check=True):
        result = subprocess.run(["dunstctl", *arguments], capture_output=True, text=True,
                                timeout=30)
        if result.returncode != 0:
            if check:
                raise RuntimeError(f"dunstctl {' '.join(arguments)}: {result.stderr.strip()}")
            return None
        return result.stdout.strip()
