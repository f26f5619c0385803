// The floating note's page: one memo in a small window of its own. It never
// writes files: every change goes to the native side with postit_edit, which
// hands it to the main page; the main page saves. Window moves are reported
// by the native side itself.
(function () {
  'use strict';

  const TEXT_SAVE_MS = 400;
  const SIZE_SAVE_MS = 400;
  const OPACITY_SAVE_MS = 300;
  const DEFAULT_COLOR = '#fae5a0';

  const titleEl = document.getElementById('title');
  const bodyEl = document.getElementById('note-body');
  const slider = document.getElementById('opacity');
  const closeBtn = document.getElementById('close');

  let memo = null;
  // What is waiting to be sent, each with its timer.
  const pending = { text: null, size: null, opacity: null };
  let leaving = false;

  // Answers when the native side has taken the edit.
  function send(data) {
    try {
      return Promise.resolve(memoAPI.postitEdit(data)).catch(() => {});
    } catch (e) {
      return Promise.resolve();  // without the shell nothing can be sent
    }
  }

  function textData() {
    return { id: memo.id, title: titleEl.value, html: bodyEl.innerHTML };
  }
  function sizeData() {
    return { id: memo.id, width: Math.round(window.innerWidth), height: Math.round(window.innerHeight) };
  }
  function opacityData() {
    return { id: memo.id, opacity: Number(slider.value) / 100 };
  }

  // Restarts one debounce: `make` builds what is sent when it fires.
  function debounce(kind, ms, make) {
    if (!memo) return;
    if (pending[kind]) clearTimeout(pending[kind].timer);
    const entry = { make, timer: setTimeout(() => {
      pending[kind] = null;
      send(make());
    }, ms) };
    pending[kind] = entry;
  }

  function scheduleSave() { debounce('text', TEXT_SAVE_MS, textData); }

  // Sends the text at once, and a size or opacity change still waiting: a
  // note that closes right after a resize or a slider move keeps them.
  function flush() {
    if (!memo) return Promise.resolve();
    const sent = [];
    for (const kind of ['size', 'opacity']) {
      const entry = pending[kind];
      if (!entry) continue;
      clearTimeout(entry.timer);
      pending[kind] = null;
      sent.push(send(entry.make()));
    }
    if (pending.text) clearTimeout(pending.text.timer);
    pending.text = null;
    sent.push(send(textData()));
    return Promise.all(sent);
  }

  function isDark(hex) {
    const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(hex || ''));
    if (!m) return false;
    const [r, g, b] = [m[1], m[2], m[3]].map((h) => parseInt(h, 16));
    return 0.299 * r + 0.587 * g + 0.114 * b < 145;
  }

  function applyOpacity(v) {
    document.documentElement.style.opacity = String(v);
    slider.value = String(Math.round(v * 100));
  }

  async function init() {
    try {
      memo = await memoAPI.postitGetData();
    } catch (e) {
      memo = null;
    }
    if (!memo || typeof memo !== 'object') {
      memo = null;
      return;
    }
    document.body.style.background = memo.color || DEFAULT_COLOR;
    document.body.classList.toggle('dark', isDark(memo.color));
    titleEl.value = typeof memo.title === 'string' ? memo.title : '';
    // Stored memo HTML never restyles or scripts the note.
    bodyEl.innerHTML = typeof memo.html === 'string' ? cleanMemoHtml(memo.html) : '';
    applyOpacity(typeof memo.opacity === 'number' ? memo.opacity : 1);
  }

  // The panel's own editor on the body: lines, lists, checklists, links and
  // paste behave as they do in the panel.
  const editor = createRichEditor(bodyEl, {
    changed: scheduleSave,
    insertImage: insertPicture,
  });
  // Pictures are selected, resized by their corners and moved as in the panel.
  setupImageEditing(bodyEl, scheduleSave, editor.liToLineIfEmpty);

  function insertPicture(url) {
    bodyEl.focus();
    document.execCommand('insertImage', false, url);
    const img = Array.from(bodyEl.querySelectorAll('img')).find((el) => el.getAttribute('src') === url);
    if (img) capImageInitialSize(img);
    scheduleSave();
  }

  titleEl.addEventListener('input', scheduleSave);
  titleEl.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || isCompositionKey(e)) return;
    e.preventDefault();
    bodyEl.focus();
  });

  window.addEventListener('resize', () => debounce('size', SIZE_SAVE_MS, sizeData));

  slider.addEventListener('input', () => {
    document.documentElement.style.opacity = String(Number(slider.value) / 100);
    debounce('opacity', OPACITY_SAVE_MS, opacityData);
  });

  closeBtn.addEventListener('click', () => {
    leaving = true;
    flush();
    memoAPI.closeSelf();
  });
  // Closed from elsewhere (the main page, the program's end): the same hand-over.
  const onLeave = () => {
    if (leaving) return;
    leaving = true;
    flush();
  };
  window.addEventListener('beforeunload', onLeave);
  window.addEventListener('pagehide', onLeave);
  // The program ends: the text is in before the main page saves.
  memoAPI.onFlush(() => {
    flush().finally(() => { Promise.resolve(memoAPI.flushed()).catch(() => {}); });
  });

  init();
})();
