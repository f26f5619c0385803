// The frame of the read-only document windows (manual, patch notes): the theme,
// the close button and Escape. The page asks for the settings snapshot itself,
// because the native side may send "ui:theme" before this script listens.
// The shell's calls come from window-shell.js.
(function () {
  'use strict';

  const { invoke, listen, closeSelf } = window.pageShell;

  function applyTheme(light) {
    document.body.classList.toggle('theme-light', !!light);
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
