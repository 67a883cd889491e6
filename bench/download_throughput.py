#!/usr/bin/env python3
"""A large download from loopback through the real program, against `curl -o` of the same file.

    tests/e2e/run_under_x.sh python3 bench/download_throughput.py BUILD_DIR [--size-mb 200]
                                                                  [--rounds 3]

Starts BUILD_DIR's orvvesk (island off) with BUILD_DIR's orvvesk-panel as its stored address
and, once the panel's "/admin/" page is shown, alternates in each round:

- curl: `curl -s -o FILE URL` into the same Downloads folder, timed from launch to exit;
- orvvesk: a same-origin link with the "download" attribute clicked in the page, timed from
  the click to the moment the finished file appears under its final name (the program moves
  it there when the download has ended);
- bare: BUILD_DIR's orvvesk-bare-host (one WebKitGTK view, the engine's own download
  handling) started on the file's address, timed from launch to the finished file, less the
  same for a 1-byte file (its start-up): the floor for any program on this engine.

Both fetch "/__e2e/bytes/big.bin?size=N" from the same panel server, streamed with a
Content-Length; every file is checked for its size and then deleted. While the program
downloads, the resident memory (VmRSS) of its own process and of its network process is
sampled every 20 ms: the figures are the growth of the program's own process over the
download (peak during, and after, against before) and the network process's peak.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e" / "harness"))

from orvtest import App, Panel, Session  # noqa: E402

MIB = 1024 * 1024


def rss_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = Path(entry, "stat").read_text()
            if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
                found.append((int(entry.name), stat.split("(", 1)[1].rsplit(")", 1)[0]))
        except (OSError, ValueError, IndexError):
            continue
    return found


def network_process(pid):
    return next((child for child, name in children(pid) if "Network" in name), None)


def wait_for_file(path, size, timeout, sample=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if path.stat().st_size == size:
                return time.monotonic()
        except FileNotFoundError:
            pass
        if sample:
            sample()
        time.sleep(0.005)
    raise TimeoutError(f"{path} did not appear with {size} bytes")


def bare_download(build, session, panel, path, size):
    """Seconds from launching the bare host on `path` to its finished file in Downloads."""
    final = session.downloads / "big.bin"
    started = time.monotonic()
    host = subprocess.Popen([str(build / "bench/orvvesk-bare-host"), panel.address(path)],
                            env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        ended = wait_for_file(final, size, 600)
    finally:
        os.killpg(host.pid, 9)
        host.wait()
    final.unlink()
    return ended - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--size-mb", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    size = args.size_mb * MIB

    with Session() as session, Panel(binary=str(args.build / "tools/panel/orvvesk-panel")) as panel:
        app = App(session, settings={"server_url": panel.url, "notch_off": True},
                  binary=str(args.build / "src/orvvesk")).start()
        try:
            page = panel.wait_for_page(panel.address("/admin/"), exact=True, timeout=60)
            panel.run_script("", "while (document.readyState !== 'complete') await new Promise("
                             "(r) => setTimeout(r, 50)); return null;", page=page["id"])
            time.sleep(2)  # let start-up work settle before the first memory reading
            rows = []
            for round_number in range(1, args.rounds + 1):
                path = f"/__e2e/bytes/big.bin?size={size}&round={round_number}"

                target = session.downloads / "curl.bin"
                started = time.monotonic()
                subprocess.run(["curl", "-s", "-o", str(target), panel.address(path + "&c=1")],
                               check=True)
                curl_seconds = time.monotonic() - started
                assert target.stat().st_size == size
                target.unlink()

                before = rss_kib(app.pid)
                network = network_process(app.pid)
                peaks = {"ui": before, "net": rss_kib(network) if network else 0}

                def sample():
                    peaks["ui"] = max(peaks["ui"], rss_kib(app.pid))
                    if network:
                        peaks["net"] = max(peaks["net"], rss_kib(network))

                final = session.downloads / "big.bin"
                started = time.monotonic()
                panel.run_script("", "const a = document.createElement('a');"
                                 f"a.href = {path!r}; a.download = '';"
                                 "document.body.append(a); a.click(); a.remove(); return null;",
                                 page=page["id"])
                ended = wait_for_file(final, size, 600, sample)
                ours_seconds = ended - started
                time.sleep(1)
                after = rss_kib(app.pid)
                final.unlink()
                bare_seconds = (bare_download(args.build, session, panel, path + "&b=1", size)
                                - bare_download(args.build, session, panel,
                                                f"/__e2e/bytes/big.bin?size=1&r={round_number}", 1))
                rows.append((curl_seconds, ours_seconds, before, peaks["ui"], after, peaks["net"],
                             bare_seconds))
                print(f"round {round_number}: curl {curl_seconds:.2f} s "
                      f"({args.size_mb / curl_seconds:.0f} MiB/s), orvvesk {ours_seconds:.2f} s "
                      f"({args.size_mb / ours_seconds:.0f} MiB/s), bare host "
                      f"{bare_seconds:.2f} s; orvvesk / curl {ours_seconds / curl_seconds:.2f}, "
                      f"orvvesk / bare {ours_seconds / bare_seconds:.2f}; "
                      f"UI process RSS {before / 1024:.1f} MiB "
                      f"-> peak {peaks['ui'] / 1024:.1f} -> after {after / 1024:.1f}; network "
                      f"process peak {peaks['net'] / 1024:.1f} MiB", flush=True)
        finally:
            app.terminate()

    curl = statistics.median(r[0] for r in rows)
    ours = statistics.median(r[1] for r in rows)
    bare = statistics.median(r[6] for r in rows)
    growth = max(r[3] - r[2] for r in rows) / 1024
    print(f"median: curl {curl:.2f} s, orvvesk {ours:.2f} s, bare host {bare:.2f} s; orvvesk / "
          f"curl {ours / curl:.2f}, orvvesk / bare {ours / bare:.2f}; "
          f"largest growth of the program's own process during a download {growth:.1f} MiB")


if __name__ == "__main__":
    main()
