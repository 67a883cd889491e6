// The relay between the page's `window.__ORV_SHELL__` (the shared shell_api.js) and the native
// command handler, over the web view's message channel. Runs in the top document only: the
// runtime delivers only the top document's messages to the handler, and the handler also
// checks that the sender is the document the view shows. The native side takes the page's URL
// from the view, never from the message.
//
// Every document tags its calls with a random name of its own, and takes only answers with
// its tag: an answer to a document the view has since replaced never reaches the new one.
(() => {
  'use strict';
  if (window !== window.top) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;

  const CALL_EVENT = 'orv-shell:call';
  const REPLY_EVENT = 'orv-shell:reply';

  const post = webview.postMessage.bind(webview);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const random = new Uint32Array(2);
  crypto.getRandomValues(random);
  const tag = 'd' + random[0].toString(36) + random[1].toString(36) + ':';

  document.addEventListener(CALL_EVENT, (event) => {
    if (typeof event.detail !== 'string') return;
    let call;
    try {
      call = parse(event.detail);
    } catch (e) {
      return;
    }
    if (call === null || typeof call !== 'object' || typeof call.id !== 'string') return;
    post(tag + call.id + '\n' + stringify({cmd: call.cmd, args: call.args}));
  });

  webview.addEventListener('message', (event) => {
    const reply = event.data;
    if (reply === null || typeof reply !== 'object' || typeof reply.id !== 'string') return;
    if (!reply.id.startsWith(tag)) return;
    const answer = reply.ok === true
        ? {id: reply.id.slice(tag.length), ok: true, json: reply.json}
        : {id: reply.id.slice(tag.length), ok: false, error: String(reply.error)};
    document.dispatchEvent(new CustomEvent(REPLY_EVENT, {detail: stringify(answer)}));
  });
})();
