// ------------------------------------------------------------------------
// The order of the parts. A part calls only what earlier parts and the
// shared files before renderer.js (bridge.js, tooltip.js, holidays.js,
// calendar.js, image-editing.js, memo-html.js, input-method.js, editor.js) define.
// Where an earlier part needs something that a later part owns, it calls
// the hook here, and the owning part fills the hook when it loads (at its
// end, "hooks this part fills"). Until then, and for behaviour whose part
// does not exist yet, the default applies.
// ------------------------------------------------------------------------

const hooks = {
  // Memo list (35-memo-list.js)
  renderPanel: () => {},            // paint the open memo into the panel
  renderTabs: () => {},             // redraw the tabs (which reports the rail length)
  leaveMemo: (id) => {},            // the memo `id` was left: unpin it, drop it if empty
  applyOpacity: () => {},           // the open memo's opacity, or the default one
  sortMemos: () => {},              // bookmarked memos first, the draft last
  newMemoColor: (count) => undefined,  // the colour of the next new memo (count memos so far)
  // Memo array (30-memos.js)
  saveAfterFold: () => {},          // save once the fold animation is over
  // Editor (40-editor.js)
  focusEditor: () => { document.getElementById('editor').focus(); },
  hidePalette: () => {},            // the text-colour palette
  editorContentReplaced: () => {},  // the editor's HTML was set from a memo
  // Prompt modal (45-prompt.js) and the rail drag (90-startup.js): while
  // either runs the page sends no pass-through reports.
  promptActive: () => false,
  railDragActive: () => false,
  // Parts still to come: tab drag, pictures, in-memo find, search view,
  // lock, reminders, trash, calendar and updates.
  startDrag: null,                  // (mousedown, id): null, a tab click opens its memo
  tabDragActive: () => false,
  hideImageHandles: () => {},
  openFind: () => {},
  refreshFind: () => {},            // the editor changed: find again from the current hit
  insertImage: (src) => {},         // put a stored picture at the caret
  closeFind: (refocus) => {},
  openCardMenu: (anchor, memo, kind) => {},
  closeCardMenu: () => {},
  isHidden: (memo) => false,        // the lock hides this memo now
  unlockMemo: null,                 // (id): ask for the password, then open
  forgetUnlocked: (keepId) => {},   // forget the memo unlocked by password unless it is keepId
  updateRemindTip: (memo) => {},
  scheduleReminders: () => {},
  undoLast: null,                   // undo the latest delete or archive; null: nothing to undo
  deleteMemo: (id) => {},           // to the trash, with undo
  archiveMemo: (id) => {},          // to the archive, with undo
  loadTrash: (stored) => {},        // the stored trash at start, expired entries to drop
  deleteMemo: (id) => {},           // into the trash (a tab dropped on its zone)
  archiveMemo: (id) => {},          // into the archive
  redrawSearch: () => {},           // the lists changed: redraw the search view when it shows
  loadSchedule: async () => {},
  calendarPinned: () => false,
  showUpdateToast: (update, manual) => {},
};
