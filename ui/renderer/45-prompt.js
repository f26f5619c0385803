// ------------------------------------------------------------------------
// The prompt modal: one text or password prompt at a time over the panel,
// answering a promise with the text or null when cancelled. `askText` is
// the text prompt; the password prompt builds on `openPrompt` as well.
// ------------------------------------------------------------------------

const PROMPT_FOCUS_DELAY_MS = 30;

let modalActive = false;  // the page sends no pass-through reports meanwhile
let modalOpen = false;    // the window's blur does not close the panel meanwhile
let modalCancel = null;   // cancels the shown prompt

// Opens the modal. options: `text` (a text field instead of a password
// field), `placeholder`, `showOk`, `trim` (answer the input trimmed) and
// `onInput(value, answer)`, called on every input with a way to answer.
function openPrompt(message, options) {
  const opts = options || {};
  if (modalCancel) modalCancel();

  const modal = document.getElementById('modal');
  const msg = document.getElementById('modal-msg');
  const input = document.getElementById('modal-input');
  const ok = document.getElementById('modal-ok');
  const close = document.getElementById('modal-close');
  const body = document.body;

  return new Promise((resolve) => {
    let settled = false;
    let addedPanelOpen = false;

    const finish = (value) => {
      if (settled) return;
      settled = true;
      modal.classList.remove('show');
      modalActive = false;
      modalOpen = false;
      modalCancel = null;
      if (addedPanelOpen && !panelIsOpen()) body.classList.remove('panel-open');
      input.removeEventListener('keydown', onKey);
      input.removeEventListener('input', onInput);
      ok.removeEventListener('click', onOk);
      close.removeEventListener('click', onClose);
      modal.removeEventListener('mousedown', onBackdrop);
      window.removeEventListener('blur', onBlur);
      ok.hidden = true;
      input.type = 'password';
      input.placeholder = '';
      resolve(value);
    };
    const answer = () => finish(opts.trim ? input.value.trim() : input.value);

    const onKey = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();  // Escape here cancels only the prompt
        finish(null);
      } else if (e.key === 'Enter' && !isCompositionKey(e)) {
        e.preventDefault();
        e.stopPropagation();
        answer();
      }
    };
    const onInput = () => {
      if (typeof opts.onInput === 'function') opts.onInput(input.value, finish);
    };
    const onOk = () => answer();
    const onClose = () => finish(null);
    const onBackdrop = (e) => {
      if (e.target !== modal) return;
      const x = e.clientX;
      const y = e.clientY;
      finish(null);
      // A press meant for a tab is not swallowed by the backdrop.
      const tab = document.elementsFromPoint(x, y)
        .find((el) => el.classList && el.classList.contains('tab') && el.parentElement &&
          el.parentElement.id === 'tabs');
      if (tab && tab.dataset.id) toggleMemo(tab.dataset.id);
    };
    const onBlur = () => finish(null);

    msg.textContent = message === undefined || message === null ? '' : String(message);
    input.value = '';
    input.type = opts.text ? 'text' : 'password';
    input.placeholder = opts.placeholder ? String(opts.placeholder) : '';
    ok.hidden = !opts.showOk;

    modalActive = true;
    modalOpen = true;
    modalCancel = () => finish(null);
    sendIgnore(false);
    if (!body.classList.contains('panel-open')) {
      // The panel observer reports the panel as open, so the whole window
      // takes clicks even when only the rail showed.
      body.classList.add('panel-open');
      addedPanelOpen = true;
    }
    modal.classList.add('show');

    input.addEventListener('keydown', onKey);
    input.addEventListener('input', onInput);
    ok.addEventListener('click', onOk);
    close.addEventListener('click', onClose);
    modal.addEventListener('mousedown', onBackdrop);
    window.addEventListener('blur', onBlur);
    setTimeout(() => {
      if (!settled) input.focus();
    }, PROMPT_FOCUS_DELAY_MS);
  });
}

function askText(message, placeholder) {
  return openPrompt(message, { text: true, placeholder, showOk: true, trim: true });
}

// ---- hooks this part fills ----------------------------------------------------

hooks.promptActive = () => modalActive;
