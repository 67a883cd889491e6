#!/usr/bin/env python3
"""State files under many SIGKILLs: the end-to-end kill cycle, as many times as asked.

    tests/e2e/run_under_x.sh python3 bench/killed_saves.py BUILD_DIR [--kills 300] [--seed N]

Runs BUILD_DIR's `orvvesk-test-host` (the program with the tests' door into its local pages)
and `orvvesk-panel` (for the door's answers). Each cycle starts the program, has its setup
page save shortcut pairs in a loop and moves its main window, waits until both settings.json
and .window-state.json were written, kills the process group with SIGKILL at a random instant
and checks both files (tests/e2e/harness/orvtest/killed_saves.py). Prints one line per kill
that went wrong and a summary; exits 1 when any did.
"""

import argparse
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e" / "harness"))
from orvtest import Panel, Session  # noqa: E402
from orvtest.killed_saves import KilledSaves  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", type=Path)
    parser.add_argument("--kills", type=int, default=300)
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    build = options.build_dir.resolve()
    os.environ["ORV_APP_HOST_BIN"] = str(build / "tests" / "e2e" / "host" / "orvvesk-test-host")
    os.environ["ORV_PANEL_BIN"] = str(build / "tools" / "panel" / "orvvesk-panel")
    os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=0")

    began = time.monotonic()
    with Session() as session, Panel() as panel:
        run = KilledSaves(session, seed=options.seed)
        run.prepare()
        reported = 0
        for _ in range(options.kills):
            run.cycle(panel)
            for failure in run.failures[reported:]:
                print(failure, flush=True)
            reported = len(run.failures)
    elapsed = time.monotonic() - began
    starts = sorted(run.start_seconds)
    print(f"{run.kills} kills in {elapsed:.0f} s ({elapsed / max(run.kills, 1):.1f} s each); "
          f"{run.killed_mid_write} left a temporary file (removed at the next start); "
          f"start to window median {starts[len(starts) // 2]:.2f} s; "
          f"{len(run.failures)} failures")
    return 1 if run.failures else 0


if __name__ == "__main__":
    sys.exit(main())
