#include "pages/page_global.h"

#include <nlohmann/json.hpp>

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
  const call = (target, message) => target
    ? target.postMessage(message)
    : Promise.reject(new Error('shell unavailable'));
  const encodePath = (path) => String(path).split('/').map(encodeURIComponent).join('/');
  const shell = {
    invoke(cmd, args) {
      return call(commands, { cmd: String(cmd), args: args === undefined ? {} : args });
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

}  // namespace

std::string page_global_script(std::string_view label) {
    std::string script(kScript);
    const std::string placeholder = "__LABEL__";
    script.replace(script.find(placeholder), placeholder.size(), nlohmann::json(std::string(label)).dump());
    return script;
}

}  // namespace pelbo
