// ------------------------------------------------------------------------
// Rail and panel: side and scale, theme, animations and fonts, the panel
// sizes the native side pushes, view switches, anchoring, the fold
// animation, the rail length report, scroll fades, toasts forced clickable,
// pass-through reports and native popups.
//
// The memos themselves belong to later parts: this part reaches their
// drawing, saving and clean-up through `hooks` (05-hooks.js), so the rail
// and panel also work without them.
// ------------------------------------------------------------------------

// ---- state ------------------------------------------------------------------

const MIN_PANEL_SPAN = 300;          // the native minimum span
const SCROLL_FADE_SLACK = 10;
const RAIL_SPAN_MARGIN = 8;
const PANEL_ANIM_SAFETY_MS = 420;
const NATIVE_POPUP_SAFETY_MS = 8000;

let side = 'right';
let RAIL_WIDTH = 34;
let tabScaleClass = null;
let openId = null;     // the memo shown in the panel
// What the panel shows besides a memo; shared with the search view and the
// calendar, hence plain vars.
var searchMode = false;
var calMode = false;
let animOn = true;
let lastPanelTop = 0;
let lastSpan = -1;
let spanFrozen = false;
let viewSeq = 0;
let viewReady = Promise.resolve();
let toastForcedOpen = false;
let lastIgnore = null;
let nativePopupOpen = false;
let popupBlurred = false;
let popupSafetyTimer = null;
let panelAnimTimer = null;
let panelAnimFrame = null;

// ---- small helpers -----------------------------------------------------------

function tabOf(id) {
  if (id === null || id === undefined) return null;
  const tabs = document.getElementById('tabs');
  if (!tabs) return null;
  for (const el of tabs.children) {
    if (el.dataset && el.dataset.id === String(id)) return el;
  }
  return null;
}

function closeFindQuietly() {
  hooks.closeFind(false);
}

// Commands whose answers nobody waits for.
function fireAndForget(promise) {
  Promise.resolve(promise).catch(() => {});
}

function isVertical() {
  return side === 'left' || side === 'right';
}

function panelIsOpen() {
  return openId !== null || searchMode === true || calMode === true;
}

// A root CSS variable as a number (NaN when unset or not a number).
function cssNumber(name) {
  const text = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return text === '' ? NaN : Number(text);
}

function setRootVar(name, value) {
  document.documentElement.style.setProperty(name, String(value));
}

// ---- side, scale, theme, animations, fonts ------------------------------

function applySide(next) {
  side = next;
  const body = document.body;
  const classes = ['side-' + side];
  if (!isVertical()) classes.push('horizontal');
  if (panelIsOpen()) classes.push('panel-open');
  if (searchMode) classes.push('searching');
  if (calMode) classes.push('calendaring');
  if (tabScaleClass) classes.push(tabScaleClass);
  if (body.classList.contains('theme-light')) classes.push('theme-light');
  if (!animOn) classes.push('no-anim');
  body.className = classes.join(' ');

  const panel = document.getElementById('panel');
  if (panel) panel.style.clipPath = panelIsOpen() ? 'inset(0px 0px 0px 0px)' : clipFromTab(null);
  // Measured at once: an unfocused window may not run animation frames.
  reportSpan();
}

function applyScale(scale) {
  RAIL_WIDTH = Math.round(34 * scale);
  let cls = null;
  if (scale < 0.9) cls = 'tab-sm';
  else if (scale > 1.4) cls = 'tab-xl';
  else if (scale > 1.1) cls = 'tab-lg';
  document.body.classList.remove('tab-sm', 'tab-lg', 'tab-xl');
  if (cls) document.body.classList.add(cls);
  tabScaleClass = cls;
  lastSpan = -1;
  reportSpan();
}

function applyTheme(light) {
  document.body.classList.toggle('theme-light', !!light);
}

function applyAnim(on) {
  animOn = on !== false;
  document.body.classList.toggle('no-anim', !animOn);
}

function applyEditorSize(px) {
  if (typeof px !== 'number' || !Number.isFinite(px)) return;
  setRootVar('--editor-size', px + 'px');
}

// A family name as a CSS string: quotes and backslashes escaped, line
// breaks dropped, so no name can end the declaration early.
function cssFamily(name) {
  return '"' + String(name).replace(/[\r\n\f]/g, ' ').replace(/["\\]/g, '\\$&') + '"';
}

function applyFontVar(name, family) {
  if (typeof family === 'string' && family !== '') setRootVar(name, cssFamily(family));
  else document.documentElement.style.removeProperty(name);
}

function applyFonts(f) {
  const fonts = f && typeof f === 'object' ? f : {};
  applyFontVar('--editor-font', fonts.editor);
  applyFontVar('--tab-font', fonts.tab);
}

// ---- panel size variables ----------------------------------------------------

function isPositiveSize(v) {
  return typeof v === 'number' && Number.isFinite(v) && v > 0;
}

// The boxes that take the panel's size: the panel, the prompt and the toast.
const PANEL_BOXES = ['#panel', '#modal', '.toast-area'];
// What a grip drag has put on those boxes directly, per axis, or null: a root
// variable would restyle and relayout the whole page at every step (about
// 15 ms against 1 ms).
const sizeOnBoxes = { cross: null, span: null };

function setBoxSize(axis, px) {
  const held = sizeOnBoxes[axis];
  if ((held ? held.px : null) === px) return;
  const along = isVertical() ? 'height' : 'width';
  const across = isVertical() ? 'width' : 'height';
  // The end takes off what the drag put on.
  const prop = held ? held.prop : axis === 'span' ? along : across;
  sizeOnBoxes[axis] = px === null ? null : { px, prop };
  for (const selector of PANEL_BOXES) {
    const el = document.querySelector(selector);
    if (!el) continue;
    if (px === null) el.style.removeProperty(prop);
    else el.style.setProperty(prop, axis === 'span' ? px + 'px' : 'calc(' + px + 'px + var(--rail))');
  }
  // Beside a vertical rail the toast is as wide as the panel allows.
  const toasts = document.querySelector('.toast-area');
  if (axis !== 'cross' || !toasts) return;
  if (px === null || !isVertical()) toasts.style.removeProperty('--toast-max-w');
  else toasts.style.setProperty('--toast-max-w', (px - 20) + 'px');
}

// While a grip is dragged its size goes onto the boxes alone.
function applyPanelSize(axis, v) {
  if (!isPositiveSize(v)) return;
  const px = Math.round(v);
  if (axis === 'cross' ? resizingPanel : resizingSpan) {
    setBoxSize(axis, px);
    return;
  }
  setRootVar(axis === 'cross' ? '--panel-w' : '--panel-h', px);
  setBoxSize(axis, null);
}

function applyPanelCross(v) {
  applyPanelSize('cross', v);
}

function applyPanelSpan(v) {
  applyPanelSize('span', v);
}

// A drag is over: the size it reached becomes the root variable again.
function settlePanelSize(axis) {
  if (sizeOnBoxes[axis]) applyPanelSize(axis, sizeOnBoxes[axis].px);
}

// The panel's span as drawn now, also in the middle of a drag.
function currentPanelSpan() {
  return sizeOnBoxes.span ? sizeOnBoxes.span.px : cssNumber('--panel-h');
}

// The native side announces the offset clamped to the work area; the page
// adopts it and, when it changed, stores it back as the new offset.
function applyPanelTop(v) {
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0) return;
  const px = Math.round(v);
  setRootVar('--panel-top', px);
  if (px !== lastPanelTop) {
    lastPanelTop = px;
    fireAndForget(memoAPI.setPanelOffset(px));
  }
}

function applySizeAnswer(answer) {
  if (!Array.isArray(answer) || answer.length !== 2) return;
  applyPanelCross(answer[0]);
  applyPanelSpan(answer[1]);
}

// ---- views ------------------------------------------------------------------

function switchView(view) {
  const seq = ++viewSeq;
  viewReady = Promise.resolve(memoAPI.setView(view)).then((answer) => {
    // A late answer of an older switch must not resize the newer view.
    if (seq === viewSeq) applySizeAnswer(answer);
  }, () => {});
  return viewReady;
}

function afterViewReady(fn) {
  const seq = viewSeq;
  viewReady.then(() => {
    requestAnimationFrame(() => {
      if (seq === viewSeq) fn();
    });
  });
}

// ---- anchoring and folded shapes --------------------------------------

function anchorPanelToTab(el) {
  const winLen = isVertical() ? window.innerHeight : window.innerWidth;
  let panelLen = currentPanelSpan();
  if (!panelLen) panelLen = winLen;  // 0 or NaN
  let raw = 0;
  if (el) {
    const r = el.getBoundingClientRect();
    raw = isVertical() ? r.top : r.left;
  }
  applyPanelTop(Math.max(0, Math.min(raw, winLen - panelLen)));
}

const FOLDED_CLIP = {
  right: 'inset(0px 0px 0px 100%)',
  left: 'inset(0px 100% 0px 0px)',
  top: 'inset(0px 0px 100% 0px)',
  bottom: 'inset(100% 0px 0px 0px)',
};

function clipFromTab(el) {
  const panel = document.getElementById('panel');
  if (!el || !panel) return FOLDED_CLIP[side] || FOLDED_CLIP.right;
  const p = panel.getBoundingClientRect();
  const e = el.getBoundingClientRect();
  const d = (v) => Math.max(0, Math.round(v));
  if (isVertical()) {
    const top = d(e.top - p.top);
    const bottom = d(p.bottom - e.bottom);
    return side === 'left'
      ? `inset(${top}px 100% ${bottom}px 0px)`
      : `inset(${top}px 0px ${bottom}px 100%)`;
  }
  const left = d(e.left - p.left);
  const right = d(p.right - e.right);
  return side === 'top'
    ? `inset(0px ${right}px 100% ${left}px)`
    : `inset(100% ${right}px 0px ${left}px)`;
}

// ---- opening and closing ----------------------------------------------

// The panel has just been painted with the memo, so its fields tell
// whether the memo has a title or text.
function focusOpenMemo() {
  const title = document.getElementById('title');
  const editor = document.getElementById('editor');
  const titleText = title ? title.value : '';
  const bodyText = editor ? editor.textContent : '';
  if (titleText.trim() === '' && bodyText.trim() === '') {
    if (title) title.focus();
  } else {
    hooks.focusEditor();
  }
}

function openPanel(id) {
  const previous = openId;
  if (previous !== id) closeFindQuietly();
  switchView('memo:' + id);
  const wasClosed = !panelIsOpen();
  // Looked up when the view is ready: leaving an empty memo below removes
  // its tab, and the tabs after it move up.
  const anchorTab = () => tabOf(id) || document.getElementById('add-btn');
  afterViewReady(() => anchorPanelToTab(anchorTab()));
  hooks.forgetUnlocked(id);

  searchMode = false;
  calMode = false;
  document.body.classList.remove('searching', 'calendaring');

  if (previous !== null && previous !== id) hooks.leaveMemo(previous);

  openId = id;
  hooks.renderPanel();
  hooks.renderTabs();
  document.body.classList.add('panel-open');

  // Between two memos nothing folds: the panel only moves to the new anchor.
  if (wasClosed) unfoldPanelFrom(anchorTab);
  focusOpenMemo();
}

// Unfolds the closed panel out of the element anchorEl() answers once the
// view is ready (the chip or tab it folds into).
function unfoldPanelFrom(anchorEl) {
  afterViewReady(() => {
    const panel = document.getElementById('panel');
    if (!panel) return;
    panel.style.transition = 'none';
    panel.style.clipPath = clipFromTab(anchorEl());
    void panel.offsetWidth;  // the folded shape is the transition's start
    panel.style.transition = '';
    panel.classList.add('is-open');
    markAnimating();
    requestAnimationFrame(() => {
      panel.style.clipPath = 'inset(0px 0px 0px 0px)';
    });
  });
}

function closePanel() {
  if (!panelIsOpen()) return;
  hooks.closeCardMenu();
  closeFindQuietly();

  const closingId = openId;
  let targetEl;
  if (calMode) targetEl = document.getElementById('cal-chip');
  else if (searchMode) targetEl = document.getElementById('search-chip');
  else targetEl = tabOf(closingId) || document.getElementById('add-btn');
  const target = clipFromTab(targetEl);

  if (closingId !== null) hooks.leaveMemo(closingId);
  openId = null;
  searchMode = false;
  calMode = false;
  hooks.forgetUnlocked(null);
  hooks.applyOpacity();

  const panel = document.getElementById('panel');
  if (panel) panel.classList.remove('is-open');
  // "searching" and "calendaring" stay until the fold has finished.
  document.body.classList.remove('panel-open');

  hooks.hidePalette();
  hooks.hideImageHandles();
  hooks.renderTabs();

  requestAnimationFrame(() => {
    if (panel) panel.style.clipPath = target;
    markAnimating();
  });
  hooks.saveAfterFold();
}

// ---- animation bookkeeping --------------------------------------------

function keepFramesComing() {
  panelAnimFrame = requestAnimationFrame(keepFramesComing);
}

function markAnimating() {
  if (!animOn) {
    // No transition runs, so no transition end arrives.
    requestAnimationFrame(() => requestAnimationFrame(finishPanelAnim));
    return;
  }
  document.body.classList.add('panel-animating');
  if (panelAnimFrame === null) keepFramesComing();
  if (panelAnimTimer !== null) clearTimeout(panelAnimTimer);
  // A transition end that never comes (an interrupted or unpainted fold)
  // must not leave the page animating or a folded view showing.
  panelAnimTimer = setTimeout(finishPanelAnim, PANEL_ANIM_SAFETY_MS);
}

function endAnimating() {
  if (panelAnimTimer !== null) {
    clearTimeout(panelAnimTimer);
    panelAnimTimer = null;
  }
  if (panelAnimFrame !== null) {
    cancelAnimationFrame(panelAnimFrame);
    panelAnimFrame = null;
  }
  document.body.classList.remove('panel-animating');
}

function finishPanelAnim() {
  endAnimating();
  const panel = document.getElementById('panel');
  if (!panel || !panel.classList.contains('is-open')) {
    document.body.classList.remove('searching', 'calendaring');
  }
}

(function watchPanelTransition() {
  const panel = document.getElementById('panel');
  if (!panel) return;
  panel.addEventListener('transitionend', (e) => {
    if (e.target === panel && e.propertyName === 'clip-path') finishPanelAnim();
  });
})();

// ---- rail length -----------------------------------------------------------

function reportSpan() {
  const rail = document.getElementById('rail');
  const handle = document.getElementById('handle');
  const add = document.getElementById('add-btn');
  const area = rail ? rail.querySelector('.tab-area') : null;
  if (!rail || !handle || !add || !area) return;
  const vertical = isVertical();
  const h = handle.getBoundingClientRect();
  const a = add.getBoundingClientRect();
  const style = getComputedStyle(rail);
  const client = vertical ? area.clientHeight : area.clientWidth;
  const scroll = vertical ? area.scrollHeight : area.scrollWidth;
  const padding = vertical
    ? (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0)
    : (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
  const other = (vertical ? a.bottom - h.top : a.right - h.left) - client;
  const need = Math.ceil(other + padding + scroll + RAIL_SPAN_MARGIN);
  if (spanFrozen) return;
  // Sent every time; the native side ignores changes below half a pixel.
  fireAndForget(memoAPI.setRailExtent(need));
  lastSpan = need;
}

// ---- scroll fades -----------------------------------------------------------

function updateScrollFade() {
  const area = document.querySelector('#rail .tab-area');
  if (!area) return;
  const vertical = isVertical();
  const pos = vertical ? area.scrollTop : area.scrollLeft;
  const client = vertical ? area.clientHeight : area.clientWidth;
  const scroll = vertical ? area.scrollHeight : area.scrollWidth;
  area.classList.toggle('can-up', pos > SCROLL_FADE_SLACK);
  area.classList.toggle('can-down', pos + client < scroll - SCROLL_FADE_SLACK);
}

(function watchTabArea() {
  const area = document.querySelector('#rail .tab-area');
  if (!area) return;
  area.addEventListener('scroll', updateScrollFade, { passive: true });
  window.addEventListener('resize', updateScrollFade);
  if (typeof ResizeObserver === 'function') new ResizeObserver(updateScrollFade).observe(area);
})();

// ---- toasts while only the rail shows ----------------------------------

// The toast sits beside the rail; with the panel folded it would lie in the
// click-through part, so the page claims the panel-open state meanwhile.
function forceOpenForToast() {
  sendIgnore(false);
  if (!document.body.classList.contains('panel-open')) {
    document.body.classList.add('panel-open');
    toastForcedOpen = true;
  }
}

// ---- pass-through reports ------------------------------------------------
// The native side decides alone; these reports only say what the page sees.

function sendIgnore(on) {
  if (on === lastIgnore) return;
  lastIgnore = on;
  fireAndForget(memoAPI.setIgnoreMouse(on));
}

function toastContains(x, y) {
  const toast = document.getElementById('toast');
  if (!toast || !toast.classList.contains('show')) return false;
  const r = toast.getBoundingClientRect();
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

function pointerOverRail(x, y) {
  if (side === 'right') return x >= window.innerWidth - RAIL_WIDTH;
  if (side === 'left') return x <= RAIL_WIDTH;
  if (side === 'top') return y <= RAIL_WIDTH;
  return y >= window.innerHeight - RAIL_WIDTH;
}

document.addEventListener('mousemove', (e) => {
  if (hooks.tabDragActive() || hooks.railDragActive() || hooks.promptActive() || toastForcedOpen) return;
  const over = pointerOverRail(e.clientX, e.clientY) || toastContains(e.clientX, e.clientY);
  sendIgnore(!(panelIsOpen() || over));
});

document.documentElement.addEventListener('mouseleave', () => {
  if (openId !== null || hooks.tabDragActive() || hooks.promptActive()) return;
  sendIgnore(true);
});

// ---- native popups ---------------------------------------------------------
// A native colour panel, list or date picker would open behind the
// always-on-top window: keep-above is paused while one is open.

function popupOpen() {
  nativePopupOpen = true;
  popupBlurred = false;
  if (popupSafetyTimer !== null) clearTimeout(popupSafetyTimer);
  popupSafetyTimer = setTimeout(popupDone, NATIVE_POPUP_SAFETY_MS);
  fireAndForget(memoAPI.topPause());
}

function popupDone() {
  if (!nativePopupOpen) return;
  if (popupSafetyTimer !== null) {
    clearTimeout(popupSafetyTimer);
    popupSafetyTimer = null;
  }
  nativePopupOpen = false;
  popupBlurred = false;
  fireAndForget(memoAPI.topResume());
}

// ---- events and the two start-up queries ------------------------------

memoAPI.onSideChanged((s) => {
  if (typeof s === 'string' && s !== '') applySide(s);
});
memoAPI.onScaleChanged((v) => {
  if (typeof v === 'number' && Number.isFinite(v)) applyScale(v);
});
memoAPI.onTheme(applyTheme);
memoAPI.onAnim(applyAnim);
memoAPI.onEditorSize(applyEditorSize);
memoAPI.onFonts(applyFonts);
memoAPI.onTabOpacity((v) => {
  if (typeof v === 'number' && Number.isFinite(v)) memoAPI.applyTabOpacity(v);
});
memoAPI.onPanelCross(applyPanelCross);
memoAPI.onPanelSpan(applyPanelSpan);
memoAPI.onPanelTop(applyPanelTop);

// The start-up events were sent before this page listened: ask instead.
Promise.resolve(memoAPI.currentSide()).then((answer) => {
  if (typeof answer === 'string' && answer !== '' && answer !== side) applySide(answer);
}, () => {});
Promise.resolve(memoAPI.panelCross()).then(applySizeAnswer, () => {});
