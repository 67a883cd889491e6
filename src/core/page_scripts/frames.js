// Link handling inside embedded frames (every frame of the main window's pages, page's own
// script world, document start; the top frame has the link script instead). A plain link to
// another site inside a frame is turned into a new-window link, which the window sends to the
// system's browser, so the frame itself never wanders off.
(() => {
  'use strict';

  let isTop;
  try {
    isTop = window.top === window;
  } catch (e) {
    isTop = false;
  }
  if (isTop || window.__ORV_VESK_FRAME_LINKS__) return;
  window.__ORV_VESK_FRAME_LINKS__ = true;

  // Parsed from the address, because a sandboxed frame's own origin is the opaque "null".
  const frameOrigin = (() => {
    try {
      return new URL(location.href).origin;
    } catch (e) {
      return '';
    }
  })();

  function clickedLink(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (const node of path) {
      if (node instanceof Element && node.matches('a[href], area[href]')) return node;
    }
    const target = event.target;
    return target instanceof Element ? target.closest('a[href], area[href]') : null;
  }

  function onClick(event) {
    if (event.button !== 0 && event.button !== 1) return;
    const link = clickedLink(event);
    if (link === null) return;
    const target = link.getAttribute('target');
    // Links aimed elsewhere follow the frame sandbox's own rules.
    if (target && target.toLowerCase() !== '_self') return;
    if (link.hasAttribute('download')) return;
    let url;
    try {
      url = new URL(link.getAttribute('href'), location.href);
    } catch (e) {
      return;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return;
    if (url.origin === frameOrigin) return;
    link.setAttribute('target', '_blank');
    if (!link.hasAttribute('rel')) link.setAttribute('rel', 'noopener');
  }
  window.addEventListener('click', onClick, true);
  window.addEventListener('auxclick', onClick, true);
})();
