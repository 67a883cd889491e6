// Link handling in the top frame of every page of the main window (page's own script world,
// document start): decides which clicks, new windows and script navigations leave the window
// for the system's browser, through the `open_external` command.
//
// `LOCAL_PAGE_HOST` is filled in by the application with the host of its own embedded pages.
(() => {
  'use strict';

  if (window.__ORV_VESK_LINKS__) return;
  window.__ORV_VESK_LINKS__ = true;

  const LOCAL_PAGE_HOST = '{{LOCAL_PAGE_HOST}}';
  const EXTERNAL_SCHEMES = ['http:', 'https:', 'mailto:'];
  const MAIN_BUTTON = 0;
  const MIDDLE_BUTTON = 1;

  const toUrl = (text) => {
    try {
      return new URL(String(text), location.href);
    } catch (e) {
      return null;
    }
  };

  const isExternalScheme = (url) => url !== null && EXTERNAL_SCHEMES.includes(url.protocol);

  // Asks the application to open `url` outside. True means the request went out (its answer
  // comes later); false means there is no way to ask, and the caller leaves the event alone.
  function openExternal(url) {
    const shell = window.__ORV_SHELL__;
    const invoke = shell !== null && shell !== undefined ? shell.invoke : undefined;
    if (typeof invoke !== 'function') return false;
    const text = url.href;
    const warn = (error) => console.warn('Orv Vesk: não abriu no navegador', text, error);
    try {
      Promise.resolve(invoke('open_external', {url: text})).catch(warn);
    } catch (error) {
      warn(error);
    }
    return true;
  }

  // The element's resolved address as text (an SVG link keeps it in an animated string).
  const resolvedAddress = (element) => {
    const href = element.href;
    if (typeof href === 'string') return href;
    if (href && typeof href.baseVal === 'string') return href.baseVal;
    return null;
  };

  const linkTarget = (element) => (element.getAttribute('target') || '').toLowerCase();

  // 'external', 'download' or 'none' for a click on a link.
  function decide(element, event) {
    const raw = element.getAttribute('href');
    if (!raw || raw.startsWith('#')) return 'none';
    const resolved = resolvedAddress(element);
    const url = (resolved !== null ? toUrl(resolved) : null) || toUrl(raw);
    if (!isExternalScheme(url)) return 'none';
    const sameOrigin = url.origin === location.origin;
    // A signed download link: the system's browser fetches the file.
    if (url.searchParams.get('dl') === '1') return 'external';
    if (sameOrigin && element.hasAttribute('download')) return 'download';
    const newTab = linkTarget(element) === '_blank' || event.metaKey || event.ctrlKey ||
        event.shiftKey || event.button === MIDDLE_BUTTON;
    return newTab || !sameOrigin ? 'external' : 'none';
  }

  // The nearest link with an address on the way from the clicked node up, through open
  // shadow roots too.
  function clickedLink(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (const node of path) {
      if (node instanceof Element && node.matches('a[href], area[href]')) return node;
    }
    const target = event.target;
    return target instanceof Element ? target.closest('a[href], area[href]') : null;
  }

  // Capture phase on the window: runs before the panel's own handlers and also sees clicks
  // they stop from propagating.
  function onClick(event) {
    if (event.button !== MAIN_BUTTON && event.button !== MIDDLE_BUTTON) return;
    const link = clickedLink(event);
    if (link === null) return;
    switch (decide(link, event)) {
      case 'external': {
        const address = resolvedAddress(link);
        const url = address !== null ? toUrl(address) : null;
        if (url !== null && openExternal(url)) event.preventDefault();
        break;
      }
      case 'download':
        // Downloaded in the window itself, where the application's download handling is.
        if (link.hasAttribute('target')) link.removeAttribute('target');
        break;
      default:
        break;
    }
  }
  window.addEventListener('click', onClick, true);
  window.addEventListener('auxclick', onClick, true);

  const pageOpen = window.open;
  window.open = function open(...args) {
    if (args.length > 0 && args[0] !== undefined && args[0] !== null && String(args[0]) !== '') {
      const url = toUrl(args[0]);
      if (isExternalScheme(url) && openExternal(url)) return null;
    }
    if (typeof pageOpen !== 'function') return null;
    return Reflect.apply(pageOpen, window, args);
  };

  window.__ORV_VESK_OPEN_EXTERNAL__ = (text) => {
    const url = toUrl(text);
    return isExternalScheme(url) && openExternal(url);
  };

  // Top-level navigations that no click started (a script assigning the location, such as an
  // integration's sign-in redirect), where the engine offers the Navigation API. Without it the
  // window's own navigation rule sends them out.
  const navigation = window.navigation;
  if (navigation && typeof navigation.addEventListener === 'function') {
    navigation.addEventListener('navigate', (event) => {
      if (!event.cancelable || event.hashChange) return;
      if (typeof event.downloadRequest === 'string') return;
      const url = toUrl(event.destination && event.destination.url);
      if (url === null || (url.protocol !== 'http:' && url.protocol !== 'https:')) return;
      if (url.origin === location.origin || url.hostname === LOCAL_PAGE_HOST) return;
      if (openExternal(url)) event.preventDefault();
    });
  }
})();
