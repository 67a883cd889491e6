"""How the real program ends: asked to quit while its pages are still loading (run in the
sanitizer build, where a handler reaching the destroyed application shows up as a report).

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN set.
"""

import os
import re
import signal
import time
import unittest

from orvtest import App, Session, wait_until
from orvtest.servers import SilentServer

PAGE_TIMEOUT = 60.0
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak|Thread)Sanitizer|runtime error:")


class QuitWhileLoadingTest(unittest.TestCase):
    def test_quitting_while_pages_load_ends_cleanly(self):
        # The panel address answers nothing: the main window and the island stay loading.
        session = Session().start()
        self.addCleanup(session.close)
        silent = SilentServer().start()
        self.addCleanup(silent.stop)
        address = f"http://127.0.0.1:{silent.port}/"
        for round_, settle in enumerate((0.0, 0.5, 2.0)):
            with self.subTest(settle=settle):
                app = App(session, settings={"server_url": address}, name=f"quit{round_}")
                app.start()
                self.addCleanup(app.terminate)
                before = len(silent.requests())
                wait_until(lambda: len(silent.requests()) > before, PAGE_TIMEOUT,
                           message="the main window never asked for its page")
                time.sleep(settle)
                os.kill(app.pid, signal.SIGTERM)
                code = app.wait_exit(60)
                report = SANITIZER_REPORT.search(app.stderr())
                self.assertIsNone(report, app.stderr()[-4000:])
                # Ended through its own exit path, not by a crash or the signal itself.
                self.assertGreaterEqual(code, 0, app.stderr()[-2000:])
                self.assertNotEqual(code, 1, app.stderr()[-2000:])


if __name__ == "__main__":
    unittest.main(verbosity=2)
