"""Downloads in the real program: a panel page's download lands in the Downloads folder of the
test HOME, the page hears how it went, the user is notified, and no file of the user's is ever
replaced, truncated or removed.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_PANEL_BIN set.
"""

import os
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
            first = cls.panel.wait_for_page(cls.panel.address("/admin/"), exact=True,
                                            timeout=PAGE_TIMEOUT)
            links = cls.panel.address("/__e2e/links")
            cls.panel.run_script("", f"location.href = {links!r}; return null;",
                                 page=first["id"], timeout=PAGE_TIMEOUT)
            cls.page = cls.panel.wait_for_page(links, exact=True, timeout=PAGE_TIMEOUT)
            cls.in_page(WAIT_FOR_LOAD + " return null;")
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
        """Clicks a same-origin link to `path` that carries the "download" attribute."""
        self.in_page(
            "const link = document.createElement('a');"
            f"link.href = {path!r}; link.download = '';"
            "document.body.append(link); link.click(); link.remove();"
            "return null;", page)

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
