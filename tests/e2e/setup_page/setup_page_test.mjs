// Page-logic checks of the setup page (ui/index.html) in headless Chromium.
//
// The page is served from a local http server together with a fake panel on another port
// (so the reachability probe is cross-origin, as in the application), and the shell's command
// bridge is replaced by a stub `window.__ORV_SHELL__` whose answers each case chooses. No
// internet is used. These cases cover the page's own logic in depth; the real first-run flow in
// the application is covered by the application's own end-to-end tests.
//
// Run by ctest as e2e_setup_page; scripts/setup installs the browser driver into
// node_modules beside this file (`npm ci` here does the same).
// Needs Debian's chromium (apt-get install chromium); CHROMIUM overrides its path.
// SCREENSHOT_DIR=/some/dir also saves screenshots of the page in both colour schemes.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import http from "node:http";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

// require() honours NODE_PATH, so the browser driver can live outside the repository.
const { chromium } = createRequire(import.meta.url)("playwright-core");

const UI_DIR = fileURLToPath(new URL("../../../ui/", import.meta.url));
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

const UNREACHABLE = "Esse endereço não respondeu. Confira e tente de novo.";
const LOCAL_ONLY =
  "O app só aceita http:// na rede interna (localhost, IP privado, nome .local/.lan ou " +
  "Tailscale). Para um endereço público, use https://.";
const WRONG_SCHEME = "Use um endereço http:// ou https://";
const STATE_BROKEN = "estado indisponível";
const PROBE_TIMEOUT_MS = 15000;

// ---------------------------------------------------------------------------------------------
// Local servers: the page's origin, a fake panel, and a port where nothing listens.

function listen(handler) {
  return new Promise((resolve) => {
    const server = http.createServer(handler);
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

const CONTENT_TYPES = { "/index.html": "text/html; charset=utf-8", "/icon.png": "image/png" };

async function serve_ui(request, response) {
  const path = new URL(request.url, "http://x").pathname;
  if (!(path in CONTENT_TYPES)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "content-type": CONTENT_TYPES[path], "cache-control": "no-store" });
  response.end(await readFile(UI_DIR + path.slice(1)));
}

// The fake panel answers the probe with `panel.status` (no CORS headers at all) and, while
// `panel.hold` is set, keeps the request open until the test releases it.
const panel = { status: 200, hold: false, requests: [], held: [] };

function serve_panel(request, response) {
  panel.requests.push({ url: request.url, mode: request.headers["sec-fetch-mode"] });
  const answer = () => response.writeHead(panel.status, { "content-type": "text/plain" }).end("x");
  if (panel.hold) panel.held.push(answer);
  else answer();
}

function release_panel() {
  for (const answer of panel.held.splice(0)) answer();
}

let ui_server, panel_server, browser;
let app_base, panel_base, dead_base;

before(async () => {
  ui_server = await listen(serve_ui);
  panel_server = await listen(serve_panel);
  const dead = await listen(() => {});
  dead_base = `http://127.0.0.1:${dead.address().port}`;
  await new Promise((resolve) => dead.close(resolve));
  app_base = `http://127.0.0.1:${ui_server.address().port}`;
  panel_base = `http://127.0.0.1:${panel_server.address().port}`;
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
    ],
  });
});

after(async () => {
  await browser?.close();
  for (const server of [ui_server, panel_server]) {
    server?.closeAllConnections();
    await new Promise((resolve) => server?.close(resolve));
  }
});

// ---------------------------------------------------------------------------------------------
// Page helpers.

// The stub bridge: each command answers per `answers[command]`:
//   { value }          resolve with value
//   { error: text }    reject with an Error carrying text (what the shell does)
//   { bare: text }     reject with the bare string
//   { hold: true }     stay pending until window.__release_bridge(value)
// `answers === null` leaves the bridge out, as in a plain browser.
function install_bridge(answers) {
  window.__calls = [];
  if (answers === null) return;
  window.__ORV_SHELL__ = {
    invoke(command, args) {
      window.__calls.push({ command, args });
      const answer = answers[command];
      if (!answer) return Promise.reject(new Error("unexpected command " + command));
      if (answer.hold) return new Promise((resolve) => (window.__release_bridge = resolve));
      if ("error" in answer) return Promise.reject(new Error(answer.error));
      if ("bare" in answer) return Promise.reject(answer.bare);
      return Promise.resolve(answer.value);
    },
  };
}

const DEFAULT_BRIDGE = { get_server: { value: null }, save_server: { value: null } };

async function open_page({
  bridge = DEFAULT_BRIDGE,
  colorScheme = "light",
  viewport = { width: 1180, height: 800 },
  clock = false,
} = {}) {
  const context = await browser.newContext({ colorScheme, viewport });
  context.setDefaultTimeout(8000);
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error.message));
  // A paused clock moves only when the test says so. It is paused before the page loads: a
  // load slower than the pause's distance would otherwise carry the clock past it.
  if (clock) {
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.addInitScript(install_bridge, bridge);
  await page.goto(app_base + "/index.html");
  return page;
}

async function close_page(page) {
  assert.deepEqual(page.errors, [], "the page threw");
  await page.context().close();
}

const calls = (page, command) =>
  page.evaluate((name) => window.__calls.filter((c) => c.command === name), command);

const button_state = (page) =>
  page.evaluate(() => {
    const go = document.getElementById("go");
    return { text: go.textContent, disabled: go.disabled };
  });

const IDLE = { text: "Conectar", disabled: false };
const BUSY = { text: "Conectando…", disabled: true };

async function submit(page, typed) {
  await page.fill("#url", typed);
  await page.click("#go");
}

// Settled: either the button came back or save_server was reached.
async function settled(page) {
  await page.waitForFunction(
    () =>
      !document.getElementById("go").disabled ||
      window.__calls.some((c) => c.command === "save_server")
  );
}

// Probes to https addresses never reach the network: the browser context answers them.
async function answer_https_probes(page, status = 200) {
  const seen = [];
  await page.context().route(/^https:\/\//, (route) => {
    seen.push(route.request().url());
    return route.fulfill({ status, body: "" });
  });
  return seen;
}

// Waits on the test's side (the fake panel), never longer than a few seconds.
async function until(condition, what = "the probe to reach the fake panel") {
  const deadline = Date.now() + 5000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function reset_panel() {
  release_panel();
  Object.assign(panel, { status: 200, hold: false, requests: [] });
}

// ---------------------------------------------------------------------------------------------

describe("on open", () => {
  test("document, texts, ids and the focused address input", async () => {
    const page = await open_page();
    const facts = await page.evaluate(() => {
      const input = document.getElementById("url");
      const text = (selector) => document.querySelector(selector)?.textContent;
      return {
        lang: document.documentElement.lang,
        charset: document.characterSet,
        viewport: document.querySelector('meta[name="viewport"]')?.content,
        title: document.title,
        focused: document.activeElement?.id,
        heading: text("main h1"),
        icon: document.querySelector("main img")?.getAttribute("src"),
        icon_alt: document.querySelector("main img")?.getAttribute("alt"),
        icon_loaded: document.querySelector("main img")?.naturalWidth > 0,
        label: text('label[for="url"]'),
        input: ["type", "inputmode", "autocomplete", "required"].map((a) => input.getAttribute(a)),
        placeholder: input.placeholder,
        form_holds: ["url", "go", "err"].every((id) => document.getElementById("f").contains(
          document.getElementById(id))),
        button: text("#go"),
        button_type: document.getElementById("go").type,
        error: text("#err"),
        error_role: document.getElementById("err").getAttribute("role"),
        body: document.body.innerText,
      };
    });
    assert.equal(facts.lang, "pt-BR");
    assert.equal(facts.charset, "UTF-8");
    assert.match(facts.viewport, /width=device-width,\s*initial-scale=1/);
    assert.equal(facts.title, "Orv Vesk");
    assert.equal(facts.focused, "url");
    assert.equal(facts.heading, "Orv Vesk");
    assert.equal(facts.icon, "icon.png");
    assert.equal(facts.icon_alt, "");
    assert.ok(facts.icon_loaded, "icon.png did not load");
    assert.equal(facts.label, "Endereço do painel");
    assert.deepEqual(facts.input, ["url", "url", "url", ""]);
    assert.match(facts.placeholder, /^https:\/\/[a-z0-9.-]+\.[a-z]{2,}\/?$/);
    assert.ok(facts.form_holds);
    assert.equal(facts.button, "Conectar");
    assert.equal(facts.button_type, "submit");
    assert.equal(facts.error, "");
    assert.equal(facts.error_role, "alert");
    for (const line of [
      "Conecte ao seu Orv Vesk",
      "O mesmo endereço que você abre no navegador (sem o /admin). O app abre direto na " +
        "Gestão. Depois dá para trocar pelo ícone da bandeja.",
    ]) {
      assert.ok(facts.body.includes(line), `missing text: ${line}`);
    }
    await close_page(page);
  });

  const PALETTE = {
    "--bg": ["#f6f5f4", "#0b0b0e"],
    "--card": ["#fff", "#111116"],
    "--text": ["#1b1716", "#ececf1"],
    "--dim": ["#6e6663", "#9b9ba8"],
    "--border": ["#e3dfdc", "#26262e"],
    "--accent": ["#1f8f55", "#3fbf78"],
    "--on-accent": ["#fff", "#06140c"],
    "--danger": ["#c93a33", "#ef5a52"],
  };

  for (const [index, scheme] of ["light", "dark"].entries()) {
    test(`palette follows the ${scheme} system scheme`, async () => {
      const page = await open_page({ colorScheme: scheme });
      const values = await page.evaluate((names) => {
        const style = getComputedStyle(document.documentElement);
        return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim()]));
      }, Object.keys(PALETTE));
      for (const [name, pair] of Object.entries(PALETTE)) assert.equal(values[name], pair[index]);
      await close_page(page);
    });
  }

  const STORED = [
    { name: "a stored address fills the input", answer: { value: "https://painel.exemplo.com.br/" },
      expect: "https://painel.exemplo.com.br/" },
    { name: "no stored address leaves it empty", answer: { value: null }, expect: "" },
    { name: "an empty string leaves it empty", answer: { value: "" }, expect: "" },
    { name: "a failing get_server is ignored", answer: { error: STATE_BROKEN }, expect: "" },
  ];
  for (const { name, answer, expect } of STORED) {
    test(name, async () => {
      const page = await open_page({ bridge: { ...DEFAULT_BRIDGE, get_server: answer } });
      await page.waitForFunction(() => window.__calls.length > 0);
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
      assert.deepEqual(await calls(page, "get_server"), [{ command: "get_server", args: {} }]);
      assert.equal(await page.inputValue("#url"), expect);
      assert.equal(await page.textContent("#err"), "");
      await close_page(page);
    });
  }

  test("without the bridge the page still shows and takes input", async () => {
    const page = await open_page({ bridge: null });
    assert.equal(await page.evaluate(() => document.activeElement?.id), "url");
    assert.ok(await page.isVisible("#go"));
    assert.deepEqual(await button_state(page), IDLE);
    await close_page(page);
  });
});

describe("on submit", () => {
  // Cases name the panel placeholders; the real ports are known only once the servers listen.
  const SENT = [
    { name: "an http address as typed", typed: () => panel_base, sent: () => panel_base },
    { name: "a capital scheme with blanks, path and query, unchanged but trimmed",
      typed: () => `  ${panel_base.replace("http", "HTTP")}/admin/chat?x=1  `,
      sent: () => `${panel_base.replace("http", "HTTP")}/admin/chat?x=1` },
    { name: "host:port without a scheme gets https://", typed: () => "painel.local:8443",
      sent: () => "https://painel.local:8443" },
    { name: "a mixed-case https scheme gets no second one", typed: () => "HtTpS://painel.local:8443",
      sent: () => "HtTpS://painel.local:8443" },
    { name: "the probe path replaces any typed path, query and fragment",
      typed: () => "https://painel.local:8443/sub/?q=1#frag",
      sent: () => "https://painel.local:8443/sub/?q=1#frag" },
  ];
  for (const { name, typed, sent } of SENT) {
    test(name, async () => {
      reset_panel();
      const page = await open_page();
      const https_probes = await answer_https_probes(page);
      await submit(page, typed());
      await settled(page);
      assert.equal(await page.textContent("#err"), "");
      assert.deepEqual(await calls(page, "save_server"),
        [{ command: "save_server", args: { url: sent() } }]);
      const probe = new URL("/admin/api/setup-status", sent()).href;
      if (probe.startsWith("https:")) {
        assert.deepEqual(https_probes, [probe]);
      } else {
        assert.deepEqual(panel.requests, [{ url: "/admin/api/setup-status", mode: "no-cors" }]);
      }
      // No success state: the application navigates the window away.
      assert.deepEqual(await button_state(page), BUSY);
      await close_page(page);
    });
  }

  for (const status of [200, 204, 302, 404, 500]) {
    test(`a probe answered with ${status} counts as reachable`, async () => {
      reset_panel();
      panel.status = status;
      const page = await open_page();
      await submit(page, panel_base);
      await settled(page);
      assert.equal(await page.textContent("#err"), "");
      assert.equal((await calls(page, "save_server")).length, 1);
      await close_page(page);
    });
  }

  const page_error = (page, value) =>
    page.evaluate((address) => {
      try {
        new URL("/admin/api/setup-status", address);
        return "no error";
      } catch (error) {
        return error.message;
      }
    }, value);

  // Each failure shows its message, keeps the typed text and makes the button usable again.
  const FAILURES = [
    { name: "nothing listens at the address", typed: () => dead_base,
      expect: () => UNREACHABLE, saved: false },
    { name: "save_server refuses http to a public host", typed: () => panel_base,
      bridge: { save_server: { error: LOCAL_ONLY } }, expect: () => LOCAL_ONLY, saved: true },
    { name: "save_server refuses the scheme", typed: () => panel_base,
      bridge: { save_server: { error: WRONG_SCHEME } }, expect: () => WRONG_SCHEME, saved: true },
    { name: "a bare-string rejection is shown as that string", typed: () => panel_base,
      bridge: { save_server: { bare: STATE_BROKEN } }, expect: () => STATE_BROKEN, saved: true },
    { name: "a value that cannot become a URL shows the browser's own message", typed: () => "a:b",
      expect: (page) => page_error(page, "https://a:b"), saved: false },
    { name: "without the bridge an explanation is shown", typed: () => panel_base, bridge: null,
      expect: () => "Abra esta página pelo app Orv Vesk para conectar.", saved: false },
  ];
  for (const { name, typed, bridge, expect, saved } of FAILURES) {
    test(name, async () => {
      reset_panel();
      const page = await open_page({
        bridge: bridge === null ? null : { ...DEFAULT_BRIDGE, ...bridge },
      });
      await submit(page, typed());
      await page.waitForFunction(() => document.getElementById("err").textContent !== "");
      const message = await expect(page);
      assert.notEqual(message, "no error");
      assert.equal(await page.textContent("#err"), message);
      assert.deepEqual(await button_state(page), IDLE);
      assert.equal(await page.inputValue("#url"), typed());
      assert.equal(await page.evaluate(() => document.activeElement?.id), "url");
      assert.equal((await calls(page, "save_server")).length, saved ? 1 : 0);
      await close_page(page);
    });
  }

  test("a probe with no answer times out as unreachable", async () => {
    reset_panel();
    panel.hold = true;
    const page = await open_page({ clock: true });
    await submit(page, panel_base);
    await until(() => panel.requests.length > 0);
    await page.clock.runFor(PROBE_TIMEOUT_MS - 1000);
    assert.deepEqual(await button_state(page), BUSY);
    await page.clock.runFor(1000);
    await page.waitForFunction(() => document.getElementById("err").textContent !== "", null,
      { timeout: 3000 });
    assert.equal(await page.textContent("#err"), UNREACHABLE);
    assert.deepEqual(await button_state(page), IDLE);
    assert.equal((await calls(page, "save_server")).length, 0);
    await close_page(page);
  });

  test("busy while checking and saving; a second press does nothing", async () => {
    reset_panel();
    panel.hold = true;
    const page = await open_page({
      bridge: { ...DEFAULT_BRIDGE, save_server: { hold: true } },
    });
    await submit(page, panel_base);
    await until(() => panel.requests.length > 0);
    assert.deepEqual(await button_state(page), BUSY);
    await page.click("#go", { force: true });
    await page.press("#url", "Enter");
    await page.evaluate(() => document.getElementById("f").requestSubmit());
    release_panel();
    await page.waitForFunction(() => window.__calls.some((c) => c.command === "save_server"));
    assert.deepEqual(await button_state(page), BUSY);
    await page.evaluate(() => window.__release_bridge(null));
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    assert.equal(panel.requests.length, 1);
    assert.equal((await calls(page, "save_server")).length, 1);
    await close_page(page);
  });

  test("a new attempt clears the previous message", async () => {
    reset_panel();
    const page = await open_page();
    await submit(page, dead_base);
    await page.waitForFunction(() => document.getElementById("err").textContent !== "");
    panel.hold = true;
    await submit(page, panel_base);
    await until(() => panel.requests.length > 0);
    assert.equal(await page.textContent("#err"), "");
    assert.deepEqual(await button_state(page), BUSY);
    release_panel();
    await close_page(page);
  });

  // The browser's own url validation runs before the page: a bare host name or an empty field
  // never reaches the probe or the bridge.
  for (const [typed, flag] of [["painel.suaempresa.com.br", "typeMismatch"], ["", "valueMissing"]]) {
    test(`the browser refuses ${typed ? "a bare host name" : "an empty field"}`, async () => {
      reset_panel();
      const page = await open_page();
      const https_probes = await answer_https_probes(page);
      await submit(page, typed);
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 150)));
      assert.equal(await page.evaluate((f) => document.getElementById("url").validity[f], flag),
        true);
      assert.deepEqual(await button_state(page), IDLE);
      assert.equal(await page.textContent("#err"), "");
      assert.deepEqual([panel.requests, https_probes], [[], []]);
      assert.equal((await calls(page, "save_server")).length, 0);
      await close_page(page);
    });
  }
});

// ---------------------------------------------------------------------------------------------

if (process.env.SCREENSHOT_DIR) {
  const dir = process.env.SCREENSHOT_DIR.replace(/\/?$/, "/");
  describe("screenshots", () => {
    const SHOTS = [
      { file: "setup-light.png", colorScheme: "light" },
      { file: "setup-dark.png", colorScheme: "dark", fail_with: LOCAL_ONLY },
      { file: "setup-narrow.png", colorScheme: "light", viewport: { width: 380, height: 560 },
        stored: "https://painel.suaempresa.com.br/" },
      { file: "setup-narrow-dark.png", colorScheme: "dark", viewport: { width: 380, height: 560 },
        fail_with: LOCAL_ONLY },
      { file: "setup-busy-dark.png", colorScheme: "dark", busy: true },
    ];
    for (const shot of SHOTS) {
      test(shot.file, async () => {
        reset_panel();
        const bridge = {
          get_server: { value: shot.stored ?? null },
          save_server: shot.fail_with ? { error: shot.fail_with } : { hold: true },
        };
        const page = await open_page({ ...shot, bridge });
        await answer_https_probes(page);
        await page.context().route(/^http:\/\/painel\./, (route) => route.fulfill({ status: 200 }));
        if (shot.fail_with || shot.busy) await submit(page, "http://painel.suaempresa.com.br");
        if (shot.fail_with) {
          await page.waitForFunction(() => document.getElementById("err").textContent !== "");
        }
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
        await page.screenshot({ path: dir + shot.file });
        if (shot.busy) await page.evaluate(() => window.__release_bridge?.(null));
        await close_page(page);
      });
    }
  });
}
