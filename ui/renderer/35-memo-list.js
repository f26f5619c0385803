// ------------------------------------------------------------------------
// The memo list on the rail: tabs and their titles, order, the panel head
// (colour, colour favourites, bookmark, pin, pop-out), per-memo opacity,
// duplicates, the silent removal of empty memos and opening a memo.
// ------------------------------------------------------------------------

const PALETTE = ['#fae5a0', '#cbe0f7', '#f8d8d0'];
const OLD_PALETTE_6 = ['#fae5a0', '#cbe0f7', '#cfebd3', '#f8d8d0', '#e0d6f5', '#cdeae6'];
const MAX_FAVORITES = 8;
const TITLE_CLIP = 8;
const HEX6 = /^#[0-9a-f]{6}$/i;

let favorites = PALETTE.slice();
let globalOpacity = 1;
let poppedIds = new Set();

// ---- colours and titles ----------------------------------------------------

function isDarkColor(color) {
  if (typeof color !== 'string' || !HEX6.test(color)) return false;
  const r = parseInt(color.slice(1, 3), 16);
  const g = parseInt(color.slice(3, 5), 16);
  const b = parseInt(color.slice(5, 7), 16);
  return 0.299 * r + 0.587 * g + 0.114 * b < 145;
}

function clipTitle(text) {
  return text.length > TITLE_CLIP ? text.slice(0, TITLE_CLIP) + '…' : text;
}

// Bodies are parsed for a title only when their HTML changed since the last
// time, so typing in one memo does not re-read every untitled memo; and a
// long body only from its start while that settles the title, so typing in
// a huge memo does not parse all of it at every key.
const bodyTitleCache = new WeakMap();
const TITLE_SCAN_CHARS = 8192;
// Room at the end of a cut body for a tag or an entity the cut broke.
const TITLE_SCAN_SLACK = 64;

// The title in the text's pieces, or null when a cut text does not settle it.
function titleInPieces(text, cut) {
  const pieces = text.split('\n');
  for (let i = 0; i < pieces.length; i += 1) {
    const piece = pieces[i].trim();
    if (piece === '') continue;
    if (cut && i === pieces.length - 1 && piece.length <= TITLE_CLIP + TITLE_SCAN_SLACK) return null;
    return clipTitle(piece);
  }
  return cut ? null : '';
}

function bodyTitle(memo) {
  const html = typeof memo.html === 'string' ? memo.html : '';
  const cached = bodyTitleCache.get(memo);
  if (cached && cached.html === html) return cached.title;
  let title = null;
  if (html.length > TITLE_SCAN_CHARS) title = titleInPieces(plainText(html.slice(0, TITLE_SCAN_CHARS)), true);
  if (title === null) title = titleInPieces(plainText(html), false);
  bodyTitleCache.set(memo, { html, title });
  return title;
}

function titleOf(memo) {
  if (memoHidden(memo)) return '🔒';
  const title = String(memo.title || '').trim();
  if (title !== '') return clipTitle(title);
  return bodyTitle(memo) || '새 메모';
}

// ---- the tab strip -----------------------------------------------------------

function makeTabButton() {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'tab';
  const label = document.createElement('span');
  label.className = 'tab-label';
  button.appendChild(label);
  button.addEventListener('mousedown', (e) => {
    // The tab drag, where there is one, decides between a click and a drag.
    if (hooks.startDrag) hooks.startDrag(e, button.dataset.id);
  });
  button.addEventListener('click', () => {
    if (!hooks.startDrag) toggleMemo(button.dataset.id);
  });
  button.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    const memo = memos.find((m) => m.id === button.dataset.id);
    if (memo) hooks.openCardMenu(button, memo, 'memo');
  });
  return button;
}

let tabsDrawnVertical = null;

function renderTabs() {
  const strip = document.getElementById('tabs');
  if (!strip) return;
  const real = memos.filter((m) => !m.draft);
  while (strip.children.length > real.length) strip.lastElementChild.remove();
  while (strip.children.length < real.length) strip.appendChild(makeTabButton());

  const vertical = isVertical();
  tabsDrawnVertical = vertical;
  const buttons = strip.children;
  real.forEach((memo, i) => {
    const button = buttons[i];
    if (button._id !== memo.id) {
      button._id = memo.id;
      button.dataset.id = memo.id;
    }
    let shown = titleOf(memo);
    if (vertical && shown.endsWith('…')) shown = shown.slice(0, -1) + '⋮';
    if (button._shownTitle !== shown) {
      button._shownTitle = shown;
      button.firstChild.textContent = shown;
      button.dataset.tip = shown;
    }
    const color = typeof memo.color === 'string' ? memo.color : '';
    if (button._color !== color) {
      button._color = color;
      button.style.backgroundColor = color;
      button.classList.toggle('dark-note', isDarkColor(color));
    }
    // Class changes only where a state changed: typing redraws every tab.
    const popped = poppedIds.has(memo.id);
    const active = memo.id === openId || popped;
    const state = (active ? 'a' : '') + (popped ? 'p' : '') + (memo.pinned ? 'n' : '') + (memo.bookmarked ? 'b' : '');
    if (button._state !== state) {
      button._state = state;
      button.classList.toggle('active', active);
      button.classList.toggle('popped', popped);
      button.classList.toggle('pinned', !!memo.pinned);
      button.classList.toggle('bookmarked', !!memo.bookmarked);
    }
  });

  const add = document.getElementById('add-btn');
  const draft = memos[draftIndex()];
  if (add) add.classList.toggle('active', !!draft && draft.id === openId);
  reportSpan();
  updateScrollFade();
}

// A vertical rail shows a clipped title with "⋮": redraw when the side flips.
new MutationObserver(() => {
  if (tabsDrawnVertical !== null && tabsDrawnVertical !== isVertical()) renderTabs();
}).observe(document.body, { attributes: true, attributeFilter: ['class'] });

function memoRank(memo) {
  if (memo.draft) return 2;
  return memo.bookmarked ? 0 : 1;
}

function resortMemos() {
  // Array sort is stable: the order inside each group stays.
  memos.sort((a, b) => memoRank(a) - memoRank(b));
}

// ---- the panel head -------------------------------------------------------------

const LOCKED_HINT_HTML = '<div class="locked-hint">🔒 잠긴 메모<br>탭을 다시 누르면 비밀번호를 물어봅니다</div>';

// HTML that reached the record since loading (a floating note's edit) is
// cleaned before the editor shows it; the record keeps the clean form.
function showMemoHtml(editor, memo, html) {
  const clean = cleanMemoHtml(html);
  if (clean !== html) memo.html = clean;
  editor.innerHTML = clean;
  hooks.editorContentReplaced();
}

function renderPanel() {
  const memo = openMemoRecord();
  if (!memo) return;
  const panel = document.getElementById('panel');
  const title = document.getElementById('title');
  const editor = document.getElementById('editor');
  const custom = document.getElementById('custom-color');

  panel.style.backgroundColor = typeof memo.color === 'string' ? memo.color : '';
  panel.classList.toggle('dark-note', isDarkColor(memo.color));
  applyEffectiveOpacity();
  custom.value = typeof memo.color === 'string' && HEX6.test(memo.color) ? memo.color : '#ffffff';

  if (memoHidden(memo)) {
    title.readOnly = true;
    title.value = '';
    title.placeholder = '';
    editor.contentEditable = 'false';
    if (!editor.classList.contains('locked-placeholder')) {
      editor.classList.add('locked-placeholder');
      editor.innerHTML = LOCKED_HINT_HTML;
      hooks.editorContentReplaced();
    }
    hooks.closeFind(false);
  } else {
    title.readOnly = false;
    title.placeholder = '제목';
    const text = String(memo.title || '');
    if (title.value !== text) title.value = text;
    const html = typeof memo.html === 'string' ? memo.html : '';
    if (editor.classList.contains('locked-placeholder')) {
      editor.classList.remove('locked-placeholder');
      showMemoHtml(editor, memo, html);
    } else if (editor.innerHTML !== html) {
      showMemoHtml(editor, memo, html);
    }
    editor.contentEditable = 'true';
  }

  const on = (id, state) => {
    const el = document.getElementById(id);
    if (el) el.classList.toggle('on', !!state);
  };
  on('btn-pin', memo.pinned);
  on('btn-bookmark', memo.bookmarked);
  on('btn-lock', memo.locked);
  on('btn-remind', memo.remindAt !== undefined && memo.remindAt !== null);
  hooks.updateRemindTip(memo);

  const swatches = document.getElementById('colors');
  swatches.textContent = '';
  for (const color of favorites) {
    const sw = document.createElement('button');
    sw.type = 'button';
    sw.className = 'swatch' + (color === memo.color ? ' on' : '');
    sw.dataset.tip = color;
    sw.style.backgroundColor = color;
    sw.addEventListener('click', () => setNoteColor(color));
    swatches.appendChild(sw);
  }
  on('btn-fav', favorites.includes(memo.color));
}

// ---- colours and favourites ---------------------------------------------------

function setNoteColor(color) {
  const memo = openMemoRecord();
  if (!memo) return;
  memo.color = color;
  renderPanel();
  renderTabs();
  scheduleSave();
}

function saveFavorites() {
  memoQuiet(memoAPI.storeWrite('favorites', favorites.slice()));
}

function addPickedToFavorites(color) {
  if (typeof color !== 'string' || !HEX6.test(color)) return;
  if (favorites.includes(color)) return;
  if (favorites.length >= MAX_FAVORITES) {
    showUndo("'자주 쓰는 색'이 가득 찼습니다 (8개). 버튼을 눌러 뺀 뒤 다시 골라주세요", null);
    return;
  }
  favorites.push(color);
  saveFavorites();
  renderPanel();
}

function toggleFavorite() {
  const memo = openMemoRecord();
  if (!memo) return;
  const color = memo.color;
  // Only a real colour can become a swatch (and a new memo's colour).
  if (typeof color !== 'string' || !HEX6.test(color)) return;
  const at = favorites.indexOf(color);
  if (at >= 0) {
    if (favorites.length <= 1) {
      showUndo("'자주 쓰는 색'은 최소 하나는 남겨야 합니다", null);
      return;
    }
    favorites.splice(at, 1);
  } else {
    if (favorites.length >= MAX_FAVORITES) {
      showUndo("'자주 쓰는 색'이 가득 찼습니다 (8개).\n뺄 색을 고른 뒤 버튼을 눌러주세요", null);
      return;
    }
    favorites.push(color);
  }
  saveFavorites();
  renderPanel();
}

// The stored favourites as read at start.
function loadFavorites(stored) {
  if (Array.isArray(stored) && stored.length === OLD_PALETTE_6.length &&
      stored.every((c, i) => c === OLD_PALETTE_6[i])) {
    favorites = PALETTE.slice();  // the former default, kept until the next change
    return;
  }
  // Only colour texts can paint a swatch; anything else in a damaged store goes.
  const list = Array.isArray(stored) ? stored.filter((c) => typeof c === 'string' && c !== '') : [];
  favorites = list.length > 0 ? list : PALETTE.slice();
}

// The colour chooser previews every colour it shows, and the web view
// reports each one as a change, a cancelled chooser included (it goes back
// to the first colour). Only the colour the chooser closed on counts as
// picked; the input loses the focus when the chooser closes, and the
// chooser's last answer may reach the page just after that.
const PICK_SETTLE_MS = 200;
let colorChooserOpen = false;
let colorAtOpen = null;
let pickedColor = null;
let pickSettleTimer = null;

function commitPickedColor() {
  const color = pickedColor;
  pickedColor = null;
  if (color !== null && color !== colorAtOpen) addPickedToFavorites(color);
}

// ---- opacity --------------------------------------------------------------------

function memoOpacity(memo) {
  return memo && typeof memo.opacity === 'number' ? memo.opacity : globalOpacity;
}

function applyEffectiveOpacity() {
  const memo = openMemoRecord();
  const v = memo ? memoOpacity(memo) : globalOpacity;
  memoAPI.applyOpacity(v);
  if (memo) {
    const slider = document.getElementById('opacity-range');
    if (slider) slider.value = String(Math.round(v * 100));
  }
}

function setMemoOpacity(v) {
  const memo = openMemoRecord();
  if (!memo) return;
  memo.opacity = v;
  memoAPI.applyOpacity(v);
  scheduleSave();
}

// An opacity below 1 stored as the global default by an older version moves
// into the memos once; the default becomes opaque.
function moveOldDefaultOpacity(v) {
  if (typeof v !== 'number' || !(v < 1)) return;
  for (const m of memos) if (!m.draft && typeof m.opacity !== 'number') m.opacity = v;
  for (const m of archived) if (typeof m.opacity !== 'number') m.opacity = v;
  scheduleSave();
  globalOpacity = 1;
  memoQuiet(memoAPI.resetDefaultOpacity());
  applyEffectiveOpacity();
}

// ---- new, duplicate and empty memos ------------------------------------------

function duplicateMemo(id) {
  const at = memos.findIndex((m) => m.id === id && !m.draft);
  if (at < 0) return;
  const src = memos[at];
  const copy = { id: uid(), title: src.title, html: src.html, color: src.color, createdAt: Date.now() };
  // A copy of a locked memo stays behind the lock, or duplicating would
  // show a hidden memo without the password.
  if (src.locked) copy.locked = true;
  memos.splice(at + 1, 0, copy);
  renderTabs();
  saveNow();
  showUndo('메모를 복제했습니다', null);
}

function deleteIfEmpty(memo) {
  if (!memo || memo.draft || memo.locked || hasContent(memo)) return;
  if (poppedIds.has(memo.id)) memoQuiet(memoAPI.postitCloseId(memo.id));
  const at = memos.indexOf(memo);
  if (at >= 0) memos.splice(at, 1);
}

// ---- opening ----------------------------------------------------------------------

// The size a floating note opens with (logical pixels): the remembered one,
// else by the length of the text; and the remembered place (physical).
function pickPostitSize(memo) {
  let out;
  if (memo.postitW && memo.postitH) {
    out = { width: memo.postitW, height: memo.postitH };
  } else {
    const n = plainText(memo.html || '').trim().length;
    if (n > 900) out = { width: 460, height: 520 };
    else if (n > 400) out = { width: 380, height: 420 };
    else if (n > 120) out = { width: 320, height: 320 };
    else out = { width: 260, height: 240 };
  }
  if (memo.postitX !== null && memo.postitX !== undefined && memo.postitY !== null && memo.postitY !== undefined) {
    out.x = memo.postitX;
    out.y = memo.postitY;
  }
  return out;
}

// What a floating note is opened with; the opacity is the effective one,
// since the note does not know the global default.
function postitFields(memo) {
  return Object.assign({
    id: memo.id,
    title: memo.title || '',
    html: memo.html || '',
    color: memo.color,
    opacity: memoOpacity(memo),
  }, pickPostitSize(memo));
}

// A floating note's edit or its window's move, applied to the memo (a tab
// memo or an archived one) and saved with the debounced save: a dragged note
// sends a stream of moves.
const POSTIT_FIELDS = { title: 'title', html: 'html', width: 'postitW', height: 'postitH', x: 'postitX',
  y: 'postitY', opacity: 'opacity' };

function applyPostitEdit(data) {
  if (!data || typeof data !== 'object') return;
  const memo = memos.find((m) => m.id === data.id && !m.draft) || archived.find((m) => m.id === data.id);
  if (!memo) return;
  for (const [key, field] of Object.entries(POSTIT_FIELDS)) {
    if (data[key] !== undefined) memo[field] = data[key];
  }
  if (data.title !== undefined) renderTabs();
  scheduleSave();
}

function toggleMemo(id) {
  const memo = memos.find((m) => m.id === id);
  if (!memo) return;
  if (openId === id && !memoHidden(memo)) closePanel();
  else openMemo(id);
}

function openMemo(id) {
  const memo = memos.find((m) => m.id === id);
  if (!memo) return;
  if (poppedIds.has(id)) {
    memoQuiet(memoAPI.postitOpen(postitFields(memo)));
    return;
  }
  if (memoHidden(memo) && hooks.unlockMemo) {
    hooks.unlockMemo(id);
    return;
  }
  openPanel(id);
}

// ---- panel head buttons ---------------------------------------------------------

(function wireMemoList() {
  const byId = (id) => document.getElementById(id);

  byId('add-btn').addEventListener('click', () => {
    const draft = memos[draftIndex()];
    if (draft) toggleMemo(draft.id);
  });

  const custom = byId('custom-color');
  const chooserStarts = () => {
    if (colorChooserOpen) return;
    colorChooserOpen = true;
    colorAtOpen = custom.value;
    pickedColor = null;
  };
  custom.addEventListener('mousedown', () => {
    popupOpen();
    chooserStarts();
  });
  custom.addEventListener('click', chooserStarts);
  custom.addEventListener('input', () => setNoteColor(custom.value));
  custom.addEventListener('change', () => {
    pickedColor = custom.value;
    if (!colorChooserOpen && pickSettleTimer === null) commitPickedColor();
  });
  custom.addEventListener('blur', () => {
    // The window going inactive while the chooser shows blurs the input
    // too, but the input stays the focused element then.
    setTimeout(() => {
      if (!colorChooserOpen || document.activeElement === custom) return;
      colorChooserOpen = false;
      pickSettleTimer = setTimeout(() => {
        pickSettleTimer = null;
        commitPickedColor();
      }, PICK_SETTLE_MS);
    }, 0);
  });

  byId('btn-fav').addEventListener('click', toggleFavorite);

  byId('btn-bookmark').addEventListener('click', () => {
    const memo = openMemoRecord();
    if (!memo) return;
    memo.bookmarked = !memo.bookmarked;
    resortMemos();
    renderPanel();
    renderTabs();
    saveNow();
    hooks.focusEditor();
  });

  byId('btn-pin').addEventListener('click', () => {
    const memo = openMemoRecord();
    if (!memo) return;
    memo.pinned = !memo.pinned;
    renderPanel();
    renderTabs();
    saveNow();
    hooks.focusEditor();
  });

  byId('btn-popout').addEventListener('click', () => {
    const memo = openMemoRecord();
    if (!memo || memo.draft) return;
    if (memo.locked) {
      showUndo('잠긴 메모는 따로 띄울 수 없어요', null);
      return;
    }
    memoQuiet(memoAPI.postitOpen(postitFields(memo)));
    closePanel();
  });

  const slider = byId('opacity-range');
  slider.addEventListener('input', () => setMemoOpacity(Number(slider.value) / 100));

  memoAPI.onPostitList((ids) => {
    poppedIds = new Set(Array.isArray(ids) ? ids : []);
    renderTabs();
  });
  memoAPI.onPostitEdited(applyPostitEdit);

  memoAPI.onOpacity((v) => {
    if (typeof v !== 'number' || !Number.isFinite(v)) return;
    globalOpacity = v;
    applyEffectiveOpacity();
  });
})();

// ---- hooks this part fills ----------------------------------------------------

hooks.renderPanel = renderPanel;
hooks.renderTabs = renderTabs;
hooks.applyOpacity = applyEffectiveOpacity;
hooks.sortMemos = resortMemos;
// New memos take the colour favourites in turn.
hooks.newMemoColor = (count) => {
  const list = favorites.length ? favorites : PALETTE;
  return list[count % list.length];
};
// A memo that is left is no longer pinned and goes if it stayed empty.
hooks.leaveMemo = (id) => {
  const memo = memos.find((m) => m && m.id === id);
  if (!memo) return;
  memo.pinned = false;
  deleteIfEmpty(memo);
};
