// The frame of the read-only document windows (manual, patch notes): the theme,
// the close button and Escape. The page asks for the settings snapshot itself,
// because the native side may send "ui:theme" before this script listens.
// Without the shell invoke answers null and listening does nothing.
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

  function applyTheme(light) {
    document.body.classList.toggle('theme-light', !!light);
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

  listen('ui:theme', applyTheme);

  // Answers the snapshot, or null when it could not be had.
  function readSnapshot() {
    return invoke('settings_snapshot').then((snap) => {
      if (snap && typeof snap === 'object') {
        if ('themeLight' in snap) applyTheme(snap.themeLight);
        return snap;
      }
      return null;
    }, () => null);
  }
  const snapshot = readSnapshot();
  // A change in the settings window: follow the theme it may have changed.
  listen('settings:changed', () => { readSnapshot(); });

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      closeSelf();
    }
  });
  const close = document.getElementById('doc-close');
  if (close) close.addEventListener('click', closeSelf);

  window.docWindow = Object.freeze({ invoke, snapshot, applyTheme, closeSelf });
})();
