// Small behaviours of the panel pages: the demo conversation and the voice button.
(() => {
  const form = document.getElementById("form-mensagem");
  const messages = document.getElementById("mensagens");
  if (form && messages) {
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      const input = document.getElementById("texto");
      const text = input.value.trim();
      if (!text) return;
      const add = (content, mine) => {
        const item = document.createElement("div");
        item.className = mine ? "msg eu" : "msg";
        item.textContent = content;
        messages.appendChild(item);
      };
      add(text, true);
      add("Entendi! Esta é uma resposta de demonstração.", false);
      input.value = "";
    });
  }

  const speak = document.getElementById("falar");
  const state = document.getElementById("estado-voz");
  if (speak && state) {
    speak.addEventListener("click", async () => {
      const report = (data) => window.__e2e && window.__e2e.report("microfone", data);
      try {
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
        state.textContent = "Ouvindo…";
        report({ ok: true, tracks: stream.getAudioTracks().length });
      } catch (error) {
        state.textContent = "Sem acesso ao microfone";
        report({ ok: false, error: String((error && error.name) || error) });
      }
    });
  }
})();
