// Wiring of the link test page: behaviour that needs script rather than markup.
document.getElementById("botao-window-open").addEventListener("click", () => {
  window.__janelaAberta = window.open("http://example.invalid/janela", "_blank");
});
