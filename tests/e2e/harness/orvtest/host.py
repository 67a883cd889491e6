"""The program with a door into its pages (orvvesk-test-host, $ORV_APP_HOST_BIN): scripts sent
to a window run in the page it shows, so tests can call commands from the local pages."""

import json
import os
import subprocess
import uuid

from .app import App
from .waiting import wait_until

# Runs in the page; calls one command through the bridge and posts the outcome to the panel's
# report collector: {ok, value} or {ok: false, error}.
_CALL = """(async () => {
  let outcome;
  try {
    outcome = {ok: true, value: await window.__ORV_SHELL__.invoke(%(name)s, %(args)s)};
  } catch (e) {
    outcome = {ok: false, error: String(e && e.message !== undefined ? e.message : e)};
  }
  await fetch(%(report)s, {method: "POST", mode: "no-cors",
                           body: JSON.stringify({kind: %(kind)s, data: outcome})});
})();"""

# Posts once the page has loaded and its bridge exists.
_READY = """(() => {
  if (document.readyState !== "complete" || !window.__ORV_SHELL__) return;
  fetch(%(report)s, {method: "POST", mode: "no-cors",
                     body: JSON.stringify({kind: %(kind)s, data: location.href})});
})();"""


class HostApp(App):
    def __init__(self, session, **kwargs):
        kwargs.setdefault("binary", os.environ.get("ORV_APP_HOST_BIN"))
        if not kwargs["binary"]:
            raise RuntimeError("ORV_APP_HOST_BIN is not set (path of orvvesk-test-host)")
        super().__init__(session, **kwargs)
        self.stdin = subprocess.PIPE

    def eval_in(self, page, script):
        """Runs `script` in the window whose page address contains `page`; nothing comes
        back."""
        line = json.dumps({"page": page, "script": script}) + "\n"
        self.process.stdin.write(line.encode())
        self.process.stdin.flush()

    def call_from_page(self, panel, page, name, args, timeout=60.0):
        """Calls command `name` with `args` (a dict) from the window whose page address
        contains `page`, once that page has loaded; answers {ok, value} or {ok: False, error}.
        The outcome travels through `panel`'s report collector."""
        report = json.dumps(panel.address("/__e2e/report"))
        ready = f"ready-{uuid.uuid4().hex}"

        def page_ready():
            self.eval_in(page, _READY % {"report": report, "kind": json.dumps(ready)})
            try:
                return wait_until(lambda: panel.reports(ready), 1.0)
            except TimeoutError:
                return None
        wait_until(page_ready, timeout, 0, message=f"no page {page!r} got ready")

        kind = f"call-{uuid.uuid4().hex}"
        self.eval_in(page, _CALL % {"name": json.dumps(name), "args": json.dumps(args),
                                      "report": report, "kind": json.dumps(kind)})
        return panel.wait_for_report(kind, timeout=timeout)["data"]
