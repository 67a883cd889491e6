"""Downloads in the real program: a panel page's download lands in the Downloads folder of the
test HOME, the page hears how it went, the user is notified, and no file of the user's is ever
replaced, truncated or removed.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_PANEL_BIN set.
"""

import os
import re
import signal
import unittest

from orvtest import App, Panel, Session, wait_until
from orvtest.notifications import NotificationServer

PAGE_TIMEOUT = 60.0
DOWNLOAD_TIMEOUT = 60.0
WAIT_FOR_LOAD = ("while (document.readyState !== 'complete') "
                 "await new Promise((resolve) => setTimeout(resolve, 50));")


def pattern(size):
    """The body of the panel's /__e2e/bytes/ answers: byte i is i % 251."""
    block = bytes(range(251))
    return (block * (size // 251 + 1))[:size]


def open_links_page(panel):
    """Takes the main window from the panel's first page to its link test page; answers it."""
    first = panel.wait_for_page(panel.address("/admin/"), exact=True, timeout=PAGE_TIMEOUT)
    links = panel.address("/__e2e/links")
    panel.run_script("", f"location.href = {links!r}; return null;", page=first["id"],
                     timeout=PAGE_TIMEOUT)
    page = panel.wait_for_page(links, exact=True, timeout=PAGE_TIMEOUT)
    panel.run_script("", WAIT_FOR_LOAD + " return null;", page=page["id"], timeout=PAGE_TIMEOUT)
    return page


def click_download_link(panel, page, path):
    """Clicks a same-origin link to `path` that carries the "download" attribute."""
    panel.run_script(
        "", "const link = document.createElement('a');"
        f"link.href = {path!r}; link.download = '';"
        "document.body.append(link); link.click(); link.remove();"
        "return null;", page=page["id"], timeout=PAGE_TIMEOUT)


class DownloadsTest(unittest.TestCase):
    """One program with a stored panel address and the island on; its main window shows the
    panel's link test page."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session().start()
        cls.downloads = cls.session.downloads
        cls.panel = Panel().start()
        cls.notes = NotificationServer().start()
        cls.app = App(cls.session, settings={"server_url": cls.panel.url}).start()
        try:
            cls.app.wait_for_window(title="^Orv Vesk$", timeout=PAGE_TIMEOUT)
            cls.page = open_links_page(cls.panel)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.terminate()
        cls.notes.stop()
        cls.panel.stop()
        cls.session.close()

    @classmethod
    def in_page(cls, script, page=None):
        return cls.panel.run_script("", script, page=(page or cls.page)["id"],
                                    timeout=PAGE_TIMEOUT)

    # -- helpers -------------------------------------------------------------------------------

    def entries(self):
        return set(os.listdir(self.downloads))

    def click_download_link(self, path, page=None):
        click_download_link(self.panel, page or self.page, path)

    def events_for(self, url):
        """The "vesk-download" events the main window's page got for `url`, in order."""
        return [r["data"] for r in self.panel.reports("vesk-download")
                if r["page"] == self.page["id"] and r["data"].get("url") == url]

    def wait_for_ends(self, url, count=1):
        """Waits until `count` downloads of `url` have ended; answers all its events."""
        return wait_until(
            lambda: (events := self.events_for(url)) and
            sum(e["state"] in ("done", "failed") for e in events) >= count and events,
            DOWNLOAD_TIMEOUT, message=f"{url} did not end {count} time(s): "
                                      f"{self.events_for(url)}")

    def read(self, name):
        return (self.downloads / name).read_bytes()

    def wait_for_notification(self, summary, body):
        return self.notes.wait_for(lambda n: n["summary"] == summary and n["body"] == body,
                                   timeout=DOWNLOAD_TIMEOUT)

    # -- tests ---------------------------------------------------------------------------------

    def test_a_download_link_saves_the_served_file(self):
        path = "/__e2e/download/relatorio.csv"
        served = self.panel.get(path).body
        before = self.entries()
        self.in_page("document.getElementById('link-download').click(); return null;")

        url = self.panel.address(path)
        events = self.wait_for_ends(url)
        self.assertEqual(events, [{"name": None, "state": "started", "url": url},
                                  {"name": "relatorio.csv", "state": "done", "url": url}])
        # The members reach the page in the documented order.
        self.assertEqual([list(e) for e in events], [["name", "state", "url"]] * 2)
        self.assertEqual(self.entries() - before, {"relatorio.csv"})
        self.assertEqual(self.read("relatorio.csv"), served)
        self.wait_for_notification("Download concluído",
                                   "relatorio.csv está na pasta Downloads.")

    def test_a_file_already_there_is_kept_and_the_new_one_takes_the_next_free_name(self):
        (self.downloads / "dados.bin").write_bytes(b"arquivo do usuario")
        (self.downloads / "dados (1).bin").write_bytes(b"outro arquivo do usuario")
        before = self.entries()
        size = 3_000_000
        path = f"/__e2e/bytes/dados.bin?size={size}"
        self.click_download_link(path)

        events = self.wait_for_ends(self.panel.address(path))
        self.assertEqual(events[-1]["state"], "done")
        self.assertEqual(events[-1]["name"], "dados (2).bin")
        self.assertEqual(self.read("dados.bin"), b"arquivo do usuario")
        self.assertEqual(self.read("dados (1).bin"), b"outro arquivo do usuario")
        self.assertEqual(self.entries() - before, {"dados (2).bin"})
        self.assertEqual(self.read("dados (2).bin"), pattern(size))

    def test_a_connection_broken_mid_file_fails_and_leaves_no_file(self):
        (self.downloads / "partido.bin").write_bytes(b"do usuario")
        before = self.entries()
        path = "/__e2e/bytes/partido.bin?size=4000000&cut=1500000"
        self.click_download_link(path)

        events = self.wait_for_ends(self.panel.address(path))
        self.assertEqual([(e["state"], e["name"]) for e in events],
                         [("started", None), ("failed", "partido.bin")])
        self.assertEqual(self.entries(), before)
        self.assertEqual(self.read("partido.bin"), b"do usuario")
        self.wait_for_notification("Download não concluído", "Não deu para baixar partido.bin.")

    def test_two_downloads_of_one_address_at_once_get_two_files(self):
        before = self.entries()
        size = 2_000_000
        # The server holds each answer half-way until both requests have arrived. The second
        # click waits for the first download to start: a click while the first link's load is
        # still being decided would replace that load.
        path = f"/__e2e/bytes/juntos.bin?size={size}&together=2"
        url = self.panel.address(path)
        self.click_download_link(path)
        wait_until(lambda: self.events_for(url), DOWNLOAD_TIMEOUT,
                   message="the first download did not start")
        self.click_download_link(path)

        events = self.wait_for_ends(url, count=2)
        ends = sorted((e["state"], e["name"]) for e in events if e["state"] != "started")
        self.assertEqual(ends, [("done", "juntos (1).bin"), ("done", "juntos.bin")])
        self.assertEqual(self.entries() - before, {"juntos.bin", "juntos (1).bin"})
        self.assertEqual(self.read("juntos.bin"), pattern(size))
        self.assertEqual(self.read("juntos (1).bin"), pattern(size))

    def test_the_island_does_not_download(self):
        island = self.panel.wait_for_page(self.panel.address("/admin/ilha"), exact=True,
                                          timeout=PAGE_TIMEOUT)
        before = self.entries()
        path = "/__e2e/bytes/da-ilha.bin?size=100000"
        self.click_download_link(path, page=island)

        wait_until(lambda: "download: esta janela não baixa arquivos" in self.app.stderr(),
                   DOWNLOAD_TIMEOUT, message="no line about the refused download: "
                                             f"{self.app.stderr()}")
        self.assertIn("janela ilha", self.app.stderr())
        # Cancelled before any destination was chosen: nothing can have been written.
        self.assertEqual(self.entries(), before)
        self.assertEqual(self.events_for(self.panel.address(path)), [])


STAGING_FOLDER = re.compile(r"^\.orvvesk-baixando-[A-Za-z0-9]{6}$")


class KilledMidDownloadTest(unittest.TestCase):
    """A program killed while a download is half-way leaves its hidden staging folder; the next
    start removes it and nothing else."""

    def setUp(self):
        self.session = Session().start()
        self.addCleanup(self.session.close)
        self.panel = Panel().start()
        self.addCleanup(self.panel.stop)
        self.downloads = self.session.downloads

    def staging_folders(self):
        return [entry for entry in os.scandir(self.downloads)
                if STAGING_FOLDER.match(entry.name) and entry.is_dir(follow_symlinks=False)]

    def test_the_next_start_removes_the_staging_folder_and_keeps_the_users_files(self):
        # The user's things, two of them named much like a staging folder.
        (self.downloads / "meu.txt").write_bytes(b"do usuario")
        (self.downloads / ".orvvesk-baixando-abc12").mkdir()
        (self.downloads / ".orvvesk-baixando-abc12" / "dentro.txt").write_bytes(b"do usuario")
        elsewhere = self.session.root / "outra-pasta"
        elsewhere.mkdir()
        (elsewhere / "importante.txt").write_bytes(b"do usuario")
        (self.downloads / ".orvvesk-baixando-lnk123").symlink_to(elsewhere)
        users = set(os.listdir(self.downloads))

        first = App(self.session, settings={"server_url": self.panel.url}, name="killed")
        first.start()
        self.addCleanup(first.terminate)
        first.wait_for_window(title="^Orv Vesk$", timeout=PAGE_TIMEOUT)
        # The server sends half and then holds the answer for a second request that never comes.
        click_download_link(self.panel, open_links_page(self.panel),
                           "/__e2e/bytes/cortado.bin?size=4000000&together=2")
        wait_until(lambda: any(os.path.getsize(f.path) > 0
                               for folder in self.staging_folders()
                               for f in os.scandir(folder.path)),
                   DOWNLOAD_TIMEOUT, message="no partial download in a staging folder: "
                                             f"{os.listdir(self.downloads)}")
        os.killpg(first.pid, signal.SIGKILL)
        first.wait_exit()
        self.assertEqual(len(self.staging_folders()), 1)

        again = App(self.session, name="again").start()
        self.addCleanup(again.terminate)
        wait_until(lambda: not self.staging_folders(), PAGE_TIMEOUT,
                   message=f"the staging folder stayed: {os.listdir(self.downloads)}")
        self.assertEqual(set(os.listdir(self.downloads)), users)
        self.assertEqual((self.downloads / "meu.txt").read_bytes(), b"do usuario")
        self.assertEqual((self.downloads / ".orvvesk-baixando-abc12" / "dentro.txt").read_bytes(),
                         b"do usuario")
        self.assertTrue((self.downloads / ".orvvesk-baixando-lnk123").is_symlink())
        self.assertEqual((elsewhere / "importante.txt").read_bytes(), b"do usuario")
        self.assertTrue(again.is_running(), again.stderr())


if __name__ == "__main__":
    unittest.main(verbosity=2)
