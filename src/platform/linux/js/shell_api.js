// The shell's page-facing API: `window.__ORV_SHELL__`, injected at document start into the
// top frame of the page's own script world.
//
// It holds no native channel itself. Calls travel as DOM events carrying JSON text to the
// relay, which lives in an isolated script world that page scripts cannot reach, and the
// answers come back the same way. Only text crosses between the worlds: objects created in
// one world are not readable from the other.
(() => {
  'use strict';

  const CALL_EVENT = 'orv-shell:call';
  const REPLY_EVENT = 'orv-shell:reply';

  // Taken before any page script runs, so a page that later replaces these globals cannot
  // redirect or break the shell's own traffic.
  const apply = Reflect.apply;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const PromiseCtor = Promise;
  const ErrorCtor = Error;
  const CustomEventCtor = CustomEvent;
  const addListener = EventTarget.prototype.addEventListener;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  const doc = document;

  const pending = Object.create(null);
  let lastId = 0;

  apply(addListener, doc, [REPLY_EVENT, (event) => {
    let reply;
    try {
      reply = parse(apply(detailOf, event, []));
    } catch (e) {
      return;
    }
    if (reply === null || typeof reply !== 'object' || typeof reply.id !== 'string') return;
    const call = pending[reply.id];
    if (call === undefined) return;
    delete pending[reply.id];
    if (reply.ok === true) {
      let value;
      try {
        value = parse(reply.json);
      } catch (e) {
        call.reject(new ErrorCtor('resposta inválida'));
        return;
      }
      call.resolve(value);
    } else {
      call.reject(new ErrorCtor(String(reply.error)));
    }
  }]);

  function invoke(cmd, args) {
    return new PromiseCtor((resolve, reject) => {
      lastId += 1;
      const id = 'c' + lastId;
      let text;
      try {
        text = stringify({id, cmd, args: args === undefined ? {} : args});
      } catch (e) {
        reject(new ErrorCtor('mensagem inválida'));
        return;
      }
      pending[id] = {resolve, reject};
      apply(dispatch, doc, [new CustomEventCtor(CALL_EVENT, {detail: text})]);
    });
  }

  // Native notifications go through the same channel as every command, so the permission
  // check of the calling page applies to them as well.
  function notify(options) {
    const given = options === null || options === undefined ? {} : options;
    return invoke('plugin:notification|notify', {title: given.title, body: given.body});
  }

  try {
    Object.defineProperty(window, '__ORV_SHELL__', {
      value: Object.freeze({invoke, notify}),
      writable: false,
      configurable: false,
      enumerable: false,
    });
  } catch (e) {
    // Already defined for this document: keep the first one.
  }
})();
