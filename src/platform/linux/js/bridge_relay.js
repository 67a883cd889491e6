// The relay between the page and the native command handler. Injected at document start into
// the top frame only, in the isolated script world where the handler is registered: page
// scripts and frames have no way to the handler except the call event this relay answers,
// and the native side trusts the web view's own URL, never anything in the message.
(() => {
  'use strict';

  const CALL_EVENT = 'orv-shell:call';
  const REPLY_EVENT = 'orv-shell:reply';

  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.orvBridge;
  if (!handler) return;

  function reasonText(reason) {
    if (typeof reason === 'string') return reason;
    if (reason && typeof reason.message === 'string') return reason.message;
    return String(reason);
  }

  function answer(reply) {
    document.dispatchEvent(new CustomEvent(REPLY_EVENT, {detail: JSON.stringify(reply)}));
  }

  document.addEventListener(CALL_EVENT, (event) => {
    // A detail that is not text (an object from the page's world) reads as null here.
    if (typeof event.detail !== 'string') return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    if (call === null || typeof call !== 'object' || typeof call.id !== 'string') return;
    const id = call.id;
    const message = JSON.stringify({cmd: call.cmd, args: call.args});
    handler.postMessage(message).then(
        // A result arrives as its JSON text and stays text up to the page's API, which
        // parses it there: the members keep their order that way.
        (text) => answer({id, ok: true, json: typeof text === 'string' ? text : 'null'}),
        (reason) => answer({id, ok: false, error: reasonText(reason)}));
  });
})();
