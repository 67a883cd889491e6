"""Self-update of the real program: the periodic check against a local update server, the
download and its verification, installing from the settings window, the restart into the new
version, the refusal of a file that cannot start here or is another build than offered, and
the rollback of a version that dies at start.

The programs under test are built with a test configuration: the test key under
tests/fixtures/updates and an update endpoint on a loopback address ($ORV_UPDATE_SERVER).
Each test installs a copy of the program in a folder of its own, so the build's files are never
replaced. Runs inside tests/e2e/run_under_x.sh.
"""

import hashlib
import json
import os
import shutil
import signal
import subprocess
import time
import unittest
from pathlib import Path

from orvtest import App, Panel, Session, wait_until
from orvtest import x11
from orvtest.notifications import NotificationServer
from orvtest.settings_window import SettingsWindow
from orvtest.tray import StatusNotifierWatcher, TrayItem, menu_rows
from orvtest.update_server import UpdateServer, sign

CURRENT_BIN = os.environ["ORV_UPDATE_CURRENT_BIN"]
NEWER_BIN = os.environ["ORV_UPDATE_NEWER_BIN"]
BROKEN_BIN = os.environ["ORV_UPDATE_BROKEN_BIN"]
OLDER_BIN = os.environ["ORV_UPDATE_OLDER_BIN"]
UNLOADABLE_BIN = os.environ["ORV_UPDATE_UNLOADABLE_BIN"]
BUILD_DIR = os.environ["ORV_BUILD_DIR"]
RELEASE = os.environ["ORV_RELEASE_SCRIPT"]
LINUX_RELEASE_BUILD = os.environ["ORV_LINUX_RELEASE_BUILD"]
WINDOWS_RELEASE_BUILD = os.environ["ORV_WINDOWS_RELEASE_BUILD"]

# The first check comes 20 s after start; a loaded machine gets generous room on top.
FIRST_CHECK_TIMEOUT = 120.0
# A stalled download is given up after 30 s below the speed limit.
STALL_TIMEOUT = FIRST_CHECK_TIMEOUT + 60.0
PAGE_TIMEOUT = 60.0
FILE_PATH = "/files/orvvesk"
READY_TITLE = "Atualização do Orv Vesk pronta"
DIAGNOSTIC = "atualização: "
ROLLED_BACK = ("atualização: a nova versão fechou antes de abrir; a versão anterior foi "
               "restaurada")


def digest(path):
    with open(path, "rb") as data:
        return hashlib.file_digest(data, "sha256").hexdigest()


def process_stat(pid):
    """(state, parent pid, process group) of `pid`, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return fields[0], int(fields[1]), int(fields[2])


def processes():
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def running_programs(group, program):
    """The live processes of process group `group` running the executable `program`."""
    found = []
    for pid in processes():
        stat = process_stat(pid)
        if stat is None or stat[2] != group or stat[0] == "Z":
            continue
        try:
            if os.readlink(f"/proc/{pid}/exe") == str(program):
                found.append(pid)
        except OSError:
            pass
    return found


def defunct_children(parent):
    return [pid for pid in processes()
            if (stat := process_stat(pid)) and stat[1] == parent and stat[0] == "Z"]


class UpdateTestCase(unittest.TestCase):
    def setUp(self):
        self.session = Session().start()
        self.addCleanup(self.session.close)
        self.server = UpdateServer().start()
        self.addCleanup(self.server.stop)
        self.notifications = NotificationServer(actions=True).start()
        self.addCleanup(self.notifications.stop)
        # The program as installed for this user: a folder it may write to.
        self.install_dir = self.session.root / "opt"
        self.install_dir.mkdir()
        self.program = self.install_dir / "orvvesk"
        shutil.copy2(CURRENT_BIN, self.program)
        self.offers = self.session.root / "offers"
        self.offers.mkdir()

    def start_app(self, settings=None):
        app = App(self.session, settings=settings, binary=str(self.program)).start()
        self.addCleanup(app.terminate)
        return app

    def offer(self, version, binary, key="update-test", served=None, url=None):
        """The server offers `binary` as `version`, signed with `key`; `served` replaces the
        bytes actually sent, `url` the address the manifest gives."""
        copy = self.offers / f"orvvesk-{version}"
        shutil.copyfile(binary, copy)
        signature = sign(copy, key, comment=f"file:orvvesk {version}")
        self.server.files[FILE_PATH] = served if served is not None else copy.read_bytes()
        self.server.manifest = {
            "version": version,
            "notes": "Novidades de teste",
            "pub_date": "2026-12-13T22:00:00Z",
            "platforms": {"linux-x86_64": {"url": url or self.server.origin() + FILE_PATH,
                                           "signature": signature}},
        }

    def install_dir_listing(self):
        return sorted(os.listdir(self.install_dir))

    def diagnostics(self, app):
        return [line for line in app.stderr().splitlines() if line.startswith(DIAGNOSTIC)]

    def wait_for_manifest_request(self, since=0, timeout=FIRST_CHECK_TIMEOUT):
        """Waits for a manifest request among the requests after the first `since`."""
        wait_until(lambda: any(p.startswith("/desktop/") for p in self.server.requests()[since:]),
                   timeout, 0.2, message="the program never asked the update server")

    def wait_for_ready_notification(self, version):
        return self.notifications.wait_for(
            lambda n: n["summary"] == READY_TITLE and version in n["body"],
            FIRST_CHECK_TIMEOUT)


class NothingToInstallTest(UpdateTestCase):
    def test_no_update_or_an_older_version_leaves_no_trace(self):
        cases = (("204", None), ("older version", "0.3.4"), ("same version", "0.3.5"))
        for name, version in cases:
            with self.subTest(name):
                self.server.manifest = None
                self.server.files.clear()
                if version:
                    self.offer(version, CURRENT_BIN)
                before = len(self.server.requests())
                app = self.start_app()
                self.wait_for_manifest_request(since=before)
                # The program is ended once its request was answered: what it would print or
                # show about this check, it has by then.
                app.terminate()
                served = self.server.requests()[before:]
                self.assertEqual(served, ["/desktop/linux/x86_64/0.3.5"])
                self.assertEqual(self.diagnostics(app), [])
                self.assertEqual(self.notifications.notifications(), [])
                self.assertEqual(self.install_dir_listing(), ["orvvesk"])


class RefusedUpdateTest(UpdateTestCase):
    def test_an_update_that_fails_any_check_is_dropped_with_one_diagnostic_line(self):
        newer = Path(NEWER_BIN).read_bytes()
        tampered = bytearray(newer)
        tampered[len(tampered) // 2] ^= 0x01
        cases = (
            ("tampered file", lambda: self.offer("0.4.0", NEWER_BIN, served=bytes(tampered)),
             "a assinatura da atualização não confere", FIRST_CHECK_TIMEOUT),
            ("other key", lambda: self.offer("0.4.0", NEWER_BIN, key="other-test"),
             "a atualização foi assinada com outra chave", FIRST_CHECK_TIMEOUT),
            ("redirect to http", self.offer_redirect_to_http, "download da atualização:",
             FIRST_CHECK_TIMEOUT),
            ("stalled download", self.offer_stalling_download, "download da atualização:",
             STALL_TIMEOUT),
        )
        for name, configure, error, timeout in cases:
            with self.subTest(name):
                self.server.redirects.clear()
                self.server.stall_after.clear()
                configure()
                before = len(self.server.requests())
                app = self.start_app()
                line = wait_until(lambda: self.diagnostics(app), timeout, 0.5,
                                  message="no diagnostic line")
                app.terminate()
                self.assertEqual(len(self.diagnostics(app)), 1, self.diagnostics(app))
                self.assertIn(error, line[0])
                if name == "redirect to http":
                    self.assertNotIn(FILE_PATH, self.server.requests()[before:])
                # A periodic check tells its failure on standard error only.
                self.assertEqual(self.notifications.notifications(), [])
                # Nothing that failed verification reached the disk.
                self.assertEqual(self.install_dir_listing(), ["orvvesk"])
                self.assertEqual(digest(self.program), digest(CURRENT_BIN))

    def offer_redirect_to_http(self):
        self.offer("0.4.0", NEWER_BIN, url=self.server.origin() + "/files/moved")
        self.server.redirects["/files/moved"] = self.server.origin() + FILE_PATH

    def offer_stalling_download(self):
        self.offer("0.4.0", NEWER_BIN)
        self.server.stall_after[FILE_PATH] = 64 * 1024


class PanelUpdateTestCase(UpdateTestCase):
    """The program with a panel to show and a tray host, installing from its settings window."""

    def setUp(self):
        super().setUp()
        self.panel = Panel().start()
        self.addCleanup(self.panel.stop)
        # A tray host, so the "update" entry can be read the way the desktop reads it.
        self.watcher = StatusNotifierWatcher().start()
        self.addCleanup(self.watcher.close)

    def start_with_panel(self):
        app = self.start_app({"server_url": self.panel.url, "notch_off": True})
        self.panel.wait_for_page(self.panel.address("/admin/"), exact=True, timeout=PAGE_TIMEOUT)
        return app

    def install_from_settings_window(self, app):
        settings = SettingsWindow.open_from_panel(app, self.panel)
        settings.wait_for_text(r"Instalar [0-9.]+ e reiniciar")
        settings.press_install()

    def version_in_settings_window(self, app, version):
        settings = SettingsWindow.open_from_panel(app, self.panel)
        settings.wait_for_text(rf"Versão\s+{version.replace('.', '[.]')}")


class InstallTest(PanelUpdateTestCase):
    def test_install_from_the_settings_window_restarts_into_the_new_version(self):
        self.offer("0.4.0", NEWER_BIN)
        app = self.start_with_panel()
        ready = self.wait_for_ready_notification("0.4.0")
        self.assertEqual(ready["body"],
                         "A versão 0.4.0 já foi baixada e entra sozinha quando o app estiver sem "
                         "uso (ou instale agora em Configurações → Instalar e reiniciar).")
        self.assertEqual(self.diagnostics(app),
                         ["atualização: versão 0.4.0 baixada e conferida"])
        item = TrayItem(self.watcher.wait_for_item()["service"])
        wait_until(lambda: "Reiniciar para atualizar (0.4.0)|plain" in menu_rows(item.layout()),
                   PAGE_TIMEOUT, message=f"tray menu: {menu_rows(item.layout())}")
        self.assertEqual(self.server.requests(), ["/desktop/linux/x86_64/0.3.5", FILE_PATH])
        # Downloaded and verified, but kept in memory until it is installed.
        self.assertEqual(self.install_dir_listing(), ["orvvesk"])

        pages_before = len(self.panel.pages(live_only=False))
        self.install_from_settings_window(app)
        installed_at = time.monotonic()
        # The new version starts as a process of its own: a new main window loads the panel.
        wait_until(lambda: len(self.panel.pages(live_only=False)) > pages_before, PAGE_TIMEOUT,
                   message="the program did not come back after the install")
        self.assertEqual(digest(self.program), digest(NEWER_BIN))
        self.assertEqual(digest(self.install_dir / "orvvesk.previous"), digest(CURRENT_BIN))
        # The new version confirmed its start: no rollback pending, and the old program, which
        # stayed to watch it, has ended well.
        wait_until(lambda: self.install_dir_listing() == ["orvvesk", "orvvesk.previous"],
                   PAGE_TIMEOUT, message=f"left behind: {self.install_dir_listing()}")
        self.assertEqual(app.wait_exit(PAGE_TIMEOUT), 0, app.stderr())
        new = running_programs(app.group, self.program)
        self.assertEqual(len(new), 1, new)
        app.follow(new[0])
        self.version_in_settings_window(app, "0.4.0")

        # No process is left for the new version to reap: the old program's web processes and
        # anything the handover started went to the system, not to it.
        time.sleep(max(0.0, 30.0 - (time.monotonic() - installed_at)))
        self.assertIsNotNone(process_stat(new[0]))
        self.assertEqual(defunct_children(new[0]), [])
        self.assertEqual(self.diagnostics(app),
                         ["atualização: versão 0.4.0 baixada e conferida"])

    def test_a_program_installed_for_the_user_updates_itself_from_a_release(self):
        # Installed the documented way; the installed file is then the build configured for
        # the test server (the product's configuration names the real one).
        prefix = self.session.root / "prefixo do usuário"
        done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix)],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.program = prefix / "bin" / "orvvesk"
        shutil.copy2(CURRENT_BIN, self.program)
        self.install_dir = self.program.parent

        # The release command's output, served as its help says: latest.json for the manifest
        # requests, the files under the base address.
        key = shutil.copy(Path(os.environ["ORV_UPDATE_FIXTURES"]) / "update-test.key",
                          self.session.root)
        release = self.session.root / "release"
        done = subprocess.run(
            [RELEASE, "--version", "0.4.0", "--key", key, "--out", str(release), "--base-url",
             self.server.origin() + "/files/", "--linux-build", LINUX_RELEASE_BUILD,
             "--windows-build", WINDOWS_RELEASE_BUILD],
            capture_output=True, text=True, timeout=240)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.server.manifest = json.loads((release / "latest.json").read_text())
        published = "orvvesk-0.4.0-linux-x86_64"
        self.server.files["/files/" + published] = (release / published).read_bytes()

        app = self.start_with_panel()
        self.wait_for_ready_notification("0.4.0")
        newest_before = max(p["order"] for p in self.panel.pages(live_only=False))
        self.install_from_settings_window(app)
        self.assertEqual(app.wait_exit(PAGE_TIMEOUT), 0, app.stderr())
        self.assertEqual(digest(self.program), digest(NEWER_BIN))
        new = running_programs(app.group, self.program)
        self.assertEqual(len(new), 1, new)
        app.follow(new[0])
        # Asked of the new version's own page: the page of the program that ended may still
        # count as live for a moment, and a script handed to it never comes back.
        self.panel.wait_for_page(self.panel.address("/admin/"), exact=True, timeout=PAGE_TIMEOUT,
                                 where=lambda p: p["order"] > newest_before)
        self.version_in_settings_window(app, "0.4.0")

    def test_quitting_while_a_check_from_the_settings_window_runs_ends_cleanly(self):
        self.offer("0.4.0", NEWER_BIN)
        self.server.stall_after[FILE_PATH] = 64 * 1024
        app = self.start_with_panel()
        settings = SettingsWindow.open_from_panel(app, self.panel)
        settings.wait_for_text("Procurar atualização")
        settings.press_check()
        wait_until(lambda: FILE_PATH in self.server.requests(), FIRST_CHECK_TIMEOUT, 0.2,
                   message="the check never reached the download")
        # The download hangs: the page's call is still waiting for its answer.
        settings.press_check()
        os.kill(app.pid, signal.SIGTERM)
        self.assertEqual(app.wait_exit(PAGE_TIMEOUT), 0, app.stderr())
        self.assertNotIn("AddressSanitizer", app.stderr())
        self.assertNotIn("runtime error", app.stderr())

    def test_a_new_version_that_dies_at_start_is_rolled_back_and_not_offered_again(self):
        # It answers --version as offered, then refuses its own configuration at start.
        self.offer("0.5.0", BROKEN_BIN)
        app = self.start_with_panel()
        self.wait_for_ready_notification("0.5.0")
        pages_before = len(self.panel.pages(live_only=False))
        self.install_from_settings_window(app)

        # The broken version ends at once; the old program, which started it and watched, puts
        # itself back, starts that and ends.
        self.assertEqual(app.wait_exit(PAGE_TIMEOUT), 0, app.stderr())
        self.assertIn(ROLLED_BACK, app.stderr())
        self.assertEqual(digest(self.program), digest(CURRENT_BIN))
        wait_until(lambda: len(self.panel.pages(live_only=False)) > pages_before, PAGE_TIMEOUT,
                   message="the previous version did not come back")
        self.assertEqual(self.install_dir_listing(), ["orvvesk"])
        # The restored program is a new process of the same group; find its main window.
        restored = wait_until(lambda: x11.search_windows("--name", "^Orv Vesk$"), PAGE_TIMEOUT,
                              message="no main window after the rollback")
        self.assertTrue(restored)
        new = running_programs(app.group, self.program)
        self.assertEqual(len(new), 1, new)
        app.follow(new[0])

        # The same version is not downloaded again: a check finds nothing to offer.
        requests_before = len(self.server.requests())
        settings = SettingsWindow.open_from_panel(app, self.panel)
        settings.wait_for_text("Procurar atualização")
        settings.press_check()
        settings.wait_for_text(r"Você já está na versão mais nova \(0[.]3[.]5\)[.]",
                               FIRST_CHECK_TIMEOUT)
        served = self.server.requests()[requests_before:]
        self.assertIn("/desktop/linux/x86_64/0.3.5", served)
        self.assertNotIn(FILE_PATH, served)
        self.assertEqual(digest(self.program), digest(CURRENT_BIN))


class RefusedInstallTest(PanelUpdateTestCase):
    """Signed files that must never replace the running program: one that cannot load on
    this system, and an older build offered under a higher number."""

    def test_a_file_that_cannot_start_here_or_is_another_build_is_not_installed(self):
        cases = (
            ("library missing", "0.6.0", UNLOADABLE_BIN,
             "atualização: a nova versão não abre neste sistema: ",
             "error while loading shared libraries"),
            ("older build as a newer version", "0.9.9", OLDER_BIN,
             "atualização: o arquivo baixado é a versão 0.3.0, não a 0.9.9 anunciada", ""),
        )
        for name, version, binary, line, detail in cases:
            with self.subTest(name):
                self.offer(version, binary)
                app = self.start_with_panel()
                self.wait_for_ready_notification(version)
                self.install_from_settings_window(app)
                refused = wait_until(
                    lambda: [d for d in self.diagnostics(app) if d.startswith(line)],
                    PAGE_TIMEOUT, 0.2, message=f"no refusal; stderr: {app.stderr()}")
                self.assertEqual(len(refused), 1, self.diagnostics(app))
                self.assertIn(detail, refused[0])
                self.assertEqual(len(self.diagnostics(app)), 2, self.diagnostics(app))
                # The program keeps running, and nothing of the update is left on disk.
                self.assertTrue(app.is_running())
                self.assertEqual(self.install_dir_listing(), ["orvvesk"])
                self.assertEqual(digest(self.program), digest(CURRENT_BIN))
                app.terminate()


if __name__ == "__main__":
    unittest.main(verbosity=2)
