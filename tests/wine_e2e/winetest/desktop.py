"""A private wine desktop for one test: its own X display (Xvfb), its own wine prefix cloned
from the prepared one, and its own wine server, started once and killed at the end with
every Windows process of the prefix."""

import json
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

WINE = os.environ.get("ORV_WINE", "wine64")
WINESERVER = os.environ.get("ORV_WINESERVER", "wineserver")


def windows_path(path):
    """The Windows name wine gives a path of this machine (its root is drive Z:)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def _clone_prefix(template, target):
    """A prefix of the test's own in well under a second: the registry files and the user's
    folders are copied (wine rewrites the registry in place), the system files are hard links.
    The user's shell folders, which wineboot links to the real home, become folders of the
    clone so nothing lands outside it."""
    target.mkdir(parents=True)
    for entry in template.iterdir():
        if entry.name in ("drive_c", "ready"):
            continue
        if entry.is_symlink():
            os.symlink(os.readlink(entry), target / entry.name)
        elif entry.is_dir():
            shutil.copytree(entry, target / entry.name, symlinks=True)
        else:
            shutil.copy2(entry, target / entry.name)
    users = template / "drive_c" / "users"
    shutil.copytree(template / "drive_c", target / "drive_c", symlinks=True,
                    copy_function=os.link,
                    ignore=lambda folder, names: ["users"] if Path(folder) == template / "drive_c"
                    else [])
    shutil.copytree(users, target / "drive_c" / "users", symlinks=True)
    for user in (target / "drive_c" / "users").iterdir():
        for entry in user.iterdir():
            if entry.is_symlink():
                entry.unlink()
                entry.mkdir()


class WineDesktop:
    """Use as a context manager; everything it started is ended and removed on exit."""

    def __init__(self, template=None, runtime_folder=None):
        self.template = Path(template or os.environ["ORV_WINE_E2E_PREFIX"])
        if not (self.template / "ready").exists():
            raise RuntimeError(f"the prepared wine prefix {self.template} is missing")
        self.runtime_folder = runtime_folder or os.environ.get("ORV_TEST_WEBVIEW2_FOLDER")
        self.root = Path(tempfile.mkdtemp(prefix="orv-wine-e2e-"))
        self.prefix = self.root / "prefix"
        self.channel = self.root / "channel"
        self.xvfb = None
        self.env = None

    # --- life ---

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        _clone_prefix(self.template, self.prefix)
        self.channel.mkdir()
        size = (self.template / "ready").read_text().strip()
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        home = self.root / "home"
        home.mkdir()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "DISPLAY": f":{number}",
            "WINEPREFIX": str(self.prefix),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "ORV_TEST_WEBVIEW2_CHANNEL": windows_path(self.channel),
        }
        if self.runtime_folder:
            self.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = windows_path(self.runtime_folder)
        # One server for the whole test, kept alive between programs (-p).
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True)

    def stop(self):
        if self.env is not None:
            subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait(10)
        shutil.rmtree(self.root, ignore_errors=True)

    # --- places ---

    @property
    def user_folder(self):
        users = [u for u in (self.prefix / "drive_c" / "users").iterdir() if u.name != "Public"]
        return users[0]

    @property
    def roaming(self):
        return self.user_folder / "AppData" / "Roaming"

    @property
    def local_app_data(self):
        return self.user_folder / "AppData" / "Local"

    @property
    def downloads(self):
        return self.user_folder / "Downloads"

    # --- Windows programs in this desktop ---

    def run(self, args, timeout=60, env=None):
        """Runs a Windows program to its end; the CompletedProcess (text output).

        The output goes through files, not pipes: the desktop's own processes (explorer,
        services) that the first program starts inherit its handles and would hold a pipe
        open long after the program ended."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run([WINE, *args], env={**self.env, **(env or {})},
                                  timeout=timeout, stdout=out, stderr=err,
                                  stdin=subprocess.DEVNULL)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(
                done.args, done.returncode, out.read().decode("utf-8", "replace"),
                err.read().decode("utf-8", "replace"))

    def probe(self, *args):
        """The desktop probe's answer (JSON) to one command."""
        done = self.run([os.environ["ORV_WINE_PROBE"], *map(str, args)], timeout=60)
        if done.returncode != 0:
            raise RuntimeError(f"wine_probe {args}: {done.returncode} {done.stderr.strip()}")
        return json.loads(done.stdout)

    def windows(self, process=None):
        listed = self.probe("windows")
        return [w for w in listed if process is None or w["process"] == process]

    def registry_value(self, key, name=None):
        """A REG_SZ value read with wine's reg.exe, or None when it is not there."""
        args = ["reg", "query", key] + (["/v", name] if name else ["/ve"])
        done = self.run(args)
        if done.returncode != 0:
            return None
        # reg.exe writes "    <name>    REG_SZ    <data>"; names may hold single spaces.
        for line in done.stdout.splitlines():
            parts = re.split(r" {4}", line.strip())
            if len(parts) >= 2 and parts[1] == "REG_SZ":
                return parts[2] if len(parts) > 2 else ""
        return None
