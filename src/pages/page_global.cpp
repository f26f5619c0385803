/*
 * Builds the script that defines window.__PELBO__ in each page: invoke, listen, convertFileSrc,
 * currentWindow and a hidden emit that the native side calls to deliver events. page_global_script
 * copies kScript and fills three placeholders with JSON texts: the window label, the byte-argument
 * keys of each command taken from the command table, and the address for bytes sent ahead. On the
 * page, invoke pulls those keys out of the arguments. It sends a Uint8Array of 65536 bytes or more
 * by POST first and falls back to base64 when no token comes back. The script returns at once if
 * the global already exists, and it defines the global frozen and non-configurable.
 */
#include "pages/page_global.h"

#include <nlohmann/json.hpp>

#include "core/router.h"
#include "pages/pages.h"

namespace pelbo {
namespace {

// Events arrive through __PELBO__.emit, called by the native side with the
// name and the payload as arguments (never pasted into script text).
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.__PELBO__) return;
  const handlers = (window.webkit && window.webkit.messageHandlers) || {};
  const commands = handlers.pelbo;
  const windowCalls = handlers.pelboWindow;
  const listeners = new Map();
  const byteArguments = __BYTE_ARGUMENTS__;
  const call = (target, message) => target
    ? target.postMessage(message)
    : Promise.reject(new Error('shell unavailable'));
  const base64 = (u8) => {
    if (typeof u8.toBase64 === 'function') return u8.toBase64();
    const parts = [];
    for (let i = 0; i < u8.length; i += 32768) parts.push(String.fromCharCode.apply(null, u8.subarray(i, i + 32768)));
    return btoa(parts.join(''));
  };
  // A large Uint8Array goes ahead of its command as a request body, the
  // cheapest way across; the message then names it by the token answered.
  // Should the upload fail, the bytes go inside the message after all.
  const SEND_AHEAD_FROM = 65536;
  const sendAhead = (u8) => fetch(__SENT_BYTES_URL__, { method: 'POST', body: u8, cache: 'no-store' })
    .then((r) => (r.ok ? r.text() : null), () => null);
  const encodePath = (path) => String(path).split('/').map(encodeURIComponent).join('/');
  const shell = {
    // The arguments cross as one JSON text, far quicker for the page than
    // an object of many values. The byte arguments of the commands that take
    // them go beside it: an array as its own text, a Uint8Array as base64
    // (WebKit would hand it over as an object of numbered keys), or sent
    // ahead when it is large.
    invoke(cmd, args) {
      const name = String(cmd);
      const rest = args === undefined ? {} : Object.assign({}, args);
      const bytes = {};
      const bytes64 = {};
      const bytesSent = {};
      const ahead = [];
      for (const key of (Object.prototype.hasOwnProperty.call(byteArguments, name) ? byteArguments[name] : [])) {
        const value = rest[key];
        if (value instanceof Uint8Array) {
          if (value.length >= SEND_AHEAD_FROM) ahead.push([key, value]);
          else bytes64[key] = base64(value);
        } else if (Array.isArray(value)) bytes[key] = JSON.stringify(value);
        else continue;
        delete rest[key];
      }
      let text;
      try { text = JSON.stringify(rest); } catch (e) { return Promise.reject(e); }
      const message = { cmd: name, args: text, bytes, bytes64, bytesSent };
      if (!ahead.length) return call(commands, message);
      return Promise.all(ahead.map(([key, value]) => sendAhead(value).then((token) => {
        if (token) bytesSent[key] = token;
        else bytes64[key] = base64(value);
      }))).then(() => call(commands, message));
    },
    listen(name, callback) {
      const key = String(name);
      const entry = { callback };
      if (!listeners.has(key)) listeners.set(key, new Set());
      listeners.get(key).add(entry);
      return Promise.resolve(() => { const set = listeners.get(key); if (set) set.delete(entry); });
    },
    convertFileSrc(path) {
      const p = String(path);
      return 'asset://localhost' + encodePath(p.startsWith('/') ? p : '/' + p);
    },
    currentWindow: Object.freeze({
      label: __LABEL__,
      close() { return call(windowCalls, { op: 'close' }); },
      startDragging() { return call(windowCalls, { op: 'startDragging' }); },
    }),
  };
  Object.defineProperty(shell, 'emit', {
    value(name, payloadText) {
      const set = listeners.get(name);
      if (!set) return;
      const payload = payloadText === undefined ? null : JSON.parse(payloadText);
      for (const entry of Array.from(set)) {
        try { entry.callback({ event: name, payload }); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  });
  // The drag region: a left press on an element marked data-drag-region
  // (the element itself, not its children) moves the window.
  document.addEventListener('mousedown', (e) => {
    const el = e.target;
    if (e.button !== 0 || !el || typeof el.hasAttribute !== 'function' || !el.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    shell.currentWindow.startDragging().catch(() => {});
  });
  Object.defineProperty(window, '__PELBO__', { value: Object.freeze(shell), writable: false, configurable: false });
})();
)JS";

// Command name -> the keys of its byte arguments, from the command table.
nlohmann::json byte_arguments() {
    // Only commands with at least one Bytes argument get a key. For every other command the page's
    // hasOwnProperty check finds nothing and uses an empty list. A command "x" with one Bytes
    // argument "data" gives {"x":["data"]}.
    nlohmann::json out = nlohmann::json::object();
    for (const CommandSpec& spec : command_table()) {
        for (const ArgSpec& arg : spec.args) {
            // Keys are kept in the table's argument order, and push_back turns the missing entry
            // into an array on its first use.
            if (arg.type == ArgType::Bytes) out[std::string(spec.name)].push_back(std::string(arg.key));
        }
    }
    return out;
}

// Replaces only the first occurrence of the placeholder. Each placeholder appears once in kScript,
// and the values are inserted exactly as given, so callers must pass ready JavaScript text.
void fill(std::string& script, std::string_view placeholder, const std::string& value) {
    script.replace(script.find(placeholder), placeholder.size(), value);
}

}  // namespace

std::string page_global_script(std::string_view label) {
    std::string script(kScript);
    // The label is dumped as a JSON string, so "main" arrives as "\"main\"", a quoted and escaped
    // literal. Quotes in a label cannot end the string early.
    fill(script, "__LABEL__", nlohmann::json(std::string(label)).dump());
    // The object is pasted in as a literal, so the page reads it without parsing. This happens on
    // every call, so it reflects whatever the command table holds at that time.
    fill(script, "__BYTE_ARGUMENTS__", byte_arguments().dump());
    // Origin and path are joined before quoting, giving one string literal that fetch receives as
    // its address.
    fill(script, "__SENT_BYTES_URL__", nlohmann::json(std::string(kPageOrigin) + std::string(kSentBytesPath)).dump());
    return script;
}

}  // namespace pelbo
