// ------------------------------------------------------------------------
// Toast: the page's one message box beside the tabs (text, optional action
// button, close button). It hides after 6 s unless persistent; a new toast
// replaces the shown one. The native side keeps the whole window clickable
// while it shows.
// ------------------------------------------------------------------------

const TOAST_HIDE_MS = 6000;

let undoAction = null;
let undoTimer = null;

// showUndo(text, action, label, opts): `action` left out means the undo of
// the latest delete or archive; null means no action button. opts.persist
// keeps the toast until it is closed; opts.center is accepted and ignored.
function showUndo(text, action, label, opts) {
  if (action === undefined) action = hooks.undoLast;
  const options = opts && typeof opts === 'object' ? opts : {};
  undoAction = typeof action === 'function' ? action : null;

  const toast = document.getElementById('toast');
  const textEl = document.getElementById('toast-text');
  const button = document.getElementById('toast-undo');
  if (textEl) textEl.textContent = text === undefined || text === null ? '' : String(text);
  if (button) {
    button.textContent = label === undefined || label === null ? '되돌리기' : String(label);
    button.hidden = undoAction === null;
  }
  if (toast) toast.classList.add('show');
  fireAndForget(memoAPI.setToastOpen(true));

  if (undoTimer !== null) clearTimeout(undoTimer);
  undoTimer = options.persist ? null : setTimeout(hideToast, TOAST_HIDE_MS);
}

function hideToast() {
  if (undoTimer !== null) {
    clearTimeout(undoTimer);
    undoTimer = null;
  }
  const toast = document.getElementById('toast');
  if (toast) toast.classList.remove('show');
  fireAndForget(memoAPI.setToastOpen(false));
  if (toastForcedOpen) {
    toastForcedOpen = false;
    // A memo, the search view or the calendar opened meanwhile keeps it.
    if (!panelIsOpen()) document.body.classList.remove('panel-open');
  }
}

(function wireToastButtons() {
  const button = document.getElementById('toast-undo');
  const close = document.getElementById('toast-close');
  if (button) {
    button.addEventListener('click', () => {
      const action = undoAction;
      try {
        if (typeof action === 'function') action();
      } finally {
        hideToast();
      }
    });
  }
  if (close) close.addEventListener('click', () => hideToast());
})();

// "ui:toast": a message of the native side, shown clickable even while only
// the rail shows.
let nativeToasts = 0;  // how many the native side has sent; a later own message yields to them
memoAPI.onToast((text) => {
  if (typeof text !== 'string' || text === '') return;
  nativeToasts += 1;
  forceOpenForToast();
  showUndo(text, null);
});
