// ------------------------------------------------------------------------
// Find in the open memo: every hit highlighted through the web view's
// highlight registry (the memo HTML is never touched), with next and
// previous. The matching rule, shared with the search view: white space is
// left out and letter case ignored on both sides, and a hit is mapped back
// onto the text so that it covers the white space inside it.
// ------------------------------------------------------------------------

const FIND_LIMIT = 1000;
const FIND_SCROLL_MARGIN = 10;
// Stands between two blocks (and two lines) of the joined text: it is no
// white space, so it stays in the squashed text, and squashQuery removes it
// from every query, so no hit can run from one line into the next.
const LINE_BREAK_MARK = '\u0000';
const FIND_BLOCKS = new Set(['DIV', 'P', 'LI', 'UL', 'OL', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6',
  'BLOCKQUOTE', 'PRE', 'TABLE', 'TR', 'TD', 'TH']);
const WHITE_SPACE = /\s/;
const ALL_WHITE_SPACE = /\s+/g;

let findMode = false;
let findRanges = [];
let findAt = -1;
let findBoxRanges = [];  // the hits the web view does not paint on its own
let findLayer = null;

// ---- the matching rule ---------------------------------------------------------

function squashQuery(text) {
  return String(text).replace(ALL_WHITE_SPACE, '').split(LINE_BREAK_MARK).join('').toLowerCase();
}

function squashText(text) {
  return String(text).replace(ALL_WHITE_SPACE, '').toLowerCase();
}

// Calls visit(position, lowered) for every character of the text that is
// not white space, in order, until visit answers false.
function eachSquashedChar(text, visit) {
  for (let i = 0; i < text.length; i += 1) {
    let ch = text[i];
    const code = text.charCodeAt(i);
    if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) ch = text.slice(i, i + 2);
    if (!WHITE_SPACE.test(ch) && visit(i, ch.toLowerCase()) === false) return;
    i += ch.length - 1;
  }
}

// The text without white space, lower-cased a character at a time, and for
// every code unit of it the position of its character in the text.
function squashMap(text) {
  let s = '';
  const map = [];
  eachSquashedChar(text, (i, lower) => {
    s += lower;
    for (let k = 0; k < lower.length; k += 1) map.push(i);
  });
  return { s, map };
}

// The span [start, end) in the text of a squashed hit at `at` of `length`.
function unsquashSpan(text, map, at, length) {
  const last = map[at + length - 1];
  const code = text.codePointAt(last);
  return { start: map[at], end: last + (code > 0xffff ? 2 : 1) };
}

// ---- the editor's text -------------------------------------------------------------

function findEditor() {
  return document.getElementById('editor');
}

function blockOf(node, editor) {
  for (let el = node.parentNode; el && el !== editor; el = el.parentNode) {
    if (FIND_BLOCKS.has(el.nodeName)) return el;
  }
  return editor;
}

// The editor's text joined in document order, with a mark between blocks
// and at line breaks, and where each text node starts in it.
function editorTextMap() {
  const editor = findEditor();
  const nodes = [];
  let text = '';
  if (!editor) return { text, nodes };
  const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  let lastBlock = null;
  let lineBroken = false;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.ELEMENT_NODE) {
      if (node.nodeName === 'BR') lineBroken = true;
      continue;
    }
    const block = blockOf(node, editor);
    if (block !== lastBlock || lineBroken) text += LINE_BREAK_MARK;
    lastBlock = block;
    lineBroken = false;
    nodes.push({ node, start: text.length });
    text += node.data;
  }
  return { text, nodes };
}

function posToPoint(nodes, pos) {
  let lo = 0;
  let hi = nodes.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (nodes[mid].start <= pos) lo = mid;
    else hi = mid - 1;
  }
  const { node, start } = nodes[lo];
  return { node, offset: Math.max(0, Math.min(pos - start, node.length)) };
}

// ---- painting -----------------------------------------------------------------------

function highlightsSupported() {
  return typeof CSS !== 'undefined' && !!CSS.highlights && typeof Highlight === 'function';
}

function clearFindPaint() {
  if (highlightsSupported()) {
    CSS.highlights.delete('memo-find');
    CSS.highlights.delete('memo-find-on');
  }
  findRanges = [];
  findBoxRanges = [];
  paintFindBoxes([]);
}

function isInlineDisplay(display) {
  return display === 'none' || display === 'contents' || display.startsWith('inline');
}

// The web view leaves bare text unpainted when it sits in an element that
// also has block children (typically the memo's first line).
function rangesNeedingBoxes(ranges) {
  const cache = new Map();
  const hasBlockChild = (parent) => {
    if (!cache.has(parent)) {
      let found = false;
      for (const child of parent.children) {
        if (!isInlineDisplay(getComputedStyle(child).display)) {
          found = true;
          break;
        }
      }
      cache.set(parent, found);
    }
    return cache.get(parent);
  };
  return ranges.filter((r) => {
    const node = r.startContainer;
    return node.nodeType === Node.TEXT_NODE && node.parentElement && hasBlockChild(node.parentElement);
  });
}

function ensureFindLayer(editor) {
  if (findLayer && findLayer.parentNode === editor.parentNode && findLayer.nextSibling === editor) return findLayer;
  if (!findLayer) {
    findLayer = document.createElement('div');
    findLayer.className = 'find-layer';
    findLayer.hidden = true;
  }
  editor.parentNode.insertBefore(findLayer, editor);
  return findLayer;
}

function paintFindBoxes(ranges) {
  const editor = findEditor();
  if (!editor || !editor.parentNode) return;
  const layer = ensureFindLayer(editor);
  layer.textContent = '';
  if (!findMode || ranges.length === 0) {
    layer.hidden = true;
    return;
  }
  layer.style.left = editor.offsetLeft + 'px';
  layer.style.top = editor.offsetTop + 'px';
  layer.style.width = editor.offsetWidth + 'px';
  layer.style.height = editor.offsetHeight + 'px';
  const er = editor.getBoundingClientRect();
  const current = findRanges[findAt];
  for (const range of ranges) {
    for (const rect of range.getClientRects()) {
      if (rect.width <= 0 || rect.bottom < er.top || rect.top > er.bottom) continue;
      const box = document.createElement('div');
      if (range === current) box.className = 'on';
      box.style.left = (rect.left - er.left) + 'px';
      box.style.top = (rect.top - er.top) + 'px';
      box.style.width = rect.width + 'px';
      box.style.height = rect.height + 'px';
      layer.appendChild(box);
    }
  }
  layer.hidden = false;
}

function scrollRangeIntoView(r) {
  const editor = findEditor();
  if (!editor || !r) return;
  const rect = r.getBoundingClientRect();
  if (rect.width === 0 && rect.height === 0) return;
  const er = editor.getBoundingClientRect();
  if (rect.top < er.top + FIND_SCROLL_MARGIN) {
    editor.scrollTop -= er.top + FIND_SCROLL_MARGIN - rect.top;
  } else if (rect.bottom > er.bottom - FIND_SCROLL_MARGIN) {
    editor.scrollTop += rect.bottom - (er.bottom - FIND_SCROLL_MARGIN);
  }
}

function renderFindCount() {
  const count = document.getElementById('find-count');
  const input = document.getElementById('find-input');
  if (!count) return;
  const none = !!input && input.value !== '' && findRanges.length === 0;
  count.classList.toggle('none', none);
  if (!input || input.value === '') count.textContent = '';
  else if (none) count.textContent = '없음';
  else count.textContent = (findAt + 1) + '/' + findRanges.length;
}

function showFindAt() {
  const range = findRanges[findAt];
  if (highlightsSupported() && range) CSS.highlights.set('memo-find-on', new Highlight(range));
  scrollRangeIntoView(range);
  paintFindBoxes(findBoxRanges);
  renderFindCount();
}

// ---- finding ------------------------------------------------------------------------

function runFind(keepAt) {
  clearFindPaint();
  const input = document.getElementById('find-input');
  const query = input ? input.value : '';
  if (query === '') {
    findAt = -1;
    renderFindCount();
    return;
  }
  const needle = squashQuery(query);
  const { text, nodes } = editorTextMap();
  if (nodes.length > 0 && needle !== '') {
    const { s, map } = squashMap(text);
    let from = 0;
    while (findRanges.length < FIND_LIMIT) {
      const at = s.indexOf(needle, from);
      if (at < 0) break;
      from = at + needle.length;  // hits do not overlap
      const span = unsquashSpan(text, map, at, needle.length);
      try {
        const start = posToPoint(nodes, span.start);
        const end = posToPoint(nodes, span.end);
        const range = document.createRange();
        range.setStart(start.node, start.offset);
        range.setEnd(end.node, end.offset);
        findRanges.push(range);
      } catch (e) {
        // A hit whose range cannot be built is left out.
      }
    }
  }
  if (findRanges.length === 0) {
    findAt = -1;
    renderFindCount();
    return;
  }
  if (highlightsSupported()) CSS.highlights.set('memo-find', new Highlight(...findRanges));
  findAt = keepAt === undefined || keepAt === null ? 0 : Math.max(0, Math.min(keepAt, findRanges.length - 1));
  findBoxRanges = rangesNeedingBoxes(findRanges);
  showFindAt();
}

function stepFind(dir) {
  const n = findRanges.length;
  if (n === 0) return;
  findAt = (findAt + dir + n) % n;
  showFindAt();
}

function openFind() {
  const memo = openMemoRecord();
  if (!memo || memoHidden(memo) || !highlightsSupported()) return;
  const input = document.getElementById('find-input');
  if (!input) return;
  if (findMode) {
    input.focus();
    input.select();
    return;
  }
  findMode = true;
  document.body.classList.add('finding');
  input.focus();
  input.select();
  runFind();
}

function closeFind(refocus) {
  if (!findMode) return;
  findMode = false;
  document.body.classList.remove('finding');
  clearFindPaint();
  findAt = -1;
  const input = document.getElementById('find-input');
  const count = document.getElementById('find-count');
  if (input) input.value = '';
  if (count) {
    count.textContent = '';
    count.classList.remove('none');
  }
  if (refocus !== false) hooks.focusEditor();
}

// ---- the find bar ---------------------------------------------------------------------

(function wireFindBar() {
  const input = document.getElementById('find-input');
  if (!input) return;
  input.addEventListener('input', () => runFind());
  input.addEventListener('keydown', (e) => {
    if (e.isComposing) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();  // the panel stays open
      closeFind();
    } else if (e.key === 'ArrowDown' || (e.key === 'Enter' && !e.shiftKey)) {
      e.preventDefault();
      stepFind(1);
    } else if (e.key === 'ArrowUp' || (e.key === 'Enter' && e.shiftKey)) {
      e.preventDefault();
      stepFind(-1);
    }
  });
  const button = (id, fn) => {
    const el = document.getElementById(id);
    if (!el) return;
    el.addEventListener('mousedown', (e) => e.preventDefault());  // the input keeps the focus
    el.addEventListener('click', fn);
  };
  button('find-prev', () => stepFind(-1));
  button('find-next', () => stepFind(1));
  button('find-close', () => closeFind());

  const repaint = () => {
    if (findMode && findBoxRanges.length > 0) paintFindBoxes(findBoxRanges);
  };
  const editor = findEditor();
  if (editor) editor.addEventListener('scroll', repaint, { passive: true });
  window.addEventListener('resize', repaint);
})();

// ---- hooks this part fills ------------------------------------------------------------

hooks.openFind = openFind;
hooks.closeFind = closeFind;
hooks.refreshFind = () => {
  if (findMode) runFind(findAt);
};
