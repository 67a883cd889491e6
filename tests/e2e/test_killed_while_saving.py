"""SIGKILL at random instants while the program saves its settings and its window's place:
after every kill both files parse and hold a whole record, the old one or a newer one, and the
next start removes the temporary files the killed save left.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_HOST_BIN and $ORV_PANEL_BIN set. bench/killed_saves.py runs the same cycle many more
times.
"""

import sys
import unittest

from orvtest import Panel, Session
from orvtest.killed_saves import KilledSaves

# Each kill costs a start of the program (3-8 s under the sanitizers, depending on the load), so
# this is the longest end-to-end test; a few hundred kills are what make a rare torn write show.
KILLS = 200


class KilledWhileSavingTest(unittest.TestCase):
    def test_every_kill_leaves_whole_state_files(self):
        with Session() as session, Panel() as panel:
            run = KilledSaves(session, seed=19)
            run.prepare()
            for _ in range(KILLS):
                run.cycle(panel)
                if run.failures:
                    break
            print(f"{run.kills} kills, {run.killed_mid_write} in the middle of a write; start "
                  f"{min(run.start_seconds):.2f}-{max(run.start_seconds):.2f} s",
                  file=sys.stderr)
            self.assertEqual(run.failures, [])
            self.assertEqual(run.kills, KILLS)


if __name__ == "__main__":
    unittest.main()
