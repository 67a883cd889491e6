"""The programs compared and one measured run of each."""

import json
import os
import subprocess
import time
from pathlib import Path

from .common import APP_ID, CHROMIUM
from .desktop import Desktop
from .processes import (CLK_TCK, cpu_ticks, end_tree, footprint, foreign_webkit_processes,
                        idle_cpu, memory, proc_stat, thread_runtimes, tree)
from .output import Output

# The main window of orvvesk and the bare host are 1180x800; Chromium gets the same size.
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
                  "--disable-component-update", "--no-first-run", "--window-size=1180,800"]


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
    # No page: a thread waking every second to post an empty task to a main loop, the least a
    # once-a-second check would cost on this machine (idle CPU only).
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
        result["cpu_by_process"], result["cpu_by_thread"] = {}, {}
        result["cpu"], result["threads_ended"] = idle_cpu(threads_before, threads_after,
                                                          result["cpu_by_process"],
                                                          result["cpu_by_thread"])
        result["loadavg_after"] = os.getloadavg()[0]
    except Exception as failure:  # noqa: BLE001 - a failed run is reported, the rest go on
        result["error"] = f"{failure}\n{streams['stderr'].tail()}"
    finally:
        end_tree(process.pid)
        process.wait()
        desktop.close()
    return result
