"""One throw-away desktop per run: Xvfb, openbox, a private D-Bus session, a fresh HOME."""

import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from .processes import end_tree, tree


class Desktop:
    """A private Xvfb with openbox, a private D-Bus session and a fresh HOME."""

    def __init__(self, work):
        self.root = Path(tempfile.mkdtemp(prefix="run-", dir=work))
        home = self.root / "home"
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "WEBKIT_", "ORVVESK_", "XDG_", "WAYLAND_",
                                         "XAUTHORITY", "NO_AT_BRIDGE", "DISPLAY"))}
        self.env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                        XDG_DATA_HOME=str(home / ".local/share"),
                        XDG_CACHE_HOME=str(home / ".cache"),
                        XDG_STATE_HOME=str(home / ".local/state"),
                        XDG_RUNTIME_DIR=str(self.root / "runtime"))
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            Path(self.env[key]).mkdir(parents=True)
        (self.root / "runtime").mkdir(mode=0o700)
        (home / "Downloads").mkdir()
        (home / ".config/user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.processes = []
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        read_fd, write_fd = os.pipe()
        self.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True))
        os.close(write_fd)
        with os.fdopen(read_fd) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        self.processes.append(subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True))
        for _ in range(200):  # the first window must be managed
            probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                   capture_output=True, text=True)
            if "window id" in probe.stdout:
                break
            time.sleep(0.05)
        self.bus = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c",
             'echo "$DBUS_SESSION_BUS_ADDRESS"; exec sleep 100000'],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.processes.append(self.bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().decode().strip()
        # On a desktop the accessibility bus and its registry run before any program starts;
        # here the first caller would pay for starting them. Start both now.
        a11y = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                               "--object-path", "/org/a11y/bus", "--method",
                               "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True,
                              text=True, timeout=20)
        address = a11y.stdout.strip().strip("(),'")
        if address:
            subprocess.run(["gdbus", "call", "--address", address, "--dest",
                            "org.a11y.atspi.Registry", "--object-path", "/org/a11y/atspi/registry",
                            "--method", "org.freedesktop.DBus.Peer.Ping"], env=self.env,
                           capture_output=True, timeout=20)

    def bus_processes(self):
        return tree(self.bus.pid)

    def close(self):
        for process in reversed(self.processes):
            end_tree(process.pid)
            process.wait()
        shutil.rmtree(self.root, ignore_errors=True)
