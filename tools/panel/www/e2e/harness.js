// Remote control for the end-to-end tests, loaded by every page of the reference panel.
//
// The page names itself "<path>~<random>" and keeps a poll open on /__e2e/next, telling the
// server where it is and what it sees (address, focus, size, desktop globals). The server
// answers with scripts a test queued for it; each runs as the body of an async function and
// its value (or the message of what it threw) is posted to /__e2e/result. Pages post free-form
// reports with window.__e2e.report(kind, data).
(() => {
  if (window.__e2e) return;

  // Kept before any page or test script can replace them.
  const realFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;

  const pageId = location.pathname + "~" + Math.random().toString(16).slice(2, 10);
  const flag = (value) => (typeof value !== "undefined" ? "1" : "0");
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // keepalive lets a result or report arrive even when the script just navigated the page.
  const post = (path, body) =>
    realFetch(path, {
      method: "POST",
      headers: { "Content-Type": "text/plain;charset=UTF-8" },
      body: stringify(body),
      keepalive: true,
    });

  const errorMessage = (error) =>
    String(error && typeof error === "object" && "message" in error ? error.message : error);

  // Reports of one page arrive in the order they were made.
  let reportQueue = Promise.resolve();
  function report(kind, data) {
    const body = { page: pageId, href: location.href, kind, data };
    reportQueue = reportQueue.then(() => post("/__e2e/report", body).then(() => true, () => false));
    return reportQueue;
  }

  async function runJob(job) {
    let outcome;
    try {
      const value = await new AsyncFunction(job.script)();
      outcome = { ok: true, value: value === undefined ? null : value };
      stringify(outcome);
    } catch (error) {
      outcome = { ok: false, error: errorMessage(error) };
    }
    const body = { id: job.id, page: pageId, href: location.href, ...outcome };
    for (let attempt = 0; attempt < 3; attempt++) {
      try {
        await post("/__e2e/result", body);
        return;
      } catch (_) {
        await sleep(200);
      }
    }
  }

  function pollAddress() {
    const state = new URLSearchParams({
      page: pageId,
      href: location.href,
      focus: document.hasFocus() ? "1" : "0",
      w: String(window.innerWidth),
      h: String(window.innerHeight),
      desktop: flag(window.__ORV_VESK_DESKTOP__),
      ilha: flag(window.__ORV_VESK_ILHA__),
      shell: flag(window.__ORV_SHELL__),
    });
    return "/__e2e/next?" + state.toString();
  }

  async function pollForever() {
    for (;;) {
      let reply;
      try {
        const response = await realFetch(pollAddress(), { cache: "no-store" });
        reply = await response.json();
      } catch (_) {
        await sleep(1000);  // server restarting or gone: try again calmly
        continue;
      }
      for (const job of reply.scripts || []) runJob(job);
    }
  }

  window.addEventListener("vesk-download", (event) => report("vesk-download", event.detail));

  window.__e2e = { pageId, report };
  pollForever();
})();
