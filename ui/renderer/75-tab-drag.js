// ------------------------------------------------------------------------
// Tab drag: a tab dragged along the rail reorders the memos; while it is
// dragged the trash and archive zones show below the tabs and take a dropped
// tab; a tab pulled sideways off the rail is handed to the native side as a
// peel (the page sees the pointer only over its own window), which ends with
// a drop (the memo opens as a floating note there) or with a cancel (the
// pointer came back over the rail and the drag goes on here).
// ------------------------------------------------------------------------

const DRAG_THRESHOLD = 8;      // along the rail, before a press becomes a drag
const TAB_GAP = 4;             // the gap between tabs in the style sheet
const PEEL_LIMIT = 13;         // across the rail, before a drag peels
const PEEL_GUARD_MS = 1500;    // a peel whose native end never comes
const ZONE_MARGIN_X = 10;
const ZONE_MARGIN_Y = 8;

let drag = null;
let peelGuard = null;

// ---- geometry ------------------------------------------------------------

function alongOf(x, y) {
  return isVertical() ? y : x;
}

function acrossOf(x, y) {
  return isVertical() ? x : y;
}

function tabButtons() {
  const strip = document.getElementById('tabs');
  return strip ? Array.from(strip.children) : [];
}

function alongTranslate(px) {
  return px ? (isVertical() ? `translateY(${px}px)` : `translateX(${px}px)`) : '';
}

function overZone(id, x, y) {
  const el = document.getElementById(id);
  if (!el) return false;
  const r = el.getBoundingClientRect();
  return x >= r.left - ZONE_MARGIN_X && x <= r.right + ZONE_MARGIN_X &&
    y >= r.top - ZONE_MARGIN_Y && y <= r.bottom + ZONE_MARGIN_Y;
}

function markHotZones(x, y) {
  const trash = overZone('trash', x, y);
  const archive = !trash && overZone('archive', x, y);
  const set = (id, on) => {
    const el = document.getElementById(id);
    if (el) el.classList.toggle('hot', on);
  };
  set('trash', trash);
  set('archive', archive);
  return trash || archive;
}

// Movement across the rail counts only while it is larger than the movement
// along it: a drag that is mostly along the rail never peels.
function peelOffset(e) {
  const across = Math.abs(acrossOf(e.clientX, e.clientY) - drag.crossStart);
  const alongFrom = drag.alongStart !== undefined ? drag.alongStart : drag.start;
  const along = Math.abs(alongOf(e.clientX, e.clientY) - alongFrom);
  return across > along ? across : 0;
}

function peelLimit() {
  return PEEL_LIMIT;
}

// ---- slots -------------------------------------------------------------------

function slotFor(delta) {
  const base = drag.baseline;
  const from = drag.from;
  const centre = base[from].start + base[from].size / 2 + delta;
  let to = from;
  base.forEach((b, i) => {
    const c = b.start + b.size / 2;
    if (i < from && centre < c) to = Math.min(to, i);
    if (i > from && centre > c) to = Math.max(to, i);
  });
  // Nothing moves behind the draft.
  return Math.min(to, draftIndex() - 1);
}

function makeRoom(tabs) {
  const { from, to, baseline } = drag;
  const shift = baseline[from].size + TAB_GAP;
  tabs.forEach((el, i) => {
    if (i === from) return;
    let by = 0;
    if (to < from && i >= to && i < from) by = shift;
    else if (to > from && i > from && i <= to) by = -shift;
    el.style.transform = alongTranslate(by);
  });
}

// ---- the gesture -------------------------------------------------------------

function startDrag(e, id) {
  if (e.button !== 0) return;
  e.preventDefault();
  drag = {
    id,
    start: alongOf(e.clientX, e.clientY),
    crossStart: acrossOf(e.clientX, e.clientY),
    moved: false,
  };
  // The whole window takes the pointer from the press on, or the pointer
  // could leave the rail before the first move and end the press as a click.
  fireAndForget(memoAPI.setTabDragging(true));
}

function beginDrag() {
  closePanel();
  document.body.classList.add('dragging');
  // Measured once with the zones' room, then held: the added room must not
  // start a measure-and-resize loop.
  spanFrozen = false;
  reportSpan();
  spanFrozen = true;
  const vertical = isVertical();
  const tabs = tabButtons();
  drag.baseline = tabs.map((el) => {
    const r = el.getBoundingClientRect();
    return vertical ? { start: r.top, size: r.height } : { start: r.left, size: r.width };
  });
  drag.from = memos.findIndex((m) => m.id === drag.id);
  drag.to = drag.from;
  const el = tabOf(drag.id);
  if (el) el.classList.add('is-dragging');
}

function tryPeel() {
  const memo = memos.find((m) => m.id === drag.id);
  if (!memo || memo.draft) return;
  // A locked memo is never shown as a floating note: it keeps reordering.
  if (memo.locked) {
    drag.noPeel = true;
    return;
  }
  drag.peeled = true;
  drag.to = drag.from;
  for (const el of tabButtons()) el.style.transform = '';
  markHotZones(-1, -1);
  const size = pickPostitSize(memo);
  const peeling = drag;
  Promise.resolve(memoAPI.tabPeelStart({
    id: memo.id,
    title: memo.title || '',
    html: memo.html || '',
    color: memo.color,
    opacity: memoOpacity(memo),
    width: size.width,
    height: size.height,
  })).catch(() => {
    if (drag === peeling) finishTabDrag();
  });
}

function clearPeelGuard() {
  if (peelGuard !== null) clearTimeout(peelGuard);
  peelGuard = null;
}

function finishTabDrag() {
  drag = null;
  clearPeelGuard();
  fireAndForget(memoAPI.setTabDragging(false));
  // Without transitions for this moment, so tabs do not slide back from
  // their dragged places.
  const tabs = tabButtons();
  for (const el of tabs) {
    el.style.transition = 'none';
    el.style.transform = '';
    el.classList.remove('is-dragging');
  }
  document.body.classList.remove('dragging');
  void document.body.offsetWidth;
  for (const el of tabs) el.style.transition = '';
  spanFrozen = false;
  reportSpan();
  markHotZones(-1, -1);
}

function endTabDrag(x, y) {
  const ended = drag;
  if (!ended) return;
  // The zones are hit-tested while they still show.
  const onTrash = overZone('trash', x, y);
  const onArchive = !onTrash && overZone('archive', x, y);
  finishTabDrag();
  if (!ended.moved) {
    toggleMemo(ended.id);
  } else if (onTrash) {
    hooks.deleteMemo(ended.id);
  } else if (onArchive) {
    hooks.archiveMemo(ended.id);
  } else if (ended.to !== ended.from && ended.from >= 0) {
    const [memo] = memos.splice(ended.from, 1);
    memos.splice(ended.to, 0, memo);
    resortMemos();
    renderTabs();
    saveNow();
  }
}

document.addEventListener('mousemove', (e) => {
  if (!drag) return;
  // A release the page missed.
  if (drag.moved && !drag.peeled && e.buttons === 0) {
    endTabDrag(e.clientX, e.clientY);
    return;
  }
  drag.last = { x: e.clientX, y: e.clientY };
  const delta = alongOf(e.clientX, e.clientY) - drag.start;
  if (!drag.moved) {
    if (Math.abs(delta) < DRAG_THRESHOLD) return;
    drag.moved = true;
    beginDrag();
  }
  if (drag.peeled) return;
  if (drag.rearm) {
    drag.rearm = false;
    drag.crossStart = acrossOf(e.clientX, e.clientY);
    drag.alongStart = alongOf(e.clientX, e.clientY);
  }
  if (!drag.noPeel && peelOffset(e) > peelLimit()) {
    tryPeel();
    return;
  }
  const el = tabOf(drag.id);
  if (el) el.style.transform = alongTranslate(delta);
  const overAZone = markHotZones(e.clientX, e.clientY);
  const to = overAZone ? drag.from : slotFor(delta);
  if (to !== drag.to) {
    drag.to = to;
    makeRoom(tabButtons());
  }
});

document.addEventListener('mouseup', (e) => {
  if (!drag) return;
  if (drag.peeled) {
    // The native side ends a peel with one of its events; without one the
    // drag would stay stuck and block every tab.
    drag.upWhilePeeled = true;
    drag.upAt = { x: e.clientX, y: e.clientY };
    clearPeelGuard();
    peelGuard = setTimeout(() => {
      peelGuard = null;
      if (drag && drag.peeled) finishTabDrag();
    }, PEEL_GUARD_MS);
    return;
  }
  endTabDrag(e.clientX, e.clientY);
});

// ---- the native side's ends of a peel --------------------------------------

memoAPI.onPeelCancel(() => {
  if (!drag || !drag.peeled) return;
  clearPeelGuard();
  if (drag.upWhilePeeled) {
    const at = drag.upAt || { x: -1, y: -1 };
    endTabDrag(at.x, at.y);
    return;
  }
  drag.peeled = false;
  drag.rearm = true;
});

memoAPI.onTabDragEnd((payload) => {
  if (!drag || drag.peeled || !payload || payload.id !== drag.id) return;
  const at = drag.last || { x: -1, y: -1 };
  endTabDrag(at.x, at.y);
});

memoAPI.onPeelDrop((payload) => {
  clearPeelGuard();
  finishTabDrag();
  const memo = payload && memos.find((m) => m.id === payload.id && !m.draft);
  if (!memo) return;
  // The drop point goes last and wins over a remembered floating place.
  const fields = postitFields(memo);
  delete fields.x;
  delete fields.y;
  fields.x = payload.x;
  fields.y = payload.y;
  memoQuiet(memoAPI.postitOpen(fields));
});

// ---- hooks this part fills -------------------------------------------------------

hooks.startDrag = startDrag;
hooks.tabDragActive = () => drag !== null;
