/*
 * Assembles the script injected into each page as one self-calling function. The parts, in order,
 * are: a shared head, a transport defining transport() and subscribe(), and the shared tail that
 * defines and freezes window.__QUORVANTA__ with invoke, listen and unlisten. Extra scripts follow,
 * then the closing brace. The head returns at once when __QUORVANTA__ exists, so a second
 * injection does nothing. Its deliver copies the handler list and rethrows handler errors on a
 * timer, so one failing handler neither stops the others nor breaks an unlisten made during
 * delivery.
 */
#include "bridge/page_scripts.h"

#include <cstdlib>

#include "bridge/bridge.h"

namespace qv::shell {

namespace {

// The shared part. TRANSPORT must define
//   transport(cmd, argsText) -> Promise<envelope text>
//   subscribe(eventName)     -> Promise that settles once events flow
// and may return early (no interface) when its channel is missing.
constexpr std::string_view kCoreHead = R"JS((function () {
  'use strict';
  if (window.__QUORVANTA__) return;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const listeners = new Map();
  let nextId = 1;
  function deliver(name, payloadText) {
    const handlers = listeners.get(name);
    if (!handlers || handlers.size === 0) return;
    let payload;
    try { payload = parse(payloadText); } catch (e) { return; }
    for (const h of Array.from(handlers.values())) {
      try { h(payload); } catch (e) { setTimeout(function () { throw e; }, 0); }
    }
  }
)JS";

// invoke turns undefined args into {} and a value that stringifies to undefined into null, and
// reduces every failure to text. listen stores the handler before waiting on subscribe and
// resolves to an id that unlisten takes. The API object is frozen, and its property can be neither
// rewritten nor deleted.
constexpr std::string_view kCoreTail = R"JS(
  function asText(err) {
    if (typeof err === 'string') return err;
    if (err && typeof err.message === 'string') return err.message;
    return String(err);
  }
  function invoke(cmd, args) {
    if (typeof cmd !== 'string') return Promise.reject('command name must be a string');
    let text;
    try { text = stringify(args === undefined ? {} : args); } catch (e) { return Promise.reject(asText(e)); }
    if (text === undefined) text = 'null';
    let sent;
    try { sent = transport(cmd, text); } catch (e) { return Promise.reject(asText(e)); }
    return Promise.resolve(sent).then(function (envText) {
      const env = parse(envText);
      if (env.ok) return env.value;
      throw env.error;
    }, function (err) { throw asText(err); });
  }
  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    const name = String(event);
    const id = nextId++;
    let handlers = listeners.get(name);
    if (!handlers) { handlers = new Map(); listeners.set(name, handlers); }
    handlers.set(id, handler);
    return Promise.resolve(subscribe(name)).then(function () { return id; });
  }
  function unlisten(event, id) {
    const handlers = listeners.get(String(event));
    if (handlers) handlers.delete(id);
  }
  Object.defineProperty(window, '__QUORVANTA__', {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten }),
    writable: false, configurable: false, enumerable: false,
  });
)JS";

// Closes the function opened by the head; any appended scripts sit before it.
constexpr std::string_view kCoreEnd = "})();\n";

// Returns before defining the API when the page's message handler is missing. Each call captures
// held as its base and sends that seq. A reply starting with '{' is the envelope itself; otherwise
// it is patched. With held {seq 3, text "ABCDEF"}, the reply "4:3:2:XY" gives "ABXY" and held
// becomes seq 4. A reply against a base other than 0 or the one sent is an error, and an older seq
// never replaces a newer held text.
constexpr std::string_view kWindowTransport = R"JS(
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvanta;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  // The latest large reply, which the next calls name; a large reply comes
  // as "<seq>:<base>:<keep>:<rest>": the first keep units of reply base, then
  // rest (the whole envelope when base is 0).
  let held = { seq: 0, text: '' };
  const decode = function (reply, base) {
    if (typeof reply !== 'string') throw 'malformed reply';
    if (reply.charCodeAt(0) === 123) return reply;  // '{': the envelope itself
    const a = reply.indexOf(':');
    const b = reply.indexOf(':', a + 1);
    const c = reply.indexOf(':', b + 1);
    if (a < 1 || b < 0 || c < 0) throw 'malformed reply';
    const seq = Number(reply.slice(0, a));
    const from = Number(reply.slice(a + 1, b));
    const keep = Number(reply.slice(b + 1, c));
    if (from !== 0 && from !== base.seq) throw 'reply against a text the page does not hold';
    const text = from === 0 ? reply.slice(c + 1) : base.text.slice(0, keep) + reply.slice(c + 1);
    if (seq > held.seq) held = { seq: seq, text: text };
    return text;
  };
  const transport = function (cmd, argsText) {
    const base = held;
    return post('{"key":"' + KEY + '","cmd":' + stringify(cmd) + ',"base":' + base.seq + ',"args":' + argsText + '}')
      .then(function (reply) { return decode(reply, base); });
  };
  const subscribe = function () { return Promise.resolve(); };
  Object.defineProperty(window, '__QUORVANTA_EVENT__', {
    value: function (name, payloadText) { deliver(String(name), String(payloadText)); },
    writable: false, configurable: false, enumerable: false,
  });
)JS";

// nativeAlert and nativeConfirm are bound before the dialog script, appended later, replaces
// window.alert and window.confirm; otherwise dialog commands would call back into themselves.
// Other commands are POSTed with the token: a 200 body is the value, and a 400 body is the error
// JSON. A single EventSource, opened on the first listen, serves all events, with one listener per
// name.
constexpr std::string_view kDevhostTransport = R"JS(
  const token = new URLSearchParams(window.location.search).get('token') || '';
  const fetchFn = window.fetch.bind(window);
  const nativeAlert = window.alert.bind(window);
  const nativeConfirm = window.confirm.bind(window);
  const messageOf = function (argsText) {
    const a = parse(argsText);
    return a && a.message !== undefined && a.message !== null ? String(a.message) : '';
  };
  const transport = function (cmd, argsText) {
    // Message boxes are the browser's own here.
    if (cmd === 'plugin:dialog|message') {
      nativeAlert(messageOf(argsText));
      return '{"ok":true,"value":null}';
    }
    if (cmd === 'plugin:dialog|confirm' || cmd === 'plugin:dialog|ask') {
      return stringify({ ok: true, value: nativeConfirm(messageOf(argsText)) === true });
    }
    return fetchFn('/invoke/' + encodeURIComponent(cmd), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quorvanta-Token': token },
      body: argsText,
    }).then(function (res) {
      return res.text().then(function (body) {
        if (res.status === 200) return '{"ok":true,"value":' + body + '}';
        if (res.status === 400) return '{"ok":false,"error":' + body + '}';
        return stringify({ ok: false, error: 'devhost answered HTTP ' + res.status });
      });
    });
  };
  let source = null;
  let opened = null;
  const subscribed = new Set();
  const subscribe = function (name) {
    if (!source) {
      source = new EventSource('/events?token=' + encodeURIComponent(token));
      opened = new Promise(function (resolve) { source.addEventListener('open', function () { resolve(); }, { once: true }); });
    }
    if (!subscribed.has(name)) {
      subscribed.add(name);
      source.addEventListener(name, function (e) { deliver(name, e.data); });
    }
    return opened;
  };
)JS";

// confirm resolves to a boolean Promise instead of answering at once, and any failure counts as
// no. alert does not wait and swallows errors.
constexpr std::string_view kDialogScript = R"JS(
  (function () {
    const api = window.__QUORVANTA__;
    const text = function (m) { return m === undefined || m === null ? '' : String(m); };
    window.alert = function (message) {
      api.invoke('plugin:dialog|message', { message: text(message) }).catch(function () {});
    };
    window.confirm = function (message) {
      return api.invoke('plugin:dialog|confirm', { message: text(message) })
        .then(function (v) { return v === true; }, function () { return false; });
    };
  })();
)JS";

// Listens in the capture phase. It takes only unprevented primary clicks on target=_blank links
// whose href is a web, mail or telephone address, in any case, and sends them to the opener plugin
// instead of navigating.
constexpr std::string_view kOpenerScript = R"JS(
  (function () {
    const api = window.__QUORVANTA__;
    document.addEventListener('click', function (ev) {
      if (ev.defaultPrevented || ev.button !== 0) return;
      const el = ev.target && ev.target.closest ? ev.target.closest('a[href]') : null;
      if (!el || el.getAttribute('target') !== '_blank') return;
      const href = el.href;
      if (!/^(https?:\/\/|mailto:|tel:)/i.test(href)) return;
      ev.preventDefault();
      api.invoke('plugin:opener|open_url', { url: href }).catch(function () {});
    }, true);
  })();
)JS";

}  // namespace

std::string_view dialog_page_script() { return kDialogScript; }
std::string_view opener_page_script() { return kOpenerScript; }

// The key is spliced into a single-quoted literal, so anything but lowercase hex aborts.
std::string window_page_script(std::string_view key, const std::vector<Plugin>& plugins) {
  for (char c : key) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!hex) std::abort();  // the key is ours and hex only; anything else is a fault
  }
  std::string s;
  s += kCoreHead;
  s += "  const KEY = '";
  s += key;
  s += "';\n";
  s += kWindowTransport;
  s += kCoreTail;
  // Plugin scripts run after the tail, so __QUORVANTA__ exists for them. They run inside the
  // function, so they are skipped too when the message handler is missing.
  for (const Plugin& p : plugins) s += p.page_script;
  s += kCoreEnd;
  return s;
}

// Takes no key and no plugin list. The dialog script is always included, so alert and confirm
// reach the browser's own boxes through invoke.
std::string devhost_page_script() {
  std::string s;
  s += kCoreHead;
  s += kDevhostTransport;
  s += kCoreTail;
  s += kDialogScript;
  s += kCoreEnd;
  return s;
}

}  // namespace qv::shell
