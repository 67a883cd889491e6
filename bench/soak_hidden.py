#!/usr/bin/env python3
"""Memory of the program while its main window is hidden, over a long time.

    bench/soak_hidden.py --build build/release [--shown 5] [--hidden 30] [--every 60]
                         [--json FILE]

Starts BUILD's `orvvesk` in its own Xvfb, openbox and D-Bus session (as bench/baseline.py
does) with the reference panel (`orvvesk-panel` of the same build) as its stored address and
the island off. Every panel page runs a periodic workload in place of the test remote control:
a timer every 200 ms that rebuilds a list of 200 elements, a fetch of a panel page every 2 s
and a fresh 64 KiB string every second, as a busy panel page would. The main window stays
shown for SHOWN minutes, is then closed with the window manager (which hides it), and stays
hidden for HIDDEN minutes. PSS and RSS of the program's whole process tree are read every
EVERY seconds. The report gives the shown figure (last sample), the hidden samples, and the
growth of the hidden part from its first warm sample (after 2 minutes hidden) to the end.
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
import baseline  # noqa: E402  (its desktop, process-tree and memory helpers)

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


def sample(root):
    figures = baseline.memory(baseline.tree(root))
    return {"t": time.monotonic(), "pss_mb": figures["pss"] / 1024, "rss_mb": figures["rss"] / 1024}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--shown", type=float, default=5.0, help="minutes shown first")
    parser.add_argument("--hidden", type=float, default=30.0, help="minutes hidden")
    parser.add_argument("--every", type=float, default=60.0, help="seconds between samples")
    parser.add_argument("--json", type=Path)
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="orv-soak-"))
    www = work / "www"
    shutil.copytree(baseline.ROOT / "tools/panel/www", www)
    (www / "e2e/harness.js").write_text(WORKLOAD)
    port_file = work / "panel.port"
    panel = subprocess.Popen(
        [str(args.build / "tools/panel/orvvesk-panel"), "--host", "127.0.0.1", "--port", "0",
         "--port-file", str(port_file), "--www", str(www)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not (port_file.exists() and port_file.read_text().strip()):
        time.sleep(0.05)
    url = f"http://127.0.0.1:{port_file.read_text().strip()}/"

    desktop = baseline.Desktop(work)
    config = Path(desktop.env["XDG_CONFIG_HOME"]) / "br.com.zazudozariz.vesk"
    config.mkdir(parents=True)
    (config / "settings.json").write_text(json.dumps({"server_url": url, "notch_off": True}))
    app = subprocess.Popen([str(args.build / "src/orvvesk")], env=desktop.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    samples = {"shown": [], "hidden": []}
    try:
        for phase, minutes in (("shown", args.shown), ("hidden", args.hidden)):
            if phase == "hidden":
                subprocess.run(["wmctrl", "-c", "Orv Vesk"], env=desktop.env, check=True)
            end = time.monotonic() + minutes * 60
            while time.monotonic() < end:
                time.sleep(min(args.every, max(0.0, end - time.monotonic())))
                if app.poll() is not None:
                    raise RuntimeError(f"orvvesk ended with {app.returncode}")
                samples[phase].append(sample(app.pid))
                baseline.log(phase, f"{samples[phase][-1]['pss_mb']:.1f} MB PSS")
    finally:
        baseline.end_tree(app.pid)
        desktop.close()
        panel.terminate()
        panel.wait()
        shutil.rmtree(work, ignore_errors=True)

    hidden = samples["hidden"]
    warm = [s for s in hidden if s["t"] - hidden[0]["t"] >= 120 - args.every] if hidden else []
    result = {
        "shown_pss_mb": round(samples["shown"][-1]["pss_mb"], 1) if samples["shown"] else None,
        "hidden_pss_mb": [round(s["pss_mb"], 1) for s in hidden],
        "hidden_growth_mb": round(warm[-1]["pss_mb"] - warm[0]["pss_mb"], 1) if warm else None,
        "hidden_max_mb": round(max(s["pss_mb"] for s in hidden), 1) if hidden else None,
        "load_average": Path("/proc/loadavg").read_text().split()[:3],
    }
    print(json.dumps(result, indent=2))
    if args.json:
        args.json.write_text(json.dumps({"result": result, "samples": samples}, indent=2))


if __name__ == "__main__":
    main()
