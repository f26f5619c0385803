// ------------------------------------------------------------------------
// Trash, archive and undo. A deleted memo goes into the trash (the store
// "trash", newest first) for seven days; an archived one stays in the memo
// file, out of the tab list. Both moves go on one undo stack that lives as
// long as the page.
//
// A memo is always in at least one of the two files: deleting writes the
// trash first and takes the memo off the tab list only once that write
// succeeded; taking a memo out of the trash saves the memo file first and
// drops the trash entry only once that save succeeded. Trash writes run one
// after the other, each with the list as it is when its turn comes, so a
// later write never drops an entry an earlier one is still adding.
// ------------------------------------------------------------------------

const TRASH_DAYS = 7;
const DAY_MS = 24 * 60 * 60 * 1000;
const UNDO_LIMIT = 50;

let trashBin = [];   // the page's copy of the store
let undoStack = [];  // {kind: "delete" | "archive", id, index}, oldest first
let trashQueue = Promise.resolve();

// ---- the trash store -----------------------------------------------------------

function trashEntryId(entry) {
  return entry && entry.memo && typeof entry.memo === 'object' ? entry.memo.id : undefined;
}

function trashDeletedAt(entry) {
  return entry && typeof entry.deletedAt === 'number' && Number.isFinite(entry.deletedAt) ? entry.deletedAt : 0;
}

// Runs job after every trash change queued before it.
function queueTrashChange(job) {
  const run = trashQueue.then(job);
  trashQueue = run.catch((e) => console.error('trash change failed', e));
  return run;
}

// Answers whether the store now holds `list`.
async function writeTrash(list) {
  try {
    return (await memoAPI.storeWrite('trash', list)) === true;
  } catch (e) {
    return false;
  }
}

// The stored trash at start: only here do expired entries go.
function loadTrash(stored) {
  trashBin = Array.isArray(stored) ? stored.slice() : [];
  purgeExpiredTrash();
}

function purgeExpiredTrash() {
  const oldest = Date.now() - TRASH_DAYS * DAY_MS;
  const kept = trashBin.filter((entry) => trashDeletedAt(entry) > oldest);
  if (kept.length === trashBin.length) return;
  trashBin = kept;
  const list = kept.slice();
  queueTrashChange(() => writeTrash(list));
}

function trashDaysLeft(deletedAt) {
  const at = typeof deletedAt === 'number' && Number.isFinite(deletedAt) ? deletedAt : 0;
  return Math.max(0, Math.ceil((at + TRASH_DAYS * DAY_MS - Date.now()) / DAY_MS));
}

// The failure of a move is said on a toast the pointer can reach even
// while only the rail shows.
function tellMoveFailed(text) {
  if (!panelIsOpen()) forceOpenForToast();
  showUndo(text, null);
}

// ---- the tab list -----------------------------------------------------------------

function realMemoIndex(id) {
  return memos.findIndex((m) => m.id === id && !m.draft);
}

// The panel and a floating note let go of a memo that leaves the tab list.
function letGoOfMemo(id) {
  if (openId === id) closePanel();
  if (poppedIds.has(id)) memoQuiet(memoAPI.postitCloseId(id));
}

function afterListChange() {
  ensureDraft();
  renderTabs();
  const saved = saveNow();
  hooks.redrawSearch();
  return saved;
}

// Puts a memo into the tab list at `index` (the end when none is given),
// before the draft, which keeps its place at the end.
function placeInTabs(memo, index) {
  const at = draftIndex();
  const draft = at >= 0 ? memos.splice(at, 1)[0] : null;
  const where = typeof index === 'number' && index >= 0 ? Math.min(index, memos.length) : memos.length;
  memos.splice(where, 0, memo);
  if (draft) memos.push(draft);
}

function insertMemoAt(memo, index) {
  placeInTabs(memo, index);
  return afterListChange();
}

function withoutSearchMarks(memo) {
  const copy = { ...memo };
  delete copy._archived;
  delete copy._trashDeletedAt;
  return copy;
}

// ---- undo ---------------------------------------------------------------------------

function pushUndo(kind, memo, index) {
  undoStack.push({ kind, id: memo.id, index });
  if (undoStack.length > UNDO_LIMIT) undoStack.shift();
}

function undoLast() {
  hideToast();
  while (undoStack.length > 0) {
    const step = undoStack.pop();
    if (step.kind === 'delete') {
      // Restored or purged meanwhile: the next older step applies.
      if (!trashBin.some((entry) => trashEntryId(entry) === step.id)) continue;
      takeOutOfTrash(step.id, step.index);
      return;
    }
    if (step.kind === 'archive') {
      const at = archived.findIndex((m) => m.id === step.id);
      if (at < 0) continue;
      const memo = archived.splice(at, 1)[0];
      insertMemoAt(withoutSearchMarks(memo), step.index);
      return;
    }
  }
}

// ---- deleting and the trash ---------------------------------------------------------

function deleteMemo(id) {
  if (realMemoIndex(id) < 0) return Promise.resolve(false);
  return queueTrashChange(async () => {
    const index = realMemoIndex(id);
    if (index < 0) return false;  // gone while an earlier change ran
    const memo = memos[index];
    const entry = { memo, index, deletedAt: Date.now() };
    const next = [entry].concat(trashBin);
    if (!(await writeTrash(next))) {
      tellMoveFailed('휴지통에 저장하지 못해 메모를 지우지 않았습니다');
      return false;
    }
    trashBin = next;
    const at = memos.indexOf(memo);
    if (at < 0) return true;  // left the list by other means while the trash was written
    letGoOfMemo(id);
    const now = memos.indexOf(memo);  // closing an empty memo's panel does not drop it: it has an entry
    if (now >= 0) memos.splice(now, 1);
    pushUndo('delete', memo, index);
    afterListChange();
    return true;
  });
}

// The memo of the first trash entry with this id back into the tabs at
// `index` (its old place when none is given): the memo file first.
function takeOutOfTrash(id, index) {
  return queueTrashChange(async () => {
    const entry = trashBin.find((e) => trashEntryId(e) === id);
    if (!entry) return false;
    const memo = withoutSearchMarks(entry.memo);
    placeInTabs(memo, typeof index === 'number' ? index : entry.index);
    renderTabs();
    const saved = await saveNow();
    if (saved !== true) {
      const at = memos.indexOf(memo);
      if (at >= 0) memos.splice(at, 1);
      renderTabs();
      hooks.redrawSearch();
      tellMoveFailed('메모 파일에 저장하지 못해 휴지통에서 꺼내지 않았습니다');
      return false;
    }
    const next = trashBin.filter((e) => e !== entry);
    trashBin = next;
    hooks.redrawSearch();
    // The memo is in the memo file now; a failed write only leaves a copy
    // in the trash, and the next trash change writes the whole list again.
    await writeTrash(next.slice());
    return true;
  });
}

function restoreFromTrash(id) {
  return takeOutOfTrash(id, undefined);
}

function purgeTrashItem(id) {
  return queueTrashChange(async () => {
    trashBin = trashBin.filter((entry) => trashEntryId(entry) !== id);
    hooks.redrawSearch();
    return writeTrash(trashBin.slice());
  });
}

// ---- the archive --------------------------------------------------------------------

function archiveMemo(id) {
  const index = realMemoIndex(id);
  if (index < 0) return;
  const memo = memos[index];
  letGoOfMemo(id);
  const now = memos.indexOf(memo);
  if (now >= 0) memos.splice(now, 1);
  archived.unshift(memo);
  pushUndo('archive', memo, index);
  afterListChange();
}

function restoreToTabs(memo) {
  const copy = withoutSearchMarks(memo);
  archived = archived.filter((m) => m.id !== copy.id);
  // Never twice in the list.
  memos = memos.filter((m) => m.draft || m.id !== copy.id);
  placeInTabs(copy);
  ensureDraft();
  renderTabs();
  saveNow();
  hideToast();
  hooks.redrawSearch();
}

function purgeFromArchive(id) {
  archived = archived.filter((m) => m.id !== id);
  saveNow();
  hooks.redrawSearch();
}

// ---- the panel footer ---------------------------------------------------------------

(function wireFooter() {
  const del = document.getElementById('btn-delete');
  const arch = document.getElementById('btn-archive');
  if (del) del.addEventListener('click', () => { if (openId !== null) deleteMemo(openId); });
  if (arch) arch.addEventListener('click', () => { if (openId !== null) archiveMemo(openId); });
})();

// ---- hooks this part fills ----------------------------------------------------------

hooks.undoLast = undoLast;
hooks.loadTrash = loadTrash;
hooks.deleteMemo = deleteMemo;
hooks.archiveMemo = archiveMemo;
