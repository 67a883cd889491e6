// Desktop bridge, run at document start in the top frame of every page of the main window, in
// the page's own script world: native notifications behind the page's `Notification`, the flag
// that tells the panel it runs in the desktop application, the settings shortcut and the
// application menu on right click.
//
// The application is reached only through `window.__ORV_SHELL__`, looked up at each use: a
// page without it (or without one of its functions) keeps a working notification interface
// and its normal keys and menus, and simply gets nothing native.
(() => {
  'use strict';

  const shellFunction = (name) => {
    const shell = window.__ORV_SHELL__;
    const fn = shell !== null && shell !== undefined ? shell[name] : undefined;
    return typeof fn === 'function' ? fn : null;
  };

  // Calls a command and forgets it: its answer, rejection or failure is of no interest.
  const callAndForget = (command, args) => {
    const invoke = shellFunction('invoke');
    if (invoke === null) return;
    try {
      Promise.resolve(invoke(command, args)).catch(() => {});
    } catch (e) {
      // Nothing to report to a page that did not ask for an answer.
    }
  };

  const given = (value) => value !== undefined && value !== null && String(value) !== '';

  function send(title, body, url) {
    const notify = shellFunction('notify');
    if (notify !== null) {
      const options = {title: String(title)};
      if (given(body)) options.body = String(body);
      // The conversation rides along, so a notification server that reports clicks can open it.
      if (given(url)) options.url = String(url);
      try {
        Promise.resolve(notify(options)).catch(() => {});
      } catch (e) {
        // A notification that cannot be shown is dropped, as in a browser.
      }
    }
    if (given(url)) callAndForget('remember_notification', {url: String(url)});
  }
  window.__ORV_VESK_NOTIFY__ = send;

  // The page's notifications become native ones. Clicks never reach the page (the application
  // opens the conversation itself), and permission is always granted.
  function DesktopNotification(title, options) {
    const opts = options !== null && typeof options === 'object' ? options : {};
    const data = opts.data !== null && typeof opts.data === 'object' ? opts.data : {};
    send(title, opts.body, data.url);
    this.title = String(title);
    this.body = given(opts.body) ? String(opts.body) : '';
    this.data = opts.data === undefined ? null : opts.data;
    this.onclick = null;
  }
  DesktopNotification.prototype.close = function close() {};
  Object.defineProperty(DesktopNotification, 'permission', {
    get: () => 'granted',
    enumerable: true,
    configurable: true,
  });
  DesktopNotification.requestPermission = function requestPermission(callback) {
    if (typeof callback === 'function') {
      try {
        callback('granted');
      } catch (e) {
        // The page's callback failing is the page's business.
      }
    }
    return Promise.resolve('granted');
  };
  try {
    Object.defineProperty(window, 'Notification', {
      value: DesktopNotification,
      writable: true,
      configurable: true,
      enumerable: false,
    });
  } catch (e) {
    window.Notification = DesktopNotification;
  }

  window.__ORV_VESK_DESKTOP__ = true;

  // Control or meta with the comma opens the settings window, as in other desktop programs.
  document.addEventListener('keydown', (event) => {
    if (!(event.metaKey || event.ctrlKey) || event.altKey || event.key !== ',') return;
    event.preventDefault();
    callAndForget('open_settings', {});
  }, true);

  // A right click on an empty part of the page opens the application's menu; on text, fields,
  // links, media and code the web view's own menu stays.
  const KEEPS_OWN_MENU = 'input,textarea,select,[contenteditable],a,img,video,audio,pre,code,canvas';
  document.addEventListener('contextmenu', (event) => {
    if (shellFunction('invoke') === null) return;
    const selection = window.getSelection();
    if (selection !== null && selection.toString() !== '') return;
    const target = event.target;
    const element = target instanceof Element ? target : target && target.parentElement;
    if (element && element.closest(KEEPS_OWN_MENU)) return;
    event.preventDefault();
    callAndForget('show_app_menu', {});
  }, true);
})();
