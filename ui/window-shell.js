// What every page of a window of its own needs of the shell: commands,
// events and closing its window. Without the shell every command answers
// null and listening does nothing.
(function () {
  'use strict';

  const shell = window.__PELBO__;

  function invoke(cmd, args) {
    if (!shell || typeof shell.invoke !== 'function') return Promise.resolve(null);
    try {
      return Promise.resolve(shell.invoke(cmd, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function listen(name, fn) {
    if (!shell || typeof shell.listen !== 'function') return;
    shell.listen(name, (event) => fn(event ? event.payload : null));
  }

  function closeSelf() {
    try {
      const win = shell && shell.currentWindow;
      if (win && typeof win.close === 'function') {
        win.close();
        return;
      }
    } catch (e) { /* the page's own close below */ }
    try { window.close(); } catch (e) { /* nothing else can close it */ }
  }

  window.pageShell = Object.freeze({ invoke, listen, closeSelf });
})();
