#!/usr/bin/env python3
"""Start-up, memory and idle cost of orvvesk, side by side with a bare WebKitGTK host and
Chromium in --app mode, in one run.

    bench/baseline.py [--build DIR] [--runs 5] [--warmup 1] [--idle 60] [--settle 5]
                      [--pages setup,admin] [--json FILE]
    bench/baseline.py --from-json FILE     # the report of a saved run again

Each run starts one program in a throw-away desktop of its own (Xvfb, openbox, a private
D-Bus session with the accessibility bus already up as on a desktop, fresh HOME and XDG
folders, a fresh Chromium profile) and measures:

  load    launch to load finished: the time from starting the process to the line the
          program prints at WebKit's first WEBKIT_LOAD_FINISHED of its main window (orvvesk
          with ORVVESK_TRACE_STARTUP set, the bare host always); for Chromium the arrival of
          a beacon the page sends from its load event (see "beacon").
  beacon  launch to the arrival of that beacon at this script's HTTP server, for every page
          that can carry it (not orvvesk's setup page, which is built into the binary). For
          the bare host both are known, and their difference is the bias of comparing a load
          line with a beacon.
  PSS/RSS summed over the program's whole process tree (descendants and anything left in its
          session), from /proc/<pid>/smaps_rollup, SETTLE seconds after load.
  CPU     time on a CPU of every thread of that tree over IDLE seconds of idling right after,
          in nanoseconds from the scheduler (/proc/PID/task/TID/schedstat): the clock ticks
          of /proc/PID/stat count in 10 ms steps, a few of them a minute when idle.
  procs   processes in the tree; "helpers": processes the D-Bus session started for the
          program meanwhile (not in its tree, not counted above).

On the admin page a fourth program, orvvesk-tick-floor, shows what waking once a second
costs on this machine at the least (a thread posting an empty task to a GLib main loop, as
the island's full-screen watcher would if it woke every second; it sleeps until the desktop
changed, or a minute): its idle CPU is printed next to what the island adds to orvvesk's.

Per run, the idle CPU is also kept per thread (process kind / thread name); the report
gives the median of each thread that used more than half a millisecond, and the spread of
the idle CPU ratios to the bare host, one ratio per round.

Cases alternate after the warm-up rounds, each round starting one case later (A, B, C,
B, C, A, C, A, B, ...), so a change in the load of this shared machine spreads over all of
them and no case always follows the same other one. Prints medians, the ratios ours/bare and
ours/Chromium against the targets, and the load average. A benchmark, not a test.
"""


import argparse
import datetime
import json
import os
import platform
import shutil
import signal
import statistics
import sys
import tempfile
from pathlib import Path

from baseline_run.cases import CASES, run_case
from baseline_run.common import CHROMIUM, ROOT, log
from baseline_run.pages import Beacons, Panel
from baseline_run.report import command_output, fmt, report, stripped_size


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build"), help="build directory")
    parser.add_argument("--runs", type=int, default=5, help="measured runs per case")
    parser.add_argument("--warmup", type=int, default=1, help="unmeasured rounds first")
    parser.add_argument("--idle", type=float, default=60, help="seconds of idle CPU measured")
    parser.add_argument("--settle", type=float, default=5, help="seconds from load to memory")
    parser.add_argument("--timeout", type=float, default=90, help="seconds to wait for a load")
    parser.add_argument("--pages", default="setup,admin", help="setup, admin or both")
    parser.add_argument("--programs", default="ours,bare,chromium,ours-island,tick",
                        help="which of ours, bare, chromium, ours-island, tick to run")
    parser.add_argument("--json", help="also write every run's figures to this file")
    parser.add_argument("--from-json", help="print the report of a saved --json file and stop")
    args = parser.parse_args()
    # Stopped from outside (timeout, kill): end the runs' programs and desktops too, or they
    # would live on and share their pages with the next run's, lowering its PSS.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    args.pages = [p for p in args.pages.split(",") if p]
    if args.from_json:
        saved = json.loads(Path(args.from_json).read_text())
        for name, value in saved["meta"].get("args", {}).items():
            setattr(args, name, value)
        print(report(saved["runs"], args, saved["meta"]))
        return
    build = Path(args.build).resolve()
    bins = {"orvvesk": build / "src/orvvesk", "bare": build / "bench/orvvesk-bare-host",
            "panel": build / "tools/panel/orvvesk-panel",
            "tick": build / "bench/orvvesk-tick-floor"}
    for binary in bins.values():
        if not os.access(binary, os.X_OK):
            sys.exit(f"missing {binary}: build orvvesk, orvvesk-panel, orvvesk-bare-host and "
                     f"orvvesk-tick-floor")

    work = Path(tempfile.mkdtemp(prefix="orv-baseline-"))
    meta = {"date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
            "machine": f"{platform.node()}, {os.cpu_count()} CPUs, "
                       f"{os.sysconf('SC_PHYS_PAGES') * os.sysconf('SC_PAGE_SIZE') >> 30} GiB, "
                       f"{platform.platform()}",
            "webkit": command_output(["pkg-config", "--modversion", "webkit2gtk-4.1"]),
            "chromium": command_output([CHROMIUM, "--version"]),
            "args": {"runs": args.runs, "warmup": args.warmup, "idle": args.idle,
                     "settle": args.settle, "pages": args.pages},
            "load_start": " ".join(f"{v:.2f}" for v in os.getloadavg()),
            "orvvesk_stripped": stripped_size(bins["orvvesk"], work),
            "bare_stripped": stripped_size(bins["bare"], work)}
    beacons = Beacons(ROOT / "ui/index.html")
    panel = Panel(bins["panel"], work, beacons)
    args.programs = args.programs.split(",")
    cases = [c for c in CASES if c.page in args.pages and c.program in args.programs]
    results = []
    try:
        for round_number in range(args.warmup + args.runs):
            warm = round_number < args.warmup
            # Each round starts one case later than the one before, so every case takes
            # every place in the order equally often: a case that follows a particular
            # other one (or starts a round) gains or loses nothing by it.
            shift = round_number % len(cases)
            for case in cases[shift:] + cases[:shift]:
                result = run_case(case, bins, beacons, panel, work, args)
                result["round"] = round_number - args.warmup
                summary = result.get("error", "").split("\n")[0] or (
                    f"load {fmt(result.get('load'), 1, 3)} s, PSS {fmt(result['pss'], 1024, 0)} "
                    f"MB, CPU {fmt(result['cpu'], 1, 4)} s, {result['procs']} procs")
                log(f"[{'warm-up' if warm else f'run {round_number - args.warmup + 1}'}] "
                    f"{case.key}: {summary} (load avg {result['loadavg_before']:.2f})")
                if not warm:
                    results.append(result)
                    if args.json:
                        # Kept after every run, so a run stopped early still has its figures.
                        save(args.json, meta, results)
    finally:
        panel.close()
        beacons.close()
        shutil.rmtree(work, ignore_errors=True)
    summarise(meta, results)
    print(report(results, args, meta))
    if args.json:
        save(args.json, meta, results)


def summarise(meta, results):
    """The load of the machine and the other WebKit processes over the runs so far."""
    loads = [r[k] for r in results for k in ("loadavg_before", "loadavg_after") if k in r]
    foreign = [r["foreign_webkit"] for r in results if "foreign_webkit" in r]
    meta.update(foreign_median=statistics.median(foreign) if foreign else None,
                foreign_max=max(foreign, default=None))
    meta.update(load_end=" ".join(f"{v:.2f}" for v in os.getloadavg()),
                load_median=statistics.median(loads) if loads else None,
                load_min=min(loads, default=None), load_max=max(loads, default=None))


def save(path, meta, results):
    summarise(meta, results)
    Path(path).write_text(json.dumps({"meta": meta, "runs": results}, indent=1))


if __name__ == "__main__":
    main()
