// ------------------------------------------------------------------------
// The memo array: records, migration of older records, loading (archive
// split, duplicate ids, the welcome memo, the draft slot) and the three
// ways of saving (debounced, at once, after the fold animation).
// ------------------------------------------------------------------------

// ---- state ------------------------------------------------------------------

let memos = [];        // the tab list in tab order; the last element is the draft
let archived = [];     // the archive, newest archived first, without `archived`
let saveTimer = null;  // the pending debounced save
// When the oldest edit not yet sent was made (Date.now()), or null: steady
// typing keeps restarting the quiet wait, so a save also comes this long
// after the first unsaved change.
let unsavedSince = null;

// Bumped by a reload: every save timer armed before it belongs to the old
// array and must not write it over the restored file.
let saveGeneration = 0;
// False until the memo file has been read: a save before that would write an
// empty array over the user's memos.
let memosLoaded = false;

const SAVE_DEBOUNCE_MS = 500;
const SAVE_MAX_WAIT_MS = 2000;
const SAVE_AFTER_ANIM_MS = 650;
const SAVE_AFTER_NO_ANIM_MS = 40;

const SOFTEN = new Map([
  ['#f4b942', '#fae5a0'],
  ['#4fa3f7', '#cbe0f7'],
  ['#61c454', '#cfebd3'],
  ['#f2705f', '#f8d8d0'],
  ['#b98cf0', '#e0d6f5'],
  ['#4dc9c0', '#cdeae6'],
  ['#f4c14e', '#fae5a0'],
  ['#7ab8f5', '#cbe0f7'],
  ['#7fd18a', '#cfebd3'],
  ['#f79b8c', '#f8d8d0'],
  ['#c4a5f0', '#e0d6f5'],
  ['#6fd3cb', '#cdeae6'],
]);

const WELCOME_TITLE = '펠보';
const WELCOME_HTML = [
  '<b>Pelbo에 오신 걸 환영합니다!</b><br>',
  '화면을 가리지 않고 <b>가장자리에 붙어</b> 늘 곁에 있는 메모예요.<br>',
  '<br>',
  '기능이 궁금하면 <b>PC 우측 하단의 트레이 아이콘 우클릭 → 기능 설명서</b>에서 언제든 찾아볼 수 있어요.<br>',
  '<br>',
  '<i>다 읽으셨다면 이 메모는 휴지통으로 끌어 지우셔도 됩니다.</i>',
  '<img src="assets/pelbo-logo.png" style="max-width:52%;display:block;margin:16px 0 0 auto;">',
].join('\n');

// ---- small shared helpers ------------------------------------------------

// Requests whose answer nobody waits for; a failure changes nothing.
function memoQuiet(request) {
  Promise.resolve(request).catch(() => {});
}

function openMemoRecord() {
  if (openId === null || openId === undefined) return null;
  return memos.find((m) => m.id === openId) || null;
}

// Whether the lock hides this memo now.
function memoHidden(memo) {
  return !!hooks.isHidden(memo);
}

function uid() {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 7);
}

// The text of memo HTML, parsed inert (pictures are not fetched).
function plainText(html) {
  if (!html) return '';
  const tpl = document.createElement('template');
  tpl.innerHTML = html;
  return tpl.content.textContent.trim();
}

function escapeHtml(s) {
  const d = document.createElement('div');
  d.textContent = s;
  return d.innerHTML;
}

function hasContent(memo) {
  const html = typeof memo.html === 'string' ? memo.html : '';
  return String(memo.title || '').trim() !== '' || plainText(html) !== '' || /<img\b/i.test(html);
}

function newMemo(title, body, color) {
  const memo = {
    id: uid(),
    title: title === undefined || title === null ? '' : title,
    html: body === undefined || body === null ? '' : body,
    color: color || hooks.newMemoColor(memos.length),
    createdAt: Date.now(),
  };
  return memo;
}

// ---- migration -------------------------------------------------------------

function isRecord(rec) {
  return !!rec && typeof rec === 'object' && !Array.isArray(rec);
}

// Upgraded copies of stored records. Entries that are not records are
// dropped; a record without a usable id gets one, so it can be shown.
function migrate(list) {
  const out = [];
  for (const rec of list) {
    if (!isRecord(rec)) continue;
    const m = { ...rec };
    if (typeof m.id === 'number' && Number.isFinite(m.id)) m.id = String(m.id);
    if (typeof m.id !== 'string' || m.id === '') m.id = uid();

    let text = typeof m.text === 'string' ? m.text : '';
    if (typeof m.title !== 'string') {
      const lines = text.split('\n');
      const first = lines.findIndex((line) => line.trim() !== '');
      if (first < 0) {
        m.title = '';
        text = '';
      } else {
        m.title = lines[first].trim();
        text = lines.slice(first + 1).join('\n').replace(/^\n+/, '');
      }
    }
    if (typeof m.html !== 'string') m.html = escapeHtml(text).replace(/\n/g, '<br>');
    delete m.text;
    if (typeof m.color === 'string' && SOFTEN.has(m.color)) m.color = SOFTEN.get(m.color);
    // The draft mark lives in memory only; a stored one would hide the memo.
    delete m.draft;
    out.push(m);
  }
  return out;
}

// ---- the draft slot ----------------------------------------------------------

function draftIndex() {
  return memos.findIndex((m) => m.draft);
}

function ensureDraft() {
  const last = memos[memos.length - 1];
  if (last && last.draft) return;
  const draft = newMemo();
  draft.draft = true;
  memos.push(draft);
}

// After every title or body edit of the open memo.
function touched(memo) {
  if (memo && memo.draft && hasContent(memo)) {
    delete memo.draft;
    ensureDraft();
  }
  hooks.renderTabs();
  scheduleSave();
}

// ---- loading ------------------------------------------------------------------

async function loadFromFile() {
  const token = uid();
  let saved = null;
  try {
    saved = await memoAPI.load(token);
  } catch (e) {
    saved = null;
  }
  const all = Array.isArray(saved) && saved.length > 0 ? migrate(saved) : null;
  // Where in the file each record came from.
  const origins = new Map();
  if (all) {
    let next = 0;
    saved.forEach((rec, i) => { if (isRecord(rec)) origins.set(all[next++], i); });
  }
  // Stored HTML that could restyle, cover or script the page is cleaned
  // before any editor shows it; the clean form is what the next save writes.
  if (all) for (const m of all) m.html = cleanMemoHtml(m.html);

  archived = [];
  memos = [];
  if (all) {
    for (const m of all) {
      if (m.archived) {
        const copy = { ...m };
        delete copy.archived;
        origins.set(copy, origins.get(m));
        archived.push(copy);
      } else {
        memos.push(m);
      }
    }
  } else {
    memos = [newMemo(WELCOME_TITLE, WELCOME_HTML, '#ffffff')];
  }

  const renamed = giveDuplicatesFreshIds();
  startMemoCopy(token, Array.isArray(saved) ? saved : [], origins);

  ensureDraft();
  hooks.sortMemos();
  lastSpan = -1;
  memosLoaded = true;
  hooks.renderTabs();
  hooks.scheduleReminders();
  // The file learns the new ids at once, so they stay the same next time.
  if (renamed) saveNow();
}

// Two stored memos with one id (tabs and archive alike): the first keeps it,
// every later one is kept under a fresh id. Answers whether any was renamed.
function giveDuplicatesFreshIds() {
  const seen = new Set();
  let renamed = false;
  for (const m of memos.concat(archived)) {
    if (seen.has(m.id)) {
      do m.id = uid(); while (seen.has(m.id));
      renamed = true;
    }
    seen.add(m.id);
  }
  return renamed;
}

// ---- saving --------------------------------------------------------------------

// The array to save: the tab memos in tab order, then the archive.
function allMemos() {
  const out = [];
  for (const m of memos) if (!m.draft) out.push(m);
  for (const m of archived) out.push({ ...m, archived: true });
  return out;
}

function setSaveStatus(text) {
  const el = document.getElementById('status');
  if (el) el.textContent = text;
}

function cancelPendingSave() {
  if (saveTimer !== null) {
    clearTimeout(saveTimer);
    saveTimer = null;
  }
  unsavedSince = null;
}

// Saves after 500 ms without a further change, and at the latest 2 s after
// the first change that is not saved yet.
function scheduleSave() {
  const since = unsavedSince === null ? Date.now() : unsavedSince;
  cancelPendingSave();
  unsavedSince = since;
  setSaveStatus('입력 중…');
  const generation = saveGeneration;
  const wait = Math.max(0, Math.min(SAVE_DEBOUNCE_MS, since + SAVE_MAX_WAIT_MS - Date.now()));
  saveTimer = setTimeout(() => {
    saveTimer = null;
    if (generation === saveGeneration) saveNow();
  }, wait);
}

// Keeps the serialisation of a large array off the first frames of the fold.
// Neither cancels nor replaces the debounced save.
function saveAfterAnim() {
  const generation = saveGeneration;
  setTimeout(() => {
    if (generation === saveGeneration) saveNow();
  }, animOn ? SAVE_AFTER_ANIM_MS : SAVE_AFTER_NO_ANIM_MS);
}

// Saves the whole array (sending only what changed, see the memo copy); the
// promise settles with the answer (undefined when the request failed) and
// never rejects.
function saveNow() {
  cancelPendingSave();
  if (!memosLoaded) return Promise.resolve(undefined);
  return sendMemoChanges().then((ok) => {
    // A newer edit waiting for its own save keeps saying so.
    if (saveTimer === null) setSaveStatus(ok === false ? '저장 안 됨' : '저장됨');
    return ok;
  }, () => undefined);
}

window.addEventListener('beforeunload', () => {
  cancelPendingSave();
  if (memosLoaded) memoAPI.saveSync(allMemos());
});

// ---- the memo file replaced natively (restore, font clean-up) ------------------

async function reloadMemos() {
  saveGeneration += 1;
  cancelPendingSave();
  memosLoaded = false;

  hooks.closeFind(false);
  openId = null;
  searchMode = false;
  calMode = false;
  hooks.forgetUnlocked(null);
  const panel = document.getElementById('panel');
  if (panel) {
    panel.classList.remove('is-open');
    panel.style.clipPath = clipFromTab(null);
  }
  document.body.classList.remove('panel-open', 'searching', 'calendaring');
  hooks.hidePalette();
  hooks.applyOpacity();

  // A message the native side sent with the reload (what a clean-up
  // changed) says more than the general one, which would cover it.
  const toastsBefore = nativeToasts;
  await loadFromFile();
  if (nativeToasts === toastsBefore) showUndo('백업에서 복구했습니다', null);
}

// ---- hooks this part fills ----------------------------------------------------

hooks.saveAfterFold = saveAfterAnim;
