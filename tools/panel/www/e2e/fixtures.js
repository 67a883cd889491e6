// Wiring of the link test page: behaviour that needs script rather than markup.
document.getElementById("botao-window-open").addEventListener("click", () => {
  window.__janelaAberta = window.open("http://example.invalid/janela", "_blank");
});

// A notification that names a conversation, as the panel raises when a reply arrives.
document.getElementById("botao-notificacao").addEventListener("click", () => {
  new Notification("Nova mensagem do Vesk", {
    body: "Ana respondeu na conversa sobre faturamento",
    data: { url: "/chat/c-101" },
  });
});
