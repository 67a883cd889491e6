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
costs on this machine at the least (a thread posting an empty task to a GLib main loop,
as the island's full-screen check does): its idle CPU is printed next to what the island
adds to orvvesk's.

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
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
APP_ID = "br.com.zazudozariz.vesk"
CHROMIUM = "/usr/bin/chromium"
# The main window of orvvesk and the bare host are 1180x800; Chromium gets the same size.
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
                  "--disable-component-update", "--no-first-run", "--window-size=1180,800"]
TARGETS = {"bare": {"load": 1.05, "pss": 1.05, "cpu": 1.10},
           "chromium": {"load": 0.80, "pss": 0.80}}
CLK_TCK = os.sysconf("SC_CLK_TCK")

BEACON_SCRIPT = """// Load beacon of bench/baseline.py: tells it when this page's load event ran.
addEventListener("load", () => {
  fetch("%s/__beacon?path=" + encodeURIComponent(location.pathname),
        { mode: "no-cors", cache: "no-store" }).catch(() => {});
});
"""


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# ---- what the pages report -----------------------------------------------------------------

class Beacons:
    """A loopback HTTP server: the setup page with the beacon added, and the beacon itself."""

    def __init__(self, setup_page):
        self.arrivals = []  # (monotonic time, path)
        self.changed = threading.Condition()
        beacons = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/__beacon":
                    path = urllib.parse.parse_qs(url.query).get("path", [""])[0]
                    with beacons.changed:
                        beacons.arrivals.append((time.monotonic(), path))
                        beacons.changed.notify_all()
                    return self.reply(204, b"", "text/plain")
                if url.path == "/index.html":
                    return self.reply(200, beacons.page, "text/html; charset=utf-8")
                self.reply(404, b"", "text/plain")

            def reply(self, status, body, content_type):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.script = BEACON_SCRIPT % self.origin
        html = setup_page.read_text()
        self.page = html.replace("</body>", f"<script>\n{self.script}</script>\n</body>").encode()
        if b"__beacon" not in self.page:
            self.page = (html + f"<script>\n{self.script}</script>\n").encode()
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def first_after(self, since, path):
        return next((t for t, p in self.arrivals if t >= since and p == path), None)

    def wait(self, since, path, timeout):
        with self.changed:
            self.changed.wait_for(lambda: self.first_after(since, path) is not None, timeout)
            return self.first_after(since, path)

    def close(self):
        self.server.shutdown()


class Panel:
    """The reference panel on loopback, serving a copy of its pages whose test remote control
    is replaced by the load beacon (so no page polls while idle)."""

    def __init__(self, binary, work, beacons):
        www = work / "www"
        shutil.copytree(ROOT / "tools/panel/www", www)
        (www / "e2e/harness.js").write_text(beacons.script)
        port_file = work / "panel.port"
        self.process = subprocess.Popen(
            [str(binary), "--host", "127.0.0.1", "--port", "0", "--port-file", str(port_file),
             "--www", str(www)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not (port_file.exists() and port_file.read_text().strip()):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("orvvesk-panel did not start")
            time.sleep(0.05)
        self.url = f"http://127.0.0.1:{port_file.read_text().strip()}/"

    def close(self):
        self.process.terminate()
        self.process.wait()


# ---- processes ------------------------------------------------------------------------------

def proc_stat(pid):
    """(name, ppid, session, clock ticks used incl. reaped children) or None once gone."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    f = text[text.rindex(")") + 2:].split()
    # f[0] is field 3 (state): ppid 4, session 6, utime 14, stime 15, cutime 16, cstime 17.
    return name, int(f[1]), int(f[3]), int(f[11]) + int(f[12]) + int(f[13]) + int(f[14])


def all_stats():
    stats = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (s := proc_stat(int(entry))) is not None:
            stats[int(entry)] = s
    return stats


def tree(root, stats=None):
    """The root's descendants and the members of its session (a helper that detached from its
    parent but not from the session still counts)."""
    stats = stats if stats is not None else all_stats()
    children = {}
    for pid, (_, ppid, _, _) in stats.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = set(), [root]
    while todo:
        pid = todo.pop()
        if pid in stats and pid not in found:
            found.add(pid)
            todo.extend(children.get(pid, ()))
    found |= {pid for pid, s in stats.items() if s[2] == root}
    return found


def cpu_ticks(root, by_process=None):
    """Clock ticks used by the tree; per process label into `by_process` when given."""
    stats = all_stats()
    members = tree(root, stats)
    if by_process is not None:
        for pid in members:
            label = process_label(pid, stats[pid][0])
            by_process[label] = by_process.get(label, 0) + stats[pid][3] / CLK_TCK
    return sum(stats[pid][3] for pid in members)


def thread_runtimes(pids):
    """Nanoseconds on a CPU of every thread of PIDS, by (pid, tid), from the scheduler's own
    count (/proc/PID/task/TID/schedstat). The clock ticks of /proc/PID/stat come in 10 ms
    steps: over a minute of idling a process uses a handful of them, too few to compare."""
    times = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                times[(pid, int(tid))] = int(
                    Path(f"/proc/{pid}/task/{tid}/schedstat").read_text().split()[0])
            except (OSError, ValueError, IndexError):
                continue
    return times


def idle_cpu(before, after, by_process):
    """Seconds the threads used between two thread_runtimes() samples (a thread started in
    between counts from zero), per process label into BY_PROCESS; and how many threads ended
    in between (whose last stretch is missing from the figure)."""
    stats = all_stats()
    total = 0
    for (pid, tid), ns in after.items():
        used = (ns - before.get((pid, tid), 0)) / 1e9
        total += used
        name = stats[pid][0] if pid in stats else "?"
        label = process_label(pid, name)
        by_process[label] = by_process.get(label, 0) + used
    return total, len(before.keys() - after.keys())


def process_label(pid, name):
    try:
        args = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
    except OSError:
        return name
    # Chromium rewrites its command line into one string: look at every word.
    words = b" ".join(args).split()
    kind = next((w[7:].decode() for w in words if w.startswith(b"--type=")), None)
    return f"{name}:{kind}" if kind else name


def memory(pids):
    """{"pss": kB, "rss": kB, "by_process": {label: (pss kB, count)}} over the processes."""
    total = {"pss": 0, "rss": 0, "by_process": {}}
    for pid in pids:
        try:
            lines = Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()
        except OSError:
            continue
        values = {ln.split(":")[0]: int(ln.split()[1]) for ln in lines[1:] if ln.endswith("kB")}
        total["pss"] += values.get("Pss", 0)
        total["rss"] += values.get("Rss", 0)
        s = proc_stat(pid)
        label = process_label(pid, s[0] if s else "?")
        pss, count = total["by_process"].get(label, (0, 0))
        total["by_process"][label] = (pss + values.get("Pss", 0), count + 1)
    return total


PFN_MASK = (1 << 55) - 1
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


def footprint(pids):
    """kB of distinct physical pages mapped by the given processes: what they hold if nothing
    else ran. Unlike PSS it does not shrink while other programs (other people's WebKit tests
    on a shared machine) map the same libraries. None when page frames are hidden (not root)."""
    frames = set()
    for pid in pids:
        try:
            maps = Path(f"/proc/{pid}/maps").read_text().splitlines()
            pagemap = open(f"/proc/{pid}/pagemap", "rb")
        except OSError:
            continue
        with pagemap:
            for line in maps:
                span, perms = line.split()[:2]
                if perms.startswith("---"):
                    continue  # reserved address space, never backed
                start, end = (int(x, 16) // PAGE_SIZE for x in span.split("-"))
                for chunk in range(start, end, 1 << 16):
                    count = min(end - chunk, 1 << 16)
                    try:
                        pagemap.seek(chunk * 8)
                        raw = pagemap.read(count * 8)
                    except OSError:
                        break
                    for entry in memoryview(raw).cast("Q"):
                        if entry >> 63:
                            frames.add(entry & PFN_MASK)
    if frames and frames <= {0}:
        return None
    return len(frames) * PAGE_SIZE // 1024


def foreign_webkit_processes(own):
    """Processes outside `own` that map WebKitGTK: they share, and so lower, our PSS."""
    count = 0
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in own:
            try:
                if "libwebkit2gtk" in Path(f"/proc/{entry}/maps").read_text():
                    count += 1
            except OSError:
                pass
    return count


def running(pids):
    """The members of PIDS that still run: a zombie has ended and only waits for its parent
    (often this script) to collect it."""
    def state(pid):
        try:
            text = Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            return "gone"
        return text[text.rindex(")") + 2]
    return {pid for pid in pids if state(pid) not in ("gone", "Z", "X")}


def end_tree(root, grace=3.0):
    """SIGTERM to the process and everything in its tree, SIGKILL to what is left after GRACE."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in running(tree(root)):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while running(tree(root)) and time.monotonic() < deadline:
            time.sleep(0.05)


class Output:
    """Reads a pipe line by line, keeping each line with its arrival time."""

    def __init__(self, pipe):
        self.lines = []
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self.thread.start()

    def _read(self, pipe):
        for raw in pipe:
            with self.changed:
                self.lines.append((time.monotonic(), raw.decode(errors="replace").rstrip()))
                self.changed.notify_all()

    def find(self, accept):
        return next(((t, line) for t, line in self.lines if accept(line)), None)

    def wait(self, accept, timeout):
        with self.changed:
            self.changed.wait_for(lambda: self.find(accept) is not None, timeout)
            return self.find(accept)

    def tail(self, count=15):
        with self.changed:
            return "\n".join(line for _, line in self.lines[-count:])


# ---- one desktop per run --------------------------------------------------------------------

class Desktop:
    """A private Xvfb with openbox, a private D-Bus session and a fresh HOME."""

    def __init__(self, work):
        self.root = Path(tempfile.mkdtemp(prefix="run-", dir=work))
        home = self.root / "home"
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "WEBKIT_", "ORVVESK_", "XDG_", "WAYLAND_",
                                         "XAUTHORITY", "NO_AT_BRIDGE", "DISPLAY"))}
        self.env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                        XDG_DATA_HOME=str(home / ".local/share"),
                        XDG_CACHE_HOME=str(home / ".cache"),
                        XDG_STATE_HOME=str(home / ".local/state"),
                        XDG_RUNTIME_DIR=str(self.root / "runtime"))
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            Path(self.env[key]).mkdir(parents=True)
        (self.root / "runtime").mkdir(mode=0o700)
        (home / "Downloads").mkdir()
        (home / ".config/user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.processes = []
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        read_fd, write_fd = os.pipe()
        self.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True))
        os.close(write_fd)
        with os.fdopen(read_fd) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        self.processes.append(subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True))
        for _ in range(200):  # the first window must be managed
            probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                   capture_output=True, text=True)
            if "window id" in probe.stdout:
                break
            time.sleep(0.05)
        self.bus = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c",
             'echo "$DBUS_SESSION_BUS_ADDRESS"; exec sleep 100000'],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.processes.append(self.bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().decode().strip()
        # On a desktop the accessibility bus and its registry run before any program starts;
        # here the first caller would pay for starting them. Start both now.
        a11y = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                               "--object-path", "/org/a11y/bus", "--method",
                               "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True,
                              text=True, timeout=20)
        address = a11y.stdout.strip().strip("(),'")
        if address:
            subprocess.run(["gdbus", "call", "--address", address, "--dest",
                            "org.a11y.atspi.Registry", "--object-path", "/org/a11y/atspi/registry",
                            "--method", "org.freedesktop.DBus.Peer.Ping"], env=self.env,
                           capture_output=True, timeout=20)

    def bus_processes(self):
        return tree(self.bus.pid)

    def close(self):
        for process in reversed(self.processes):
            end_tree(process.pid)
            process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


# ---- the cases ------------------------------------------------------------------------------

class Case:
    def __init__(self, key, page, program, title):
        self.key, self.page, self.program, self.title = key, page, program, title


CASES = [
    Case("setup/ours", "setup", "ours", "orvvesk"),
    Case("setup/bare", "setup", "bare", "bare WebKitGTK host"),
    Case("setup/chromium", "setup", "chromium", "Chromium --app"),
    Case("admin/ours", "admin", "ours", "orvvesk (island off)"),
    Case("admin/bare", "admin", "bare", "bare WebKitGTK host"),
    Case("admin/chromium", "admin", "chromium", "Chromium --app"),
    Case("admin/ours-island", "admin", "ours-island", "orvvesk (island on, default)"),
    # No page: a thread waking every second to post an empty task to a main loop, the least
    # the island's once-a-second check can cost on this machine (idle CPU only).
    Case("admin/tick", "admin", "tick", "1-second tick alone (GLib)"),
]


def run_case(case, bins, beacons, panel, work, args):
    """One measured run of one case; a dict of figures (or "error")."""
    desktop = Desktop(work)
    env = dict(desktop.env)
    page_url = {"setup": beacons.origin + "/index.html", "admin": panel.url + "admin/"}[case.page]
    beacon_path = {"setup": "/index.html", "admin": "/admin/"}[case.page]
    if case.program.startswith("ours"):
        if case.page == "admin":
            config = Path(env["XDG_CONFIG_HOME"]) / APP_ID
            config.mkdir(parents=True)
            (config / "settings.json").write_text(json.dumps(
                {"server_url": panel.url, "notch_off": case.program != "ours-island"}))
        env["ORVVESK_TRACE_STARTUP"] = "1"
        command, line_stream = [str(bins["orvvesk"])], "stderr"
        loaded_line = lambda line: line.startswith("load-finished ") and line.endswith(" main")
        if case.page == "setup":
            beacon_path = None  # the page is built into the binary: no beacon
    elif case.program == "bare":
        command, line_stream = [str(bins["bare"]), page_url], "stdout"
        loaded_line = lambda line: line.startswith("load-finished ")
    elif case.program == "tick":
        command, line_stream, loaded_line, beacon_path = [str(bins["tick"])], None, None, None
    else:
        profile = desktop.root / "chromium-profile"
        command = [CHROMIUM, *CHROMIUM_FLAGS, f"--user-data-dir={profile}", f"--app={page_url}"]
        line_stream, loaded_line = None, None

    result = {"case": case.key, "loadavg_before": os.getloadavg()[0]}
    helpers_before = desktop.bus_processes()
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    streams = {"stdout": Output(process.stdout), "stderr": Output(process.stderr)}
    try:
        if line_stream:
            hit = streams[line_stream].wait(loaded_line, args.timeout)
            if hit is None:
                raise RuntimeError("no load-finished line")
            result["load"] = hit[0] - started
            result["load_self"] = float(hit[1].split()[1])
        if beacon_path:
            arrived = beacons.wait(started, beacon_path, args.timeout)
            if arrived is None:
                raise RuntimeError(f"no beacon from {beacon_path}")
            result["beacon"] = arrived - started
            result.setdefault("load", result["beacon"])
        # CPU time the tree used to get there: start-up work, much less disturbed than the
        # wall time by the other programs on a busy machine.
        result["start_cpu_by_process"] = {}
        result["start_cpu"] = cpu_ticks(process.pid, result["start_cpu_by_process"]) / CLK_TCK
        if case.program == "ours-island":
            island = streams["stderr"].wait(lambda l: l.endswith(" ilha"), args.timeout)
            result["island_load"] = island[0] - started if island else None
        time.sleep(args.settle)
        members = tree(process.pid)
        result.update(procs=len(members), **memory(members))
        result["unique"] = footprint(members)
        result["foreign_webkit"] = foreign_webkit_processes(members)
        helpers = desktop.bus_processes() - helpers_before
        result["helpers"] = len(helpers)
        result["helpers_pss"] = memory(helpers)["pss"]
        result["helper_names"] = sorted(proc_stat(p)[0] for p in helpers if proc_stat(p))
        ticks_before = cpu_ticks(process.pid)
        threads_before = thread_runtimes(tree(process.pid))
        time.sleep(args.idle)
        if process.poll() is not None:
            raise RuntimeError(f"ended early with {process.returncode}")
        threads_after = thread_runtimes(tree(process.pid))
        # Clock ticks also hold reaped children and ended threads, but only in 10 ms steps.
        result["cpu_ticks"] = (cpu_ticks(process.pid) - ticks_before) / CLK_TCK
        result["cpu_by_process"] = {}
        result["cpu"], result["threads_ended"] = idle_cpu(threads_before, threads_after,
                                                          result["cpu_by_process"])
        result["loadavg_after"] = os.getloadavg()[0]
    except Exception as failure:  # noqa: BLE001 - a failed run is reported, the rest go on
        result["error"] = f"{failure}\n{streams['stderr'].tail()}"
    finally:
        end_tree(process.pid)
        process.wait()
        desktop.close()
    return result


# ---- report ---------------------------------------------------------------------------------

def median(runs, key):
    values = [r[key] for r in runs if r.get(key) is not None]
    return statistics.median(values) if values else None


def fmt(value, unit=1.0, digits=2):
    return "-" if value is None else f"{value / unit:.{digits}f}"


def report(results, args, meta):
    good = {c.key: [r for r in results if r["case"] == c.key and "error" not in r] for c in CASES}
    lines = [f"Orv Vesk baseline, {meta['date']}", f"machine: {meta['machine']}",
             f"stack: WebKitGTK {meta['webkit']}, {meta['chromium']}",
             f"runs: {args.runs} per case after {args.warmup} warm-up round(s); memory "
             f"{args.settle:g} s after load, CPU over {args.idle:g} s idle",
             f"load average (1 min): {meta['load_start']} at start, {meta['load_end']} at end, "
             f"median {fmt(meta['load_median'])} over the runs "
             f"(range {fmt(meta['load_min'])}-{fmt(meta['load_max'])})",
             f"other people's WebKit processes alive at the memory samples: median "
             f"{fmt(meta['foreign_median'], 1, 0)}, max {meta['foreign_max']} (they share "
             f"WebKitGTK's pages and so lower PSS; 'uniq' counts each page of the tree once)",
             f"stripped binaries: orvvesk {meta['orvvesk_stripped'] / 1024:.0f} KiB, "
             f"orvvesk-bare-host {meta['bare_stripped'] / 1024:.0f} KiB", "",
             f"{'page':6} {'program':30} {'n':>2} {'load s':>7} {'beacon s':>8} {'PSS MB':>7} "
             f"{'RSS MB':>7} {'uniq MB':>7} {'st.CPU':>6} {'CPU s':>6} {'procs':>5} "
             f"{'helpers':>7}"]
    for case in CASES:
        runs = good[case.key]
        if not runs and case.page not in args.pages:
            continue
        lines.append(
            f"{case.page:6} {case.title:30} {len(runs):>2} {fmt(median(runs, 'load'), 1, 3):>7} "
            f"{fmt(median(runs, 'beacon'), 1, 3):>8} {fmt(median(runs, 'pss'), 1024, 0):>7} "
            f"{fmt(median(runs, 'rss'), 1024, 0):>7} {fmt(median(runs, 'unique'), 1024, 0):>7} "
            f"{fmt(median(runs, 'start_cpu')):>6} {fmt(median(runs, 'cpu')):>6} "
            f"{fmt(median(runs, 'procs'), 1, 0):>5} {fmt(median(runs, 'helpers'), 1, 0):>7}")
    lines += ["", f"{'ratio':42} {'load':>6} {'PSS':>6} {'uniq':>6} {'CPU':>6} {'st.CPU':>6}"
                  f"   targets"]
    # Ours with the island (the default) is compared too: the island is a second window the
    # other programs do not have, but it is what a user runs.
    pairs = [(page, mine, other, name) for page in args.pages for mine in ("ours", "ours-island")
             for other, name in (("bare", "bare"), ("chromium", "Chromium"))
             if good.get(f"{page}/{mine}")]
    for page, mine, other, name in pairs:
        ours = good[f"{page}/{mine}"]
        theirs = good[f"{page}/{other}"]
        # Against Chromium, compare beacon with beacon when our page carries one.
        key = "beacon" if other == "chromium" and median(ours, "beacon") else "load"
        cells, marks = [], []
        for metric, mkey in (("load", key), ("pss", "pss"), ("unique", "unique"),
                             ("cpu", "cpu"), ("start_cpu", "start_cpu")):
            a, b = median(ours, mkey), median(theirs, mkey)
            ratio = a / b if a is not None and b else None
            cells.append(fmt(ratio))
            limit = TARGETS[other].get("pss" if metric == "unique" else metric)
            if limit is not None and ratio is not None:
                marks.append(f"{metric} {'ok' if ratio <= limit else 'MISS'} (<= {limit})")
        note = " [beacon/beacon]" if key == "beacon" else ""
        lines.append(f"{page + ' ' + mine + '/' + name + note:42} {cells[0]:>6} {cells[1]:>6} "
                     f"{cells[2]:>6} {cells[3]:>6} {cells[4]:>6}   {', '.join(marks)}")
    for page in args.pages:
        on, off, floor = (good.get(f"{page}/{key}") for key in ("ours-island", "ours", "tick"))
        if on and off:
            line = (f"\n{page}: idle CPU of island on minus island off: "
                    f"{median(on, 'cpu') - median(off, 'cpu'):+.3f} s")
            if floor:
                line += (f"; the 1-second tick alone (orvvesk-tick-floor): "
                         f"{median(floor, 'cpu'):.3f} s")
            lines.append(line)
    bias = [r["beacon"] - r["load"] for rs in good.values() for r in rs
            if r["case"].endswith("/bare") and r.get("beacon") is not None]
    if bias:
        lines.append(f"\nbeacon minus load-finished line (bare host, {len(bias)} runs): median "
                     f"{statistics.median(bias) * 1000:+.0f} ms")
    for title, key, unit, digits in (("PSS", "by_process", 1024, 0),
                                     ("start-up CPU s", "start_cpu_by_process", 1, 2),
                                     ("idle CPU s", "cpu_by_process", 1, 2)):
        lines.append(f"\n{title} by process (medians):")
        lines += by_process_lines(good, key, unit, digits)
    ended = [r["threads_ended"] for rs in good.values() for r in rs if "threads_ended" in r]
    if any(ended):
        lines.append(f"threads that ended during the idle time: {sum(ended)} in "
                     f"{sum(1 for n in ended if n)} of {len(ended)} runs (their last stretch "
                     f"is not in the idle CPU figure)")
    helper_names = sorted({n for rs in good.values() for r in rs for n in r["helper_names"]})
    if helper_names:
        lines.append(f"helpers started through D-Bus: {', '.join(helper_names)}")
    failures = [r for r in results if "error" in r]
    for failure in failures:
        lines.append(f"FAILED {failure['case']}: {failure['error']}")
    return "\n".join(lines)


def by_process_lines(good, key, unit, digits):
    """One line per case: each kind of process with its median figure (and how many)."""
    lines = []
    for case in CASES:
        runs = [r for r in good[case.key] if key in r]
        labels = sorted({label for r in runs for label in r[key]})
        parts = []
        for label in labels:
            values = [r[key].get(label, 0) for r in runs]
            figures = [v[0] if isinstance(v, (list, tuple)) else v for v in values]
            count = max((v[1] for v in values if isinstance(v, (list, tuple))), default=1)
            parts.append(f"{label}{f' x{count}' if count > 1 else ''} "
                         f"{statistics.median(figures) / unit:.{digits}f}")
        if parts:
            lines.append(f"  {case.key:18} " + ", ".join(parts))
    return lines


def stripped_size(binary, work):
    copy = work / (binary.name + ".stripped")
    shutil.copy(binary, copy)
    subprocess.run(["strip", "--strip-all", str(copy)], check=True)
    return copy.stat().st_size


def command_output(command):
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=60).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        return "?"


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
                summary = result.get("error", "").split("\n")[0] or (
                    f"load {fmt(result.get('load'), 1, 3)} s, PSS {fmt(result['pss'], 1024, 0)} "
                    f"MB, CPU {fmt(result['cpu'])} s, {result['procs']} procs")
                log(f"[{'warm-up' if warm else f'run {round_number - args.warmup + 1}'}] "
                    f"{case.key}: {summary} (load avg {result['loadavg_before']:.2f})")
                if not warm:
                    results.append(result)
    finally:
        panel.close()
        beacons.close()
        shutil.rmtree(work, ignore_errors=True)
    loads = [r[k] for r in results for k in ("loadavg_before", "loadavg_after") if k in r]
    foreign = [r["foreign_webkit"] for r in results if "foreign_webkit" in r]
    meta.update(foreign_median=statistics.median(foreign) if foreign else None,
                foreign_max=max(foreign, default=None))
    meta.update(load_end=" ".join(f"{v:.2f}" for v in os.getloadavg()),
                load_median=statistics.median(loads) if loads else None,
                load_min=min(loads, default=None), load_max=max(loads, default=None))
    print(report(results, args, meta))
    if args.json:
        Path(args.json).write_text(json.dumps({"meta": meta, "runs": results}, indent=1))


if __name__ == "__main__":
    main()
