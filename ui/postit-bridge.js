// memoAPI of a floating note. A note only exists inside the shell, so its
// commands have no plain-browser fallback: without the shell they throw.
(function () {
  'use strict';

  const shell = window.__PELBO__;

  const invoke = shell && typeof shell.invoke === 'function'
    ? shell.invoke.bind(shell)
    : function (cmd) { throw new Error('shell bridge unavailable: ' + cmd); };

  const toAsset = shell && typeof shell.convertFileSrc === 'function'
    ? shell.convertFileSrc.bind(shell)
    : function (path) { return path; };

  const listen = shell && typeof shell.listen === 'function'
    ? shell.listen.bind(shell)
    : function () { return Promise.resolve(function () {}); };

  window.memoAPI = {
    postitGetData: () => invoke('postit_get_data', {}),
    postitEdit: (data) => invoke('postit_edit', { data }),
    openUrl: (url) => invoke('open_url', { url }),
    // The program is about to end: hand over what is pending, then say so.
    onFlush: (fn) => listen('postit:flush', () => fn()),
    flushed: () => invoke('postit_flushed', {}),
    saveImage: (bytes, ext) => invoke('save_image', { bytes: bytes instanceof Uint8Array ? bytes : Array.from(bytes || []), ext }).then((path) =>
      (typeof path === 'string' && path !== '' ? toAsset(path) : '')),
    pasteImage: () => invoke('paste_image', {}).then((path) =>
      (typeof path === 'string' && path !== '' ? toAsset(path) : '')),
    closeSelf: () => {
      try {
        const win = shell && shell.currentWindow;
        if (win && typeof win.close === 'function') return win.close();
      } catch (e) { /* fall back to the browser's own close below */ }
      try { window.close(); } catch (e) { /* nothing else can close it */ }
      return undefined;
    },
  };
})();
