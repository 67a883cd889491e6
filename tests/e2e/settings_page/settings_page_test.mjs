// Page-logic checks of the settings page (ui/config.html) in headless Chromium, with a stub
// `window.__ORV_SHELL__` whose answers each case chooses. They cover what the application
// itself never answers (a refused get_settings, set_notch or set_auto_update, a failed check or
// installation); the page in the real program is covered by test_settings_page.py.
//
// Uses the browser driver installed for the setup page's tests (scripts/setup). Needs
// Debian's chromium; CHROMIUM overrides its path.

import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { after, before, describe, test } from "node:test";

const { chromium } = createRequire(new URL("../setup_page/package.json", import.meta.url))(
  "playwright-core");

const PAGE = new URL("../../../ui/config.html", import.meta.url).href;
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

const SETTINGS = {
  server: "https://painel.exemplo.com.br/",
  autostart: false,
  shortcutChat: "CmdOrCtrl+Shift+Space",
  shortcutVoice: "CmdOrCtrl+Shift+Enter",
  version: "0.3.5",
  autoUpdate: true,
  updateReady: null,
  notch: { enabled: true, available: true, kind: "ilha" },
};

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"],
  });
});
after(async () => browser?.close());

// The stub bridge: each command answers per `answers[command]`:
//   { value }          resolve with value
//   { error: text }    reject with an Error carrying text (what the shell does)
//   { hold: true }     stay pending until window.__release(command, value)
function install_bridge(answers) {
  window.__calls = [];
  window.__held = {};
  window.__release = (command, value) => window.__held[command](value);
  window.__ORV_SHELL__ = {
    invoke(command, args) {
      window.__calls.push({ command, args });
      const answer = answers[command];
      if (!answer) return Promise.reject(new Error("unexpected command " + command));
      if (answer.hold) return new Promise((resolve) => (window.__held[command] = resolve));
      if ("error" in answer) return Promise.reject(new Error(answer.error));
      return Promise.resolve(answer.value);
    },
  };
}

async function open_page(answers = {}, { colorScheme = "light" } = {}) {
  const context = await browser.newContext({ colorScheme, viewport: { width: 520, height: 640 } });
  context.setDefaultTimeout(8000);
  const page = await context.newPage();
  page.errors = [];
  page.console_errors = [];
  page.on("pageerror", (error) => page.errors.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") page.console_errors.push(message.text());
  });
  await page.addInitScript(install_bridge, { get_settings: { value: SETTINGS }, ...answers });
  await page.goto(PAGE);
  await page.waitForFunction(() => window.__calls.some((c) => c.command === "get_settings"));
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  return page;
}

async function close_page(page) {
  assert.deepEqual(page.errors, [], "the page threw");
  await page.context().close();
}

const calls = (page, command) =>
  page.evaluate((name) => window.__calls.filter((c) => c.command === name).map((c) => c.args),
    command);
const text = (page, selector) => page.textContent(selector);

describe("filling the page", () => {
  test("a refused get_settings leaves the first texts and the island row hidden", async () => {
    const page = await open_page({ get_settings: { error: "estado indisponível" } });
    for (const [id, expected] of [["server", "—"], ["version", "—"], ["chat", ""],
                                  ["voice", ""], ["keysMsg", ""]]) {
      assert.equal(await text(page, "#" + id), expected, id);
    }
    for (const id of ["notchRow", "notchActions", "install"]) {
      assert.equal(await page.isHidden("#" + id), true, id);
    }
    assert.equal(await page.isDisabled("#saveKeys"), true);
    assert.equal(page.console_errors.length, 1);
    await close_page(page);
  });

  // (what get_settings answers, what the page then shows)
  const VIEWS = [
    { name: "no server", view: { server: null },
      expect: { server: "nenhum (conecte na janela principal)" } },
    { name: "an empty server", view: { server: "" },
      expect: { server: "nenhum (conecte na janela principal)" } },
    { name: "a ready update", view: { updateReady: "0.4.0" },
      expect: { install: "Instalar 0.4.0 e reiniciar" } },
    { name: "an unavailable island", view: { notch: { enabled: true, available: false,
                                                      kind: "ilha" } },
      expect: { notch: { checked: false, disabled: true }, notchActions: false } },
    { name: "another kind of island offers its preferences",
      view: { notch: { enabled: false, available: true, kind: "notch" } },
      expect: { notch: { checked: false, disabled: false }, notchActions: true } },
    { name: "no island at all", view: { notch: undefined }, expect: { notchRow: false } },
    { name: "switched-off and recorded shortcuts",
      view: { shortcutChat: "Super+Alt+ArrowUp", shortcutVoice: "" },
      expect: { chat: "Win + Alt + Seta Up", voice: "Desligado" } },
  ];
  for (const { name, view, expect } of VIEWS) {
    test(name, async () => {
      const page = await open_page({ get_settings: { value: { ...SETTINGS, ...view } } });
      if ("server" in expect) assert.equal(await text(page, "#server"), expect.server);
      if ("install" in expect) {
        assert.equal(await page.isVisible("#install"), true);
        assert.equal(await text(page, "#install"), expect.install);
      }
      if ("notch" in expect) {
        assert.equal(await page.isChecked("#notch"), expect.notch.checked);
        assert.equal(await page.isDisabled("#notch"), expect.notch.disabled);
      }
      if ("notchActions" in expect) {
        assert.equal(await page.isVisible("#notchActions"), expect.notchActions);
        if (expect.notchActions) {
          await page.click("#notchPrefs");
          assert.deepEqual(await calls(page, "notch_settings"), [{}]);
        }
      }
      if ("notchRow" in expect) assert.equal(await page.isVisible("#notchRow"), false);
      if ("chat" in expect) {
        assert.equal(await text(page, "#chat"), expect.chat);
        assert.equal(await text(page, "#voice"), expect.voice);
        assert.equal(await page.isDisabled("#saveKeys"), true);
      }
      await close_page(page);
    });
  }

  for (const [index, scheme] of ["light", "dark"].entries()) {
    test(`the ${scheme} palette has its soft button background`, async () => {
      const page = await open_page({}, { colorScheme: scheme });
      const soft = await page.evaluate(() =>
        getComputedStyle(document.documentElement).getPropertyValue("--soft").trim());
      assert.equal(soft, ["#eeebe8", "#1a1a21"][index]);
      await close_page(page);
    });
  }
});

describe("switches", () => {
  const SWITCHES = [["autostart", "set_autostart", false], ["notch", "set_notch", true],
                    ["autoUpdate", "set_auto_update", true]];
  for (const [id, command, initially] of SWITCHES) {
    test(`${id} sends its new position, shows the answer and springs back on a refusal`,
      async () => {
        const page = await open_page({ [command]: { error: "não deu" } });
        await page.click("#" + id, { force: true });
        await page.waitForFunction((name) =>
          window.__calls.some((c) => c.command === name), command);
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
        assert.deepEqual(await calls(page, command), [{ enabled: !initially }]);
        assert.equal(await page.isChecked("#" + id), initially);
        assert.deepEqual(page.console_errors, [`${command}: não deu`]);
        await close_page(page);
      });
  }

  test("a switch shows what the application answered", async () => {
    const page = await open_page({ set_autostart: { value: false } });
    await page.click("#autostart", { force: true });
    await page.waitForFunction(() => window.__calls.some((c) => c.command === "set_autostart"));
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(await page.isChecked("#autostart"), false);
    await close_page(page);
  });
});

describe("shortcuts", () => {
  test("saving sends both texts and a refusal keeps them", async () => {
    const page = await open_page({ save_shortcuts: { error: "Os dois atalhos são iguais." } });
    await page.click("#chat");
    await page.keyboard.press("Control+Alt+KeyK");
    await page.click("#voice");
    await page.keyboard.press("Delete");
    await page.click("#saveKeys");
    await page.waitForFunction(() => document.getElementById("keysMsg").textContent !== "");
    assert.deepEqual(await calls(page, "save_shortcuts"),
      [{ chat: "CmdOrCtrl+Alt+KeyK", voice: "" }]);
    assert.equal(await text(page, "#keysMsg"), "Os dois atalhos são iguais.");
    assert.equal(await page.getAttribute("#keysMsg", "class"), "status error");
    assert.equal(await page.isEnabled("#saveKeys"), true);
    await close_page(page);
  });
});

describe("the Windows key", () => {
  // WebKitGTK leaves metaKey false on keys pressed while the Windows key is held; these events
  // are written the way it sends them.
  function send(page, type, key, code, modifiers = {}) {
    return page.evaluate(([type, key, code, modifiers]) => window.dispatchEvent(
      new KeyboardEvent(type, { key, code, bubbles: true, cancelable: true, ...modifiers })),
      [type, key, code, modifiers]);
  }

  test("counts from its own press to its release, or until the window loses the focus",
    async () => {
      const page = await open_page({ save_shortcuts: { value: null } });
      await page.click("#chat");
      await send(page, "keydown", "Meta", "MetaLeft");
      assert.equal(await text(page, "#chat"), "Aperte a combinação…");
      await send(page, "keydown", "k", "KeyK", { ctrlKey: true });
      assert.equal(await text(page, "#chat"), "Ctrl + Win + K");
      await send(page, "keyup", "k", "KeyK", { ctrlKey: true });
      await send(page, "keyup", "Meta", "MetaLeft");

      await page.click("#voice");
      await send(page, "keydown", "k", "KeyK", { ctrlKey: true });
      assert.equal(await text(page, "#voice"), "Ctrl + K");

      // Held when the window lost the focus: its release never comes here.
      await send(page, "keydown", "OS", "OSRight");
      await page.evaluate(() => window.dispatchEvent(new Event("blur")));
      await page.click("#voice");
      await send(page, "keydown", "k", "KeyK", { altKey: true });
      assert.equal(await text(page, "#voice"), "Alt + K");

      await page.click("#saveKeys");
      await page.waitForFunction(() => window.__calls.some((c) => c.command === "save_shortcuts"));
      assert.deepEqual(await calls(page, "save_shortcuts"),
        [{ chat: "CmdOrCtrl+Super+KeyK", voice: "Alt+KeyK" }]);
      await close_page(page);
    });
});

describe("updates", () => {
  test("a check shows its message in a result line made once and offers the ready version",
    async () => {
      const page = await open_page({ check_updates: { hold: true } });
      assert.equal(await page.$("#update-result"), null);
      await page.click("#update");
      assert.equal(await text(page, "#update"), "Procurando…");
      assert.equal(await page.isDisabled("#update"), true);
      await page.evaluate(() => window.__release("check_updates",
        { message: "Versão 0.4.0 baixada e pronta.", ready: "0.4.0" }));
      await page.waitForFunction(() => !document.getElementById("update").disabled);
      assert.equal(await text(page, "#update"), "Procurar atualização");
      assert.equal(await text(page, "#update-result"), "Versão 0.4.0 baixada e pronta.");
      assert.equal(await text(page, "#install"), "Instalar 0.4.0 e reiniciar");
      const line = await page.evaluate(() => {
        const result = document.getElementById("update-result");
        return { role: result.getAttribute("role"), after: result.previousElementSibling.id,
                 holder: result.parentElement.contains(document.getElementById("install")),
                 lines: document.querySelectorAll("#update-result").length };
      });
      assert.deepEqual(line, { role: "status", after: "update", holder: true, lines: 1 });

      // A later check replaces the text in the same line.
      await page.click("#update");
      await page.evaluate(() => window.__release("check_updates",
        { message: "Você já está na versão mais nova (0.3.5).", ready: null }));
      await page.waitForFunction(() => !document.getElementById("update").disabled);
      assert.equal(await text(page, "#update-result"), "Você já está na versão mais nova (0.3.5).");
      assert.equal(await page.isHidden("#install"), true);
      assert.equal(await page.evaluate(() =>
        document.querySelectorAll("#update-result").length), 1);
      await close_page(page);
    });

  test("a refused check says so", async () => {
    const page = await open_page({ check_updates: { error: "sem rede" } });
    await page.click("#update");
    await page.waitForFunction(() => !document.getElementById("update").disabled);
    assert.equal(await text(page, "#update-result"), "Não consegui procurar atualização: sem rede");
    await close_page(page);
  });

  test("installing says what happens, and a refusal hides the button", async () => {
    const refusal = "Não consegui instalar a atualização: assinatura inválida";
    const page = await open_page({
      get_settings: { value: { ...SETTINGS, updateReady: "0.4.0" } },
      install_update: { hold: true },
    });
    await page.click("#install");
    assert.equal(await text(page, "#install"), "Instalando…");
    assert.equal(await page.isDisabled("#install"), true);
    assert.equal(await text(page, "#update-result"),
      "Instalando… o app fecha e volta sozinho em alguns segundos.");
    assert.deepEqual(await calls(page, "install_update"), [{}]);
    await close_page(page);

    const refused = await open_page({
      get_settings: { value: { ...SETTINGS, updateReady: "0.4.0" } },
      install_update: { error: refusal },
    });
    await refused.click("#install");
    await refused.waitForFunction(() => document.getElementById("install").hidden);
    assert.equal(await text(refused, "#update-result"), refusal);
    assert.equal(await refused.isEnabled("#install"), true);
    await close_page(refused);
  });
});
