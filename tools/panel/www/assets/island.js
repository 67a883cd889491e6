// The island page. It asks the desktop application to change the island's form through the
// shell bridge; the application calls window.__ORV_ILHA_RECOLHER__ whenever the island goes
// back to the strip, whatever caused it. In an ordinary browser (no bridge) the page only
// switches its own form, so it can be looked at.
(() => {
  const island = document.getElementById("ilha");
  const notice = document.getElementById("aviso");
  let collapses = 0;

  const report = (kind, data) => window.__e2e && window.__e2e.report(kind, data);
  const hasBridge = () =>
    !!window.__ORV_SHELL__ && typeof window.__ORV_SHELL__.invoke === "function";
  const showForm = (expanded) => {
    island.dataset.forma = expanded ? "aberta" : "recolhida";
  };

  async function call(command, args) {
    notice.textContent = "";
    if (!hasBridge()) return null;
    try {
      return await window.__ORV_SHELL__.invoke(command, args);
    } catch (error) {
      const message = String((error && error.message) || error);
      notice.textContent = message;
      report("ilha-erro", { command, error: message });
      throw error;
    }
  }

  window.__ORV_ILHA_RECOLHER__ = () => {
    collapses += 1;
    showForm(false);
    report("ilha-recolher", { count: collapses });
    return collapses;
  };
  window.__ilha = {
    get expanded() { return island.dataset.forma === "aberta"; },
    get collapses() { return collapses; },
  };

  document.body.dataset.desktop = window.__ORV_VESK_ILHA__ ? "ilha" : "navegador";

  document.getElementById("abrir").addEventListener("click", async () => {
    try {
      await call("island_expand", { expanded: true });
      showForm(true);
    } catch (_) {}
  });
  document.getElementById("recolher").addEventListener("click", async () => {
    try {
      await call("island_expand", { expanded: false });
      if (!hasBridge()) showForm(false);
    } catch (_) {}
  });
  for (const button of document.querySelectorAll("[data-caminho]")) {
    button.addEventListener("click", () => {
      call("island_open", { path: button.dataset.caminho }).catch(() => {});
      if (!hasBridge()) showForm(false);
    });
  }
  document.getElementById("configuracoes").addEventListener("click", () => {
    call("open_settings", {}).catch(() => {});
  });
})();
