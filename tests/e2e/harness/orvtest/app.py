"""The real `orvvesk` program, started in a Session ($ORV_APP_BIN)."""

import json
import os
import re
import signal
import subprocess

from . import x11
from .waiting import wait_until


class App:
    """Runs the application with the session's environment.

    `settings` (a dict, or a text written as is) becomes settings.json before the start.
    Standard output and error go to files in the session folder; `stderr()` reads them.
    """

    def __init__(self, session, settings=None, binary=None, args=(), env=None, name="app"):
        self.session = session
        self.binary = binary or os.environ.get("ORV_APP_BIN")
        if not self.binary:
            raise RuntimeError("ORV_APP_BIN is not set (path of orvvesk)")
        self.initial_settings = settings
        self.args = list(args)
        self.env = dict(session.env)
        self.env.update(env or {})
        self.name = name
        self.process = None
        self.successor = None
        self.stdin = subprocess.DEVNULL

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.terminate()

    def start(self):
        if self.initial_settings is not None:
            self.session.app_config_dir.mkdir(parents=True, exist_ok=True)
            text = self.initial_settings
            if not isinstance(text, str):
                text = json.dumps(text, indent=2)
            self.session.settings_path.write_text(text)
        self.stdout_path = self.session.root / f"{self.name}.stdout"
        self.stderr_path = self.session.root / f"{self.name}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            # Its own process group, so the web processes it starts end with it.
            self.process = subprocess.Popen([self.binary, *self.args], env=self.env,
                                            stdout=out, stderr=err, stdin=self.stdin,
                                            start_new_session=True)
        return self

    @property
    def pid(self):
        return self.successor or self.process.pid

    @property
    def group(self):
        """The process group the program and everything it starts belong to."""
        return self.process.pid

    def follow(self, pid):
        """Goes on with `pid`, a process of the same group that took over from the one started
        here (the restart into an update): pid, windows and is_running() are then its own;
        wait_exit() and exit_code() stay those of the first process."""
        self.successor = pid

    def is_running(self):
        if self.successor:
            try:
                with open(f"/proc/{self.successor}/stat") as stat:
                    return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
            except OSError:
                return False
        return self.process is not None and self.process.poll() is None

    def exit_code(self):
        """The exit status once the program ended, None while it runs."""
        return self.process.poll()

    def wait_exit(self, timeout=10.0):
        return self.process.wait(timeout)

    def terminate(self, timeout=5.0):
        """Ends the program (SIGTERM, then SIGKILL) and everything it started; its status."""
        if self.process is None:
            return None
        if self.process.poll() is None:
            self._signal_group(signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self._signal_group(signal.SIGKILL)
                self.process.wait()
        self._signal_group(signal.SIGKILL)  # leftovers of the group, if any
        return self.process.returncode

    def _signal_group(self, sig):
        try:
            os.killpg(self.process.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    def settings(self):
        """settings.json as the program wrote it, or None when there is none."""
        try:
            return json.loads(self.session.settings_path.read_text())
        except FileNotFoundError:
            return None

    def wait_for_settings(self, predicate, timeout=10.0):
        return wait_until(lambda: (s := self.settings()) is not None and predicate(s) and s,
                          timeout, ignore=(json.JSONDecodeError,),
                          message=f"settings.json never matched; now: {self.settings_text()}")

    def settings_text(self):
        try:
            return self.session.settings_path.read_text()
        except FileNotFoundError:
            return None

    # -- windows -------------------------------------------------------------------------------

    def windows(self, visible_only=True):
        """The program's top-level windows (found by its process id)."""
        ids = x11.search_windows("--pid", str(self.pid), visible_only=visible_only)
        found = []
        for window_id in ids:
            try:
                found.append(x11.Window.read(window_id))
            except (RuntimeError, AttributeError):
                pass  # gone between the search and the look
        return found

    def wait_for_window(self, title=None, wm_class=None, timeout=20.0, where=None,
                        visible_only=True):
        """The first window of the program whose title matches `title` (a regular expression
        searched in the title), whose class equals `wm_class` (case-insensitive) and that
        `where` accepts."""
        def matches(window):
            if title is not None and not re.search(title, window.title):
                return False
            if wm_class is not None and window.wm_class.lower() != wm_class.lower():
                return False
            return where is None or where(window)

        def find():
            if not self.is_running():
                raise RuntimeError(f"orvvesk ended with {self.exit_code()}: {self.stderr()}")
            return next((w for w in self.windows(visible_only) if matches(w)), None)

        return wait_until(find, timeout, 0.1,
                          message=f"no window (title={title!r}, class={wm_class!r}); "
                                  f"windows: {[(w.title, w.geometry) for w in self.windows()]}")

    def focused_window(self):
        window_id = x11.focused_window_id()
        return x11.Window.read(window_id) if window_id else None

    def active_window(self):
        window_id = x11.active_window_id()
        return x11.Window.read(window_id) if window_id else None

    def key(self, *keys):
        x11.press_keys(*keys)

    def type_text(self, text):
        x11.type_text(text)

    def screenshot(self, path):
        x11.screenshot(path)
