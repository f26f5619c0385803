// ------------------------------------------------------------------------
// The page's gesture hand-offs (the rail's drag handle and the panel's
// grips), the window-wide keyboard, blur and focus handlers, quitting and
// the memo reload, and the start-up routine, which runs last.
// ------------------------------------------------------------------------

const DEFAULT_PANEL_SPAN = 460;

let movingWindow = false;
let resizingPanel = false;
let resizingSpan = false;
let topDrag = null;

// Commands of gestures whose native half may not exist yet are refused by
// the router; the page goes on either way.
function sendQuietly(request) {
  Promise.resolve(request).catch(() => {});
}

// Resizing a promoted layer every frame makes the content trail the window.
function setResizeLayerHint(resizing) {
  const panel = document.getElementById('panel');
  if (panel) panel.style.willChange = resizing ? 'auto' : '';
}

function rootNumber(name) {
  const text = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return text === '' ? NaN : Number(text);
}

function isEditableTarget(el) {
  if (!el || !(el instanceof Element)) return false;
  if (el.isContentEditable) return true;
  const tag = el.nodeName;
  return tag === 'INPUT' || tag === 'TEXTAREA';
}

// ---- the rail's drag handle ------------------------------------------------------

(function wireHandle() {
  const handle = document.getElementById('handle');
  handle.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    movingWindow = true;
    sendQuietly(memoAPI.winDragStart());
  });
  document.addEventListener('mouseup', () => {
    if (!movingWindow) return;
    movingWindow = false;
    sendQuietly(memoAPI.winDragEnd());
    // The pass-through decision rests on the state at the end of the drag,
    // even if a class change report during the drag was lost.
    sendQuietly(memoAPI.setPanelOpen(document.body.classList.contains('panel-open')));
  });
})();

// ---- the panel's grips -------------------------------------------------------------

(function wireGrips() {
  const byId = (id) => document.getElementById(id);

  byId('panel-resize').addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    resizingPanel = true;
    setResizeLayerHint(true);
    sendQuietly(memoAPI.panelResizeStart());
  });
  byId('panel-resize-span').addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    resizingSpan = true;
    setResizeLayerHint(true);
    sendQuietly(memoAPI.panelSpanResizeStart());
  });
  byId('panel-resize-corner').addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    resizingPanel = true;
    resizingSpan = true;
    setResizeLayerHint(true);
    sendQuietly(memoAPI.panelResizeStart());
    sendQuietly(memoAPI.panelSpanResizeStart());
  });

  // Separate listeners, in this order: a corner release ends the width
  // resize first and the span resize second.
  document.addEventListener('mouseup', () => {
    if (!resizingPanel) return;
    resizingPanel = false;
    settlePanelSize('cross');
    if (!resizingSpan) setResizeLayerHint(false);
    sendQuietly(memoAPI.panelResizeEnd());
  });
  document.addEventListener('mouseup', () => {
    if (!resizingSpan) return;
    resizingSpan = false;
    settlePanelSize('span');
    if (!resizingPanel) setResizeLayerHint(false);
    // Applied at once, so no older span announced meanwhile snaps it back.
    Promise.resolve(memoAPI.panelSpanResizeEnd()).then((span) => {
      if (typeof span === 'number') applyPanelSpan(span);
    }, () => {});
  });

  // A release outside every window never reaches the page. The native side
  // ends its gestures itself once it finds the button up, so a move without
  // a button only clears what the page holds.
  document.addEventListener('mousemove', (e) => {
    if ((!resizingPanel && !resizingSpan) || e.buttons !== 0) return;
    resizingPanel = false;
    resizingSpan = false;
    settlePanelSize('cross');
    settlePanelSize('span');
    if (!topDrag) setResizeLayerHint(false);
  });

  // The near end: the page resizes by itself and tells the native side the
  // result at the release.
  byId('panel-resize-span-top').addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const vertical = isVertical();
    let span = rootNumber('--panel-h');
    if (!span) span = DEFAULT_PANEL_SPAN;  // 0 or not a number
    let top = rootNumber('--panel-top');
    if (!Number.isFinite(top)) top = 0;
    topDrag = { isVert: vertical, at: vertical ? e.screenY : e.screenX, span, top };
    setResizeLayerHint(true);
  });
  document.addEventListener('mousemove', (e) => {
    if (!topDrag) return;
    const now = topDrag.isVert ? e.screenY : e.screenX;
    // Moving toward the window's start lengthens the panel, but it cannot
    // start before the window does.
    const delta = Math.min(topDrag.at - now, topDrag.top);
    const span = Math.max(MIN_PANEL_SPAN, topDrag.span + delta);
    const top = Math.max(0, topDrag.top - (span - topDrag.span));
    applyPanelSpan(span);
    applyPanelTop(top);
  });
  document.addEventListener('mouseup', () => {
    if (!topDrag) return;
    topDrag = null;
    if (!resizingPanel && !resizingSpan) setResizeLayerHint(false);
    const span = rootNumber('--panel-h');
    if (span > 0) sendQuietly(memoAPI.setPanelSpan(span));
  });
})();

// ---- keyboard, blur and focus ---------------------------------------------------

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    if (calMode && isEditableTarget(document.activeElement)) {
      document.activeElement.blur();
      return;
    }
    hideToast();
    hidePalette();
    closePanel();
    return;
  }
  const mod = e.ctrlKey || e.metaKey;
  if (mod && e.key === 'f') {
    e.preventDefault();
    if (openId !== null && !searchMode && !calMode) hooks.openFind();
    return;
  }
  if (mod && e.key === 'z' && !panelIsOpen()) {
    e.preventDefault();
    if (hooks.undoLast) hooks.undoLast();
  }
});

window.addEventListener('blur', () => {
  if (nativePopupOpen) {
    popupBlurred = true;
    return;
  }
  if (modalOpen) return;
  if (calMode && hooks.calendarPinned()) return;
  const memo = openMemoRecord();
  if (memo && memo.pinned) {
    saveNow();
    return;
  }
  closePanel();
});

window.addEventListener('focus', () => {
  if (nativePopupOpen && popupBlurred) popupDone();
});

// ---- quitting and the memo reload ---------------------------------------------

memoAPI.onFlushSave(() => {
  saveNow().then(() => sendQuietly(memoAPI.quitConfirm()));
});

memoAPI.onReload(() => {
  reloadMemos();
});

// ---- start-up -----------------------------------------------------------------------

async function init() {
  // 1. The update check, answered whenever it comes.
  Promise.resolve(memoAPI.checkUpdate()).then((u) => hooks.showUpdateToast(u, false), () => {});
  memoAPI.onCheckUpdateRequested(() => {
    Promise.resolve(memoAPI.checkUpdate()).then((u) => hooks.showUpdateToast(u, true), () => {});
  });

  // 2. Fonts and sizes of the toolbar.
  fillFontSelect();
  Promise.resolve(memoAPI.listFonts()).then(addInstalledFonts, () => {});
  fillSizeSelect();

  // 3. The trash, with its expired entries dropped.
  try {
    const stored = await memoAPI.storeRead('trash');
    hooks.loadTrash(Array.isArray(stored) ? stored : []);
  } catch (e) { /* the trash code keeps its defaults */ }

  // 4. The colour favourites.
  try {
    loadFavorites(await memoAPI.storeRead('favorites'));
  } catch (e) {
    loadFavorites(null);
  }

  // 5. The appearance values of the settings record: the start-up events
  //    were sent before this page listened.
  let oldDefaultOpacity = null;
  try {
    const s = await memoAPI.storeRead('settings');
    if (s && typeof s === 'object' && !Array.isArray(s)) {
      applyTheme(!!s.themeLight);
      if (typeof s.tabScale === 'number') applyScale(s.tabScale);
      if (typeof s.editorSize === 'number') applyEditorSize(s.editorSize);
      if (typeof s.opacity === 'number') {
        globalOpacity = s.opacity;
        applyEffectiveOpacity();
        if (s.opacity < 1) oldDefaultOpacity = s.opacity;
      }
      if (typeof s.tabOpacity === 'number') memoAPI.applyTabOpacity(s.tabOpacity);
      applyAnim(s.anim);
      const text = (v) => (typeof v === 'string' && v !== '' ? v : null);
      const editorFont = text(s.editorFont);
      const tabFont = text(s.tabFont);
      applyFonts({ editor: editorFont, tab: tabFont !== null ? tabFont : editorFont });
    }
  } catch (e) { /* the defaults stay */ }

  // 6. The calendar schedule.
  try {
    await hooks.loadSchedule();
  } catch (e) { /* an empty schedule */ }

  // 7. The memos and their tabs (which report the rail length).
  await loadFromFile();

  // 8. An old default opacity moves into the memos.
  if (oldDefaultOpacity !== null) moveOldDefaultOpacity(oldDefaultOpacity);
}

// ---- hooks this part fills -------------------------------------------------------

hooks.railDragActive = () => movingWindow;

init();
