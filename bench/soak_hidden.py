#!/usr/bin/env python3
"""Memory of the program while its main window is hidden, over a long time.

    bench/soak_hidden.py --build build/release [--build OTHER_BUILD ...] [--shown 5]
                         [--hidden 30] [--every 60] [--json FILE]

Starts BUILD's `orvvesk` in its own Xvfb, openbox and D-Bus session (as bench/baseline.py
does) with an XEmbed system tray (trayer) on the display, the reference panel (`orvvesk-panel`
of the same build) as its stored address and the island off. With the tray there, closing the
main window hides it, as it does on a desktop; without one the program would only minimise it.
Every panel page runs a periodic workload in place of the test remote control: a timer every
200 ms that rebuilds a list of 200 elements, a fetch of a panel page every 2 s and a fresh
64 KiB string every second, as a busy panel page would. The main window stays shown for SHOWN
minutes, is then closed with the window manager (the program hides it: the run checks that the
window left the window manager's list rather than being minimised), and stays hidden for
HIDDEN minutes.

Several --build folders run side by side, each in its own session, started together and
sampled at the same moments, so two versions of the program are compared under the same load
of the machine.

Every EVERY seconds, for each program's whole process tree (the program, its network process
and its web processes): PSS, RSS and USS (the pages no other process shares; unlike PSS it
does not move when other programs map the same libraries), and PSS per kind of process.

The report gives, per build: the shown figure (mean of the shown samples from the second
minute on), the hidden samples, the warm hidden figure (first sample at least 2 minutes after
hiding), the end figure, and the least-squares slope of the warm hidden samples in MB per hour,
for PSS and USS.
"""

import argparse
import json
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from baseline_run.common import APP_ID, ROOT, log  # noqa: E402
from baseline_run.desktop import Desktop  # noqa: E402
from baseline_run.processes import end_tree, proc_stat, process_label, tree  # noqa: E402

WORKLOAD = """
(() => {
  const list = document.createElement("ul");
  document.addEventListener("DOMContentLoaded", () => document.body.appendChild(list));
  let round = 0;
  setInterval(() => {
    round += 1;
    list.replaceChildren(...Array.from({length: 200}, (_, i) => {
      const item = document.createElement("li");
      item.textContent = `linha ${i} da volta ${round}`;
      return item;
    }));
  }, 200);
  setInterval(() => { fetch("/admin/", {cache: "no-store"}).then((r) => r.text()); }, 2000);
  let kept = "";
  setInterval(() => { kept = String(round).repeat(65536 / String(round).length); }, 1000);
})();
"""

MAIN_TITLE = "Orv Vesk"
WARM_AFTER_S = 120


def memory(pids):
    """{"pss", "rss", "uss"} in MB and {"by_process": {label: pss MB}} over the processes."""
    total = {"pss": 0.0, "rss": 0.0, "uss": 0.0, "by_process": {}}
    for pid in pids:
        try:
            lines = Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()
        except OSError:
            continue
        kb = {ln.split(":")[0]: int(ln.split()[1]) for ln in lines[1:] if ln.endswith("kB")}
        pss = kb.get("Pss", 0) / 1024
        total["pss"] += pss
        total["rss"] += kb.get("Rss", 0) / 1024
        total["uss"] += (kb.get("Private_Clean", 0) + kb.get("Private_Dirty", 0)) / 1024
        stat = proc_stat(pid)
        label = process_label(pid, stat[0] if stat else "?")
        total["by_process"][label] = total["by_process"].get(label, 0.0) + pss
    return total


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(f"timed out waiting for {what}")
        time.sleep(0.2)


class Run:
    """One build's program in a session of its own, against its own panel."""

    def __init__(self, build, work):
        self.build = build
        self.label = build.name
        self.work = Path(tempfile.mkdtemp(prefix=f"{self.label}-", dir=work))
        self.samples = {"shown": [], "hidden": []}
        self.panel = self.desktop = self.tray = self.app = None
        self.hidden_at = None

    def start(self):
        build = self.build
        www = self.work / "www"
        shutil.copytree(ROOT / "tools/panel/www", www)
        (www / "e2e/harness.js").write_text(WORKLOAD)
        port_file = self.work / "panel.port"
        self.panel = subprocess.Popen(
            [str(build / "tools/panel/orvvesk-panel"), "--host", "127.0.0.1", "--port", "0",
             "--port-file", str(port_file), "--www", str(www)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: port_file.exists() and port_file.read_text().strip(), 30, "the panel")
        url = f"http://127.0.0.1:{port_file.read_text().strip()}/"

        self.desktop = Desktop(self.work)
        self.tray = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
             "--height", "32", "--SetDockType", "true", "--expand", "false"],
            env=self.desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            stdin=subprocess.DEVNULL, start_new_session=True)
        wait_for(lambda: self.x("xdotool", "search", "--class", "trayer").strip(), 30,
                 "the system tray")
        config = Path(self.desktop.env["XDG_CONFIG_HOME"]) / APP_ID
        config.mkdir(parents=True)
        (config / "settings.json").write_text(json.dumps({"server_url": url, "notch_off": True}))
        self.app = subprocess.Popen([str(build / "src/orvvesk")], env=self.desktop.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    start_new_session=True)
        wait_for(self.main_window_managed, 60, "the main window")

    def x(self, *command):
        return subprocess.run(command, env=self.desktop.env, capture_output=True,
                              text=True).stdout

    def main_window_managed(self):
        # A minimised window stays in the window manager's list; a hidden one leaves it.
        return any(line.endswith(f" {MAIN_TITLE}") for line in self.x("wmctrl", "-l").splitlines())

    def hide_main_window(self):
        self.x("wmctrl", "-c", MAIN_TITLE)
        wait_for(lambda: not self.main_window_managed(), 30, f"{self.label}'s window to hide")
        self.hidden_at = time.monotonic()

    def sample(self, phase):
        if self.app.poll() is not None:
            raise RuntimeError(f"{self.label}: orvvesk ended with {self.app.returncode}")
        figures = memory(tree(self.app.pid))
        self.samples[phase].append({
            "t": time.monotonic(), "pss_mb": round(figures["pss"], 1),
            "rss_mb": round(figures["rss"], 1), "uss_mb": round(figures["uss"], 1),
            "by_process_pss_mb": {k: round(v, 1) for k, v in figures["by_process"].items()}})
        s = self.samples[phase][-1]
        log(self.label, phase, f"PSS {s['pss_mb']:.1f} MB, USS {s['uss_mb']:.1f} MB")

    def close(self):
        if self.app is not None:
            end_tree(self.app.pid)
        if self.tray is not None:
            end_tree(self.tray.pid)
        if self.desktop is not None:
            self.desktop.close()
        if self.panel is not None:
            self.panel.terminate()
            self.panel.wait()

    def summary(self):
        shown, hidden = self.samples["shown"], self.samples["hidden"]
        # The first shown minute is the page still loading and warming up.
        steady = [s for s in shown if s["t"] - shown[0]["t"] >= 60] or shown
        warm = [s for s in hidden if s["t"] - self.hidden_at >= WARM_AFTER_S - 1]
        result = {}
        for key in ("pss_mb", "uss_mb"):
            result[key] = {
                "shown_mean": mean(s[key] for s in steady),
                "shown_last": shown[-1][key] if shown else None,
                "hidden": [s[key] for s in hidden],
                "warm": warm[0][key] if warm else None,
                "end": warm[-1][key] if warm else None,
                "hidden_mean_warm": mean(s[key] for s in warm),
                "hidden_max": max((s[key] for s in hidden), default=None),
                "slope_mb_per_h": slope(warm, key),
            }
        result["end_by_process_pss_mb"] = hidden[-1]["by_process_pss_mb"] if hidden else None
        result["shown_by_process_pss_mb"] = shown[-1]["by_process_pss_mb"] if shown else None
        return result


def mean(values):
    values = list(values)
    return round(sum(values) / len(values), 1) if values else None


def slope(samples, key):
    """Least-squares slope of the samples' `key` against time, in MB per hour."""
    if len(samples) < 2:
        return None
    ts = [(s["t"] - samples[0]["t"]) / 3600 for s in samples]
    ys = [s[key] for s in samples]
    mt, my = sum(ts) / len(ts), sum(ys) / len(ys)
    return round(sum((t - mt) * (y - my) for t, y in zip(ts, ys)) /
                 sum((t - mt) ** 2 for t in ts), 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, type=Path, action="append",
                        help="build folder; give several to compare them side by side")
    parser.add_argument("--shown", type=float, default=5.0, help="minutes shown first")
    parser.add_argument("--hidden", type=float, default=30.0, help="minutes hidden")
    parser.add_argument("--every", type=float, default=60.0, help="seconds between samples")
    parser.add_argument("--json", type=Path)
    args = parser.parse_args()
    if len({b.resolve().name for b in args.build}) != len(args.build):
        parser.error("the build folders need different names (they label the figures)")

    work = Path(tempfile.mkdtemp(prefix="orv-soak-"))
    runs, loads = [], []
    try:
        for build in args.build:
            runs.append(Run(build.resolve(), work))
            runs[-1].start()
        for phase, minutes in (("shown", args.shown), ("hidden", args.hidden)):
            if phase == "hidden":
                for run in runs:
                    run.hide_main_window()
            end = time.monotonic() + minutes * 60
            while time.monotonic() < end:
                time.sleep(min(args.every, max(0.0, end - time.monotonic())))
                for run in runs:
                    run.sample(phase)
                loads.append(float(Path("/proc/loadavg").read_text().split()[0]))
                if args.json:  # so far, in case the run is cut short
                    args.json.write_text(json.dumps(
                        {"samples": {run.label: run.samples for run in runs}}, indent=2))
    finally:
        for run in runs:
            run.close()
        shutil.rmtree(work, ignore_errors=True)

    result = {run.label: run.summary() for run in runs}
    result["load_average_1min"] = {"min": min(loads, default=None),
                                   "median": sorted(loads)[len(loads) // 2] if loads else None,
                                   "max": max(loads, default=None)}
    print(json.dumps(result, indent=2))
    if args.json:
        args.json.write_text(json.dumps(
            {"result": result, "samples": {run.label: run.samples for run in runs}}, indent=2))


if __name__ == "__main__":
    main()
