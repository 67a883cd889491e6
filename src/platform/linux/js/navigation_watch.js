// Injected at document start into the top frame of windows with a navigation rule, in the
// shell's isolated script world: keeps the navigations the top document announces through
// its Navigation API "navigate" event, so the window can tell a load the top page started from
// one a frame started (see navigation_frames.hpp). The event fires for the top document's own
// navigations and for those that same-origin documents aim at it, never for a frame's own.
// Page scripts cannot see or remove this listener: worlds are separated.
(() => {
  'use strict';

  const navigation = window.navigation;
  if (!navigation || typeof navigation.addEventListener !== 'function') return;

  const MAX_KEPT = 32;
  const MAX_AGE_MS = 30000;
  const announced = [];

  navigation.addEventListener('navigate', (event) => {
    if (event.hashChange) return;
    let url;
    try {
      url = String(event.destination.url);
    } catch (e) {
      return;
    }
    announced.push({url, event, at: performance.now()});
    if (announced.length > MAX_KEPT) announced.shift();
  });

  // Whether the top document announced a navigation to `target` (without its fragment) that
  // nobody cancelled; the announcement is used up.
  window.__orvTopAnnounced = (target) => {
    const now = performance.now();
    for (let i = 0; i < announced.length; i++) {
      const entry = announced[i];
      const hash = entry.url.indexOf('#');
      const url = hash < 0 ? entry.url : entry.url.slice(0, hash);
      if (url !== target || now - entry.at > MAX_AGE_MS || entry.event.defaultPrevented) continue;
      announced.splice(i, 1);
      return true;
    }
    return false;
  };
})();
