"""A throw-away user session: HOME, XDG folders and a recording desktop opener."""

import os
import shutil
import stat
import tempfile
from pathlib import Path

from .waiting import wait_until

APP_ID = "br.com.zazudozariz.vesk"
OPENER_DESKTOP_ID = "orv-test-opener.desktop"
OPENED_SCHEMES = ("http", "https", "mailto")


class Session:
    """A fresh HOME with its own XDG folders, a Downloads folder, and an opener that records.

    The default handlers for http, https and mailto links point at a .desktop entry whose
    program only appends each URL it gets to a file, so `opened_urls()` shows what the
    application handed to the desktop. Meant to run inside an X display and D-Bus session
    (tests/e2e/run_under_x.sh provides both); DISPLAY and DBUS_SESSION_BUS_ADDRESS are kept.
    """

    def __init__(self, keep=False, prefix="orv-e2e-"):
        self.keep = keep or os.environ.get("ORV_E2E_KEEP") == "1"
        self._prefix = prefix
        self.root = None
        self.env = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        self.root = Path(tempfile.mkdtemp(prefix=self._prefix))
        self.home = self.root / "home"
        self.config_home = self.home / ".config"
        self.data_home = self.home / ".local" / "share"
        self.cache_home = self.home / ".cache"
        self.state_home = self.home / ".local" / "state"
        self.runtime_dir = self.root / "runtime"
        self.downloads = self.home / "Downloads"
        for folder in (self.config_home, self.data_home, self.cache_home, self.state_home,
                       self.downloads):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700)
        os.chmod(self.runtime_dir, 0o700)
        # Without this file GLib has no Downloads folder to offer the web view.
        (self.config_home / "user-dirs.dirs").write_text(
            'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self._install_recording_opener()

        self.env = dict(os.environ)
        self.env.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_STATE_HOME": str(self.state_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "NO_AT_BRIDGE": "1",
        })
        return self

    def close(self):
        if self.root is not None and not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    @property
    def app_config_dir(self):
        return self.config_home / APP_ID

    @property
    def settings_path(self):
        return self.app_config_dir / "settings.json"

    @property
    def opened_urls_file(self):
        return self.root / "opened-urls.txt"

    def opened_urls(self):
        """The URLs handed to the desktop's default browser or mail program, in order."""
        try:
            return self.opened_urls_file.read_text().splitlines()
        except FileNotFoundError:
            return []

    def wait_for_opened_url(self, expected, timeout=10.0):
        """Waits for an opened URL equal to `expected` (a text) or accepted by it (a callable)."""
        accept = expected if callable(expected) else (lambda url: url == expected)
        return wait_until(lambda: next((u for u in self.opened_urls() if accept(u)), None),
                          timeout, message=f"no URL like {expected!r} was opened; "
                          f"opened: {self.opened_urls()}")

    def _install_recording_opener(self):
        bin_dir = self.root / "bin"
        bin_dir.mkdir()
        recorder = bin_dir / "orv-test-opener"
        recorder.write_text(
            "#!/bin/sh\n"
            "# Records each URL the desktop asked it to open.\n"
            f"for url in \"$@\"; do printf '%s\\n' \"$url\" >> '{self.opened_urls_file}'; done\n")
        recorder.chmod(recorder.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)

        applications = self.data_home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        mime_types = "".join(f"x-scheme-handler/{s};" for s in OPENED_SCHEMES)
        (applications / OPENER_DESKTOP_ID).write_text(
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orv test opener\n"
            f"Exec={recorder} %u\n"
            f"MimeType={mime_types}\n"
            "NoDisplay=true\n")
        defaults = "".join(f"x-scheme-handler/{s}={OPENER_DESKTOP_ID}\n" for s in OPENED_SCHEMES)
        (self.config_home / "mimeapps.list").write_text(
            "[Default Applications]\n" + defaults + "\n[Added Associations]\n" + defaults)
