#!/usr/bin/env python3
"""Round trips through the command bridge of the real program, timed inside a panel page.

    tests/e2e/run_under_x.sh python3 bench/bridge_roundtrip.py BUILD_DIR [--rounds N]

Starts BUILD_DIR's orvvesk with the reference panel (BUILD_DIR's orvvesk-panel) as its stored
address, waits for the panel's "/admin/" page in the main window, and runs there, timed with
performance.now():

- sequential: 2000 calls of invoke('notch_session_request', {role: 'x'}), one after the other,
  after 200 warm-up calls; p50, p99 and calls per second;
- refused: the same for a name the page may not call (answered by the permission check,
  before any command runs);
- page only: a round trip through the same page-side API shape with no native side (a DOM
  event echoed by a listener in the page), the floor that the bridge is compared with;
- burst: 2000 calls started at once; time until the last answer and calls per second.

The engine may coarsen performance.now(); its step is printed, and per-call figures are then
also given as the mean over groups of 20 calls (p50/p99 of those means).
"""

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e" / "harness"))

from orvtest import App, Panel, Session  # noqa: E402

WARM_UP = 200
CALLS = 2000
GROUP = 20

TIMED = """
const shell = window.__ORV_SHELL__;
const kind = %(kind)r;
let echo = null;
const waiting = new Map();
const relay = (event) => document.dispatchEvent(
    new CustomEvent('bench:reply', {detail: event.detail}));
const settle = (event) => {
  const reply = JSON.parse(event.detail);
  waiting.get(reply.id)(reply.args);
  waiting.delete(reply.id);
};
if (kind === 'page') {
  // The same hop shape with nothing native behind it: text out as an event, text back.
  document.addEventListener('bench:call', relay);
  document.addEventListener('bench:reply', settle);
  let next = 0;
  echo = (cmd, args) => new Promise((resolve) => {
    const id = 'b' + (++next);
    waiting.set(id, resolve);
    document.dispatchEvent(new CustomEvent('bench:call',
        {detail: JSON.stringify({id, cmd, args})}));
  });
}
const one = kind === 'page' ? () => echo('notch_session_request', {role: 'x'})
    : kind === 'refused' ? () => shell.invoke('get_server', {}).catch(() => null)
    : () => shell.invoke('notch_session_request', {role: 'x'});
for (let i = 0; i < %(warm_up)d; i++) await one();
const times = [];
const started = performance.now();
for (let i = 0; i < %(calls)d; i++) {
  const t0 = performance.now();
  await one();
  times.push(performance.now() - t0);
}
const total = performance.now() - started;
document.removeEventListener('bench:call', relay);
document.removeEventListener('bench:reply', settle);
// The smallest step of the clock, seen over a short busy loop.
let step = Infinity;
for (let i = 0, last = performance.now(); i < 100000 && step > 0.001; i++) {
  const now = performance.now();
  if (now > last) { step = Math.min(step, now - last); last = now; }
}
return {times, total, step};
"""

BURST = """
const shell = window.__ORV_SHELL__;
for (let i = 0; i < %(warm_up)d; i++) await shell.invoke('notch_session_request', {role: 'x'});
const started = performance.now();
const calls = [];
for (let i = 0; i < %(calls)d; i++) calls.push(shell.invoke('notch_session_request', {role: 'x'}));
const settled = await Promise.allSettled(calls);
const total = performance.now() - started;
return {total, failed: settled.filter((s) => s.status !== 'fulfilled').length};
"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def describe_sequential(name, result):
    """Prints one sequential run; answers the mean time of a call in ms."""
    times = result["times"]
    mean = result["total"] / len(times)
    line = f"{name:<8} mean {mean:6.3f} ms  {1000.0 / mean:7.0f} calls/s"
    if result["step"] < 0.1:
        line += f"  p50 {percentile(times, 0.5):6.3f} ms  p99 {percentile(times, 0.99):6.3f} ms"
    # With a coarse clock single calls read as 0 or 1 step: groups of calls give the spread.
    groups = [statistics.fmean(times[i:i + GROUP]) for i in range(0, len(times), GROUP)]
    line += (f"  per call over groups of {GROUP}: p50 {percentile(groups, 0.5):6.3f} ms"
             f"  p99 {percentile(groups, 0.99):6.3f} ms")
    print(line)
    return mean


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir", type=Path)
    parser.add_argument("--rounds", type=int, default=3, help="repetitions of each measurement")
    options = parser.parse_args()
    app_bin = options.build_dir / "src" / "orvvesk"
    panel_bin = options.build_dir / "tools" / "panel" / "orvvesk-panel"

    with Session() as session, Panel(binary=str(panel_bin)) as panel:
        app = App(session, binary=str(app_bin),
                  settings={"server_url": panel.url, "notch_off": True})
        with app:
            page_url = panel.address("/admin/")
            panel.wait_for_page(page_url, exact=True, timeout=120.0)

            def run(script, **values):
                return panel.run_script(page_url, script % values, exact=True, timeout=300.0)

            print(f"load average before: {os.getloadavg()[0]:.2f}  cores: {os.cpu_count()}")
            step_shown = False
            for round_number in range(1, options.rounds + 1):
                print(f"-- round {round_number}")
                means = {}
                for kind in ("bridge", "refused", "page"):
                    result = run(TIMED, kind=kind, warm_up=WARM_UP, calls=CALLS)
                    if not step_shown:
                        print(f"performance.now() step: {result['step'] * 1000:.1f} µs")
                        step_shown = True
                    means[kind] = describe_sequential(kind, result)
                print(f"bridge / page only: {means['bridge'] / means['page']:.1f}x,"
                      f" refused / bridge: {means['refused'] / means['bridge']:.2f}x")
                burst = run(BURST, warm_up=WARM_UP, calls=CALLS)
                print(f"burst    {CALLS} calls in {burst['total']:.1f} ms"
                      f"  {CALLS / (burst['total'] / 1000.0):9.0f} calls/s"
                      f"  failed {burst['failed']}")
                time.sleep(0.5)
            print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
