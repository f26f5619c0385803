// The rich-text editor of the panel and of the floating note: the memo HTML
// it writes, the line model with bullet lists and checklists, web links and
// file links, paste, and the state of the formatting buttons. Each page makes
// one with createRichEditor(root, host); the host says what an edit changes
// and lends what only that page has (its toast, its prompt, its pictures).

const FILE_LINK_PREFIX = 'pelbofile:';
const BLOCK_NAMES = new Set(['DIV', 'P', 'UL', 'OL', 'LI', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6',
  'PRE', 'FIGURE']);
const CHECKBOX_ZONE_PX = 22;
const TOOLBAR_DELAY_MS = 80;
// Edits after which leaving the editor ends its undo history: each step the
// web view keeps costs the page memory for as long as it runs.
const UNDO_EDITS_KEPT = 500;

// An Enter that only ends an input-method composition (Hangul) is not a
// line break: acting on it would drop or double the last syllable.
function isCompositionKey(e) {
  return e.isComposing || e.keyCode === 229;
}

function pathToFileUrl(p) {
  return FILE_LINK_PREFIX + p;
}

function webLinkHref(text) {
  return /^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : 'https://' + text;
}

function selectRange(range) {
  const sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
}

function placeCaretEnd(el) {
  const range = document.createRange();
  range.selectNodeContents(el);
  range.collapse(false);
  selectRange(range);
}

function runCommand(cmd, value) {
  try {
    document.execCommand(cmd, false, value === undefined ? null : value);
  } catch (e) { /* a refused command changes nothing */ }
}

// host (every member optional):
//   changed()                   the content changed: store the root's HTML
//   toast(text)                 a short notice
//   askText(message, hint)      a promise of the typed text, or null
//   pickFileLink()              a promise of a chosen path, or null
//   insertImage(src)            put a stored picture at the caret
//   openUrl(url)                open a link (default: memoAPI.openUrl)
function createRichEditor(editorEl, host) {
  const changed = () => { if (host.changed) host.changed(); };
  host = {
    toast: () => {},
    askText: async () => null,
    pickFileLink: async () => null,
    insertImage: () => {},
    openUrl: (url) => { Promise.resolve(memoAPI.openUrl(url)).catch(() => {}); },
    ...host,
  };

  let savedRange = null;
  let toolbarTimer = null;
  let editsSinceHistoryCleared = 0;

  // The root's content was replaced: a saved selection points nowhere now,
  // and neither do the undo steps of the content that went.
  function contentReplaced() {
    savedRange = null;
    forgetUndoHistory();
  }

  // WebKit keeps every undo step of the page, with the nodes it touched,
  // until the page's history is cleared, and a page has no call for that;
  // a new frame's first load clears it (at once, so the frame goes again).
  function forgetUndoHistory() {
    const frame = document.createElement('iframe');
    frame.hidden = true;
    document.body.appendChild(frame);
    frame.remove();
    editsSinceHistoryCleared = 0;
  }

  // ---- sync, focus and commands ------------------------------------------------

  function focusEditor() {
    const sel = window.getSelection();
    // Focusing may move the caret to the start: keep a selection already in
    // the editor, else restore the saved one.
    const current = sel.rangeCount > 0 && editorEl.contains(sel.getRangeAt(0).startContainer)
      ? sel.getRangeAt(0).cloneRange() : null;
    editorEl.focus();
    const range = current || (savedRange && editorEl.contains(savedRange.startContainer) ? savedRange : null);
    if (range) {
      sel.removeAllRanges();
      sel.addRange(range);
    }
  }

  function exec(cmd, value) {
    focusEditor();
    runCommand(cmd, value);
    changed();
    updateToolbar();
  }

  function updateToolbar() {
    for (const button of document.querySelectorAll('[data-cmd]')) {
      let on = false;
      try {
        on = document.queryCommandState(button.dataset.cmd) === true;
      } catch (e) {
        on = false;
      }
      button.classList.toggle('on', on);
    }
  }

  document.addEventListener('selectionchange', () => {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || !editorEl.contains(sel.anchorNode)) return;
    savedRange = sel.getRangeAt(0).cloneRange();
    if (toolbarTimer !== null) clearTimeout(toolbarTimer);
    toolbarTimer = setTimeout(() => {
      toolbarTimer = null;
      updateToolbar();
    }, TOOLBAR_DELAY_MS);
  });

  // The selection when it is inside the editor and not empty, else null.
  function editorSelectionRange() {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return null;
    const range = sel.getRangeAt(0);
    if (!editorEl.contains(range.startContainer) || !editorEl.contains(range.endContainer)) return null;
    return range;
  }

  // ---- formatting ---------------------------------------------------------------

  function unwrap(el) {
    const parent = el.parentNode;
    while (el.firstChild) parent.insertBefore(el.firstChild, el);
    parent.removeChild(el);
  }

  function clearFormat() {
    focusEditor();
    runCommand('removeFormat');
    for (const span of Array.from(editorEl.querySelectorAll('span[style]'))) {
      if (!span.style.fontSize) continue;
      span.style.removeProperty('font-size');
      if ((span.getAttribute('style') || '').trim() === '') unwrap(span);
    }
    changed();
    updateToolbar();
  }

  function applySize(px) {
    focusEditor();
    runCommand('fontSize', '7');
    for (const font of Array.from(editorEl.querySelectorAll('font[size="7"]'))) {
      const span = document.createElement('span');
      span.style.fontSize = px + 'px';
      while (font.firstChild) span.appendChild(font.firstChild);
      font.replaceWith(span);
    }
    changed();
  }

  // ---- lines and lists -------------------------------------------------------------

  function topBlockOf(node) {
    if (!node || node === editorEl || !editorEl.contains(node)) return null;
    while (node.parentNode !== editorEl) node = node.parentNode;
    return node;
  }

  function emptyLine() {
    const div = document.createElement('div');
    div.appendChild(document.createElement('br'));
    return div;
  }

  // Every direct child becomes a line of its own: loose text and inline
  // elements are gathered into divs, br line breaks become div boundaries.
  // Nodes are moved, not copied, so the caret's nodes stay valid.
  function normalizeLines() {
    let line = null;
    let child = editorEl.firstChild;
    while (child) {
      const next = child.nextSibling;
      if (child.nodeType === Node.ELEMENT_NODE && BLOCK_NAMES.has(child.nodeName)) {
        line = null;
      } else if (child.nodeName === 'IMG' && child.classList.contains('free')) {
        line = null;
      } else if (child.nodeName === 'BR') {
        if (line) child.remove();
        else editorEl.replaceChild(emptyLine(), child);
        line = null;
      } else {
        if (!line) {
          line = document.createElement('div');
          editorEl.insertBefore(line, child);
        }
        line.appendChild(child);
      }
      child = next;
    }
  }

  // A boundary given as (editor, offset) names the child at that offset.
  function boundaryBlock(container, offset, isEnd) {
    if (container === editorEl) {
      const kids = editorEl.childNodes;
      const node = isEnd ? kids[Math.max(0, offset - 1)] : kids[Math.min(offset, kids.length - 1)];
      return node || null;
    }
    return topBlockOf(container);
  }

  function linesInRange(range) {
    const first = boundaryBlock(range.startContainer, range.startOffset, false);
    if (!first) return [];
    const last = boundaryBlock(range.endContainer, range.endOffset, true) || editorEl.lastElementChild;
    const lines = [];
    for (let el = first; el; el = el.nextElementSibling) {
      if (el.nodeType !== Node.ELEMENT_NODE) continue;
      if (el.nodeName === 'UL') {
        for (const li of el.children) {
          if (li.nodeName === 'LI' && range.intersectsNode(li)) lines.push(li);
        }
      } else if (el.nodeName !== 'IMG' && range.intersectsNode(el)) {
        // A free picture is not a line: it must never become a list item.
        lines.push(el);
      }
      if (el === last) break;
    }
    return lines;
  }

  function listKindOf(li) {
    return li.parentNode && li.parentNode.nodeName === 'UL' && li.parentNode.classList.contains('todo');
  }

  // No empty class attributes are left behind in the memo HTML.
  function dropEmptyClass(el) {
    if (el.getAttribute('class') === '') el.removeAttribute('class');
  }

  function setListKind(ul, todo) {
    ul.classList.toggle('todo', todo);
    dropEmptyClass(ul);
  }

  function newList(todo) {
    const ul = document.createElement('ul');
    if (todo) ul.className = 'todo';
    return ul;
  }

  function moveChildren(from, to) {
    while (from.firstChild) to.appendChild(from.firstChild);
    if (!to.firstChild) to.appendChild(document.createElement('br'));
  }

  function blockToLI(div, todo) {
    const ul = newList(todo);
    const li = document.createElement('li');
    moveChildren(div, li);
    ul.appendChild(li);
    div.replaceWith(ul);
    placeCaretEnd(li);
    return li;
  }

  function itemsAfter(li) {
    const out = [];
    for (let n = li.nextElementSibling; n; n = n.nextElementSibling) if (n.nodeName === 'LI') out.push(n);
    return out;
  }

  function dropIfEmpty(ul) {
    if (!Array.from(ul.children).some((n) => n.nodeName === 'LI')) ul.remove();
  }

  function liToLine(li) {
    const ul = li.parentNode;
    const todo = listKindOf(li);
    const div = document.createElement('div');
    moveChildren(li, div);
    const following = itemsAfter(li);
    ul.after(div);
    if (following.length > 0) {
      const tail = newList(todo);
      for (const item of following) tail.appendChild(item);
      div.after(tail);
    }
    li.remove();
    dropIfEmpty(ul);
    placeCaretEnd(div);
    return div;
  }
  // A picture's item left with nothing but the picture's place becomes a
  // plain line: no empty bullet or checkbox is left behind.
  function liToLineIfEmpty(li) {
    if (!li || !li.isConnected || li.nodeName !== 'LI' || li.querySelector('img')) return;
    if (li.textContent.replace(/\u200B/g, '').trim() !== '') return;
    liToLine(li);
  }


  function switchLI(li, todo) {
    const ul = li.parentNode;
    const items = Array.from(ul.children).filter((n) => n.nodeName === 'LI');
    if (items.length === 1) {
      setListKind(ul, todo);
    } else {
      const oldKind = listKindOf(li);
      const following = itemsAfter(li);
      const own = newList(todo);
      ul.after(own);
      own.appendChild(li);
      if (following.length > 0) {
        const tail = newList(oldKind);
        for (const item of following) tail.appendChild(item);
        own.after(tail);
      }
      dropIfEmpty(ul);
    }
    placeCaretEnd(li);
    return li;
  }

  function toggleList(todo) {
    editorEl.focus();
    if (!editorEl.firstChild) {
      const line = emptyLine();
      editorEl.appendChild(line);
      placeCaretEnd(line);
    }
    const sel = window.getSelection();
    const inside = sel.rangeCount > 0 && editorEl.contains(sel.getRangeAt(0).startContainer);
    if (!inside && savedRange && editorEl.contains(savedRange.startContainer)) selectRange(savedRange);
    if (sel.rangeCount === 0) return;

    let range = sel.getRangeAt(0);
    const start = [range.startContainer, range.startOffset];
    const end = [range.endContainer, range.endOffset];
    normalizeLines();
    try {
      range = document.createRange();
      range.setStart(start[0], start[1]);
      range.setEnd(end[0], end[1]);
    } catch (e) { /* keep the range as it is */ }

    const lines = linesInRange(range);
    if (lines.length === 0) {
      changed();
      return;
    }
    const ofKind = (el) => el.nodeName === 'LI' && listKindOf(el) === todo;
    if (lines.every(ofKind)) {
      for (const li of lines) liToLine(li);
    } else {
      for (const line of lines) {
        if (line.nodeName === 'LI') {
          if (!ofKind(line)) switchLI(line, todo);
        } else {
          blockToLI(line, todo);
        }
      }
    }
    changed();
  }

  // ---- checklists -------------------------------------------------------------------

  function checklistItemAt(e) {
    const target = e.target instanceof Element ? e.target : null;
    const li = target ? target.closest('li') : null;
    if (!li || !editorEl.contains(li) || !listKindOf(li)) return null;
    const x = e.clientX - li.getBoundingClientRect().left;
    return x >= 0 && x < CHECKBOX_ZONE_PX ? li : null;
  }

  editorEl.addEventListener('mousedown', (e) => {
    // A quick double click on the box must not select a word.
    if (checklistItemAt(e)) e.preventDefault();
  });

  editorEl.addEventListener('click', (e) => {
    const link = e.target instanceof Element ? e.target.closest('a[href]') : null;
    if (link && editorEl.contains(link)) {
      e.preventDefault();
      const raw = link.getAttribute('href') || '';
      const url = raw.startsWith(FILE_LINK_PREFIX) ? raw.slice(FILE_LINK_PREFIX.length) : link.href;
      host.openUrl(url);
      return;
    }
    const li = checklistItemAt(e);
    if (!li) return;
    const sel = window.getSelection();
    if (sel && !sel.isCollapsed) return;  // a text selection ended here
    li.classList.toggle('done');
    dropEmptyClass(li);
    changed();
  });

  // The web view binds no key to its own undo history here.
  editorEl.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || isCompositionKey(e)) return;
    const key = e.key.toLowerCase();
    const redo = key === 'y' || (key === 'z' && e.shiftKey);
    if (key !== 'z' && !redo) return;
    e.preventDefault();
    document.execCommand(redo ? 'redo' : 'undo');
  });

  editorEl.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || isCompositionKey(e)) return;
    const sel = window.getSelection();
    const anchor = sel && sel.anchorNode;
    const start = anchor ? (anchor.nodeType === Node.ELEMENT_NODE ? anchor : anchor.parentElement) : null;
    const li = start ? start.closest('li') : null;
    if (!li || !editorEl.contains(li) || !listKindOf(li) || !li.classList.contains('done')) return;
    // The web view splits the item after this handler; the new item copies
    // the class of the old one.
    setTimeout(() => {
      const now = window.getSelection();
      const node = now && now.anchorNode;
      const el = node ? (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement) : null;
      const item = el ? el.closest('li') : null;
      if (item && item !== li && editorEl.contains(item) && listKindOf(item)) {
        item.classList.remove('done');
        dropEmptyClass(item);
        changed();
      }
    }, 0);
  });

  // ---- links -------------------------------------------------------------------------

  async function linkSelection() {
    const range = editorSelectionRange();
    if (!range) {
      host.toast('먼저 링크를 걸 글자를 드래그해서 선택하세요');
      return;
    }
    const copy = range.cloneRange();
    const text = await host.askText('링크 주소를 입력하세요', 'https://example.com');
    if (!text) {
      focusEditor();
      return;
    }
    editorEl.focus();
    selectRange(copy);
    runCommand('createLink', webLinkHref(text));
    changed();
    updateToolbar();
  }

  async function fileLinkSelection() {
    const range = editorSelectionRange();
    if (!range) {
      host.toast('먼저 링크를 걸 글자를 드래그해서 선택하세요');
      return;
    }
    const copy = range.cloneRange();
    let path = null;
    try {
      path = await host.pickFileLink();
    } catch (e) {
      path = null;
    }
    if (typeof path !== 'string' || path === '') {
      focusEditor();
      return;
    }
    editorEl.focus();
    selectRange(copy);
    // The raw path, not a file URL: no percent-encoding of non-ASCII names.
    runCommand('createLink', pathToFileUrl(path));
    changed();
    updateToolbar();
  }

  // ---- paste ---------------------------------------------------------------------------

  // The web view's HTML insertion copies the editor's computed font into an
  // inline style; a link built as a node carries only its address and text
  // (set as an attribute value and a text, never parsed as markup).
  function insertLinkAtSelection(href, text) {
    focusEditor();
    const sel = window.getSelection();
    if (sel.rangeCount === 0) return;
    const range = sel.getRangeAt(0);
    range.deleteContents();
    const a = document.createElement('a');
    a.setAttribute('href', href);
    a.textContent = text;
    range.insertNode(a);
    range.setStartAfter(a);
    range.collapse(true);
    selectRange(range);
    changed();
    updateToolbar();
  }

  const LONE_ADDRESS = /^(?:https?:\/\/|www\.)\S*\.\S+$/i;
  const LINE_BREAK = /\r\n|\r|\n/;

  // The line a caret node belongs to: the nearest line block inside the
  // editor (a div line, a list item, or another block the line model keeps).
  function lineBlockOf(node) {
    for (let n = node; n && n !== editorEl; n = n.parentNode) {
      if (n.nodeType === Node.ELEMENT_NODE && BLOCK_NAMES.has(n.nodeName) && n.nodeName !== 'UL' &&
          n.nodeName !== 'OL') {
        return n;
      }
    }
    return null;
  }

  // Loose text and inline elements around a caret directly in the editor go
  // into a div line of their own (as normalizeLines would put them), so the
  // caret's line can be split. Answers the line.
  function wrapLooseLine(container, offset) {
    if (container.nodeName === 'UL' || container.nodeName === 'OL') {
      const item = document.createElement('li');
      item.appendChild(document.createElement('br'));
      container.insertBefore(item, container.childNodes[offset] || null);
      return [item, item, 0];
    }
    if (container === editorEl) {
      const line = emptyLine();
      editorEl.insertBefore(line, editorEl.childNodes[offset] || null);
      return [line, line, 0];
    }
    const top = topBlockOf(container);
    const loose = (n) => n && !(n.nodeType === Node.ELEMENT_NODE && BLOCK_NAMES.has(n.nodeName)) &&
      n.nodeName !== 'BR' && !(n.nodeName === 'IMG' && n.classList.contains('free'));
    let first = top;
    while (loose(first.previousSibling)) first = first.previousSibling;
    const line = document.createElement('div');
    editorEl.insertBefore(line, first);
    for (let n = first; loose(n);) {
      const next = n.nextSibling;
      line.appendChild(n);
      n = next;
    }
    // A line break that ended the loose run is the div's end now.
    if (line.nextSibling && line.nextSibling.nodeName === 'BR') line.nextSibling.remove();
    return [line, container, offset];
  }

  function lineElement(tag, text) {
    const line = document.createElement(tag);
    if (text === '') line.appendChild(document.createElement('br'));
    else line.textContent = text;
    return line;
  }

  function isBlankFragment(frag) {
    return frag.textContent === '' && !frag.querySelector('img');
  }

  // Inserts text of several lines at the selection the way Enter would split
  // the lines, built as nodes in one pass: the web view's own conversion of
  // line breaks takes time that grows with the square of the line count.
  function insertPlainLines(lines) {
    focusEditor();
    const sel = window.getSelection();
    if (sel.rangeCount === 0 || !editorEl.contains(sel.getRangeAt(0).startContainer)) return;
    if (!sel.isCollapsed) runCommand('delete');
    if (sel.rangeCount === 0) return;
    let container = sel.getRangeAt(0).startContainer;
    let offset = sel.getRangeAt(0).startOffset;
    let block = lineBlockOf(container);
    if (!block) [block, container, offset] = wrapLooseLine(container, offset);

    // Everything after the caret moves to the end of the last pasted line.
    const split = document.createRange();
    split.setStart(container, offset);
    split.setEnd(block, block.childNodes.length);
    const tail = split.extractContents();

    if (lines[0] !== '') split.insertNode(document.createTextNode(lines[0]));
    if (block.textContent === '' && !block.querySelector('img, br')) block.appendChild(document.createElement('br'));

    const fragment = document.createDocumentFragment();
    const tag = block.nodeName === 'LI' ? 'li' : 'div';
    for (let i = 1; i < lines.length; i += 1) fragment.appendChild(lineElement(tag, lines[i]));
    const last = fragment.lastChild;
    const lastText = last.firstChild;
    if (!isBlankFragment(tail)) {
      if (lastText.nodeName === 'BR') lastText.remove();
      last.appendChild(tail);
    }
    block.after(fragment);

    const caret = document.createRange();
    if (lastText.isConnected && lastText.nodeType === Node.TEXT_NODE) caret.setStart(lastText, lastText.length);
    else caret.setStart(last, 0);
    caret.collapse(true);
    selectRange(caret);
    last.scrollIntoView({ block: 'nearest' });
    // The toolbar follows from the selection change (its 80 ms timer).
    changed();
  }

  // A pasted text: a lone web address becomes a link, anything else plain text.
  function pasteText(text) {
    const trimmed = text.trim();
    if (LONE_ADDRESS.test(trimmed)) {
      insertLinkAtSelection(/^https?:\/\//i.test(trimmed) ? trimmed : 'https://' + trimmed, trimmed);
      return;
    }
    if (text === '') return;
    const lines = text.split(LINE_BREAK);
    if (lines.length === 1) exec('insertText', text);
    else insertPlainLines(lines);
  }

  // The text of a clipboard: its plain text, else the text of its HTML (a
  // program that offers only HTML). htmlFirst: the data is the web view's own
  // view of what it was about to insert, whose plain text it derived from the
  // HTML with no-break spaces; the HTML's own text is what a person sees.
  function clipboardText(data, htmlFirst) {
    let text = '';
    try {
      const html = data.getData('text/html') || '';
      if (htmlFirst && html !== '') text = memoHtmlText(html);
      if (text === '') text = data.getData('text/plain') || '';
      if (text === '' && !htmlFirst) text = memoHtmlText(html);
    } catch (e) {
      text = '';
    }
    return text;
  }

  function imageItemOf(data) {
    const items = data ? Array.from(data.items || []) : [];
    return items.find((it) => it.kind === 'file' && /^image\//i.test(it.type)) || null;
  }

  // A pasted picture: the clipboard item the page was given, or, when the
  // web view gave the page nothing (it never hands over a picture another
  // program copied), the one the native side reads from the clipboard.
  function pasteImage(item) {
    let stored;
    if (item) {
      const file = item.getAsFile();
      if (!file) return;
      const sub = item.type.split('/')[1] || 'png';
      stored = file.arrayBuffer().then((buf) => memoAPI.saveImage(new Uint8Array(buf), '.' + sub));
    } else {
      stored = memoAPI.pasteImage();
    }
    Promise.resolve(stored)
      .then((src) => {
        if (typeof src === 'string' && src !== '') host.insertImage(src);
      })
      .catch(() => {});
  }

  // A middle click pastes the primary selection through the web view itself;
  // its paste event may show no data either, yet holds no picture.
  const MIDDLE_PASTE_MS = 1000;
  let middleClickAt = -Infinity;
  editorEl.addEventListener('mousedown', (e) => {
    if (e.button === 1) middleClickAt = performance.now();
  });

  editorEl.addEventListener('paste', (e) => {
    const data = e.clipboardData;
    if (!data) return;
    const image = imageItemOf(data);
    if (image) {
      e.preventDefault();
      pasteImage(image);
      return;
    }
    // Text offered only as UTF8_STRING or STRING (terminals, xclip) shows no
    // types, yet its text is there; the web view's own paste would insert
    // nothing.
    const text = clipboardText(data);
    const types = Array.from(data.types || []);
    // Without any clipboard data the clipboard may hold a picture another
    // program copied, which the web view never hands over: it would insert an
    // address that does not load.
    if (text === '' && types.length === 0 && data.items.length === 0) {
      if (performance.now() - middleClickAt < MIDDLE_PASTE_MS) return;
      e.preventDefault();
      pasteImage(null);
      return;
    }
    // Formatting from other programs never comes in: only the text.
    e.preventDefault();
    pasteText(text);
  });

  // What the web view pastes by itself (the primary selection on a middle
  // click, a paste event that showed no data) follows the same rule: only
  // the text.
  editorEl.addEventListener('beforeinput', (e) => {
    if (e.inputType !== 'insertFromPaste' || !e.cancelable) return;
    const data = e.dataTransfer;
    if (data && imageItemOf(data)) {
      e.preventDefault();
      pasteImage(imageItemOf(data));
      return;
    }
    if (data && data.files && data.files.length > 0) return;
    e.preventDefault();
    const target = typeof e.getTargetRanges === 'function' ? e.getTargetRanges()[0] : null;
    if (target && editorEl.contains(target.startContainer)) {
      const range = document.createRange();
      range.setStart(target.startContainer, target.startOffset);
      range.setEnd(target.endContainer, target.endOffset);
      selectRange(range);
    }
    pasteText(data ? clipboardText(data, true) : '');
  });

  // Dropped content is held to what the editor writes itself (before the
  // editor's own input listener below copies it into the memo).
  editorEl.addEventListener('input', (e) => {
    if (e.inputType === 'insertFromDrop') cleanMemoTree(editorEl);
  });

  runCommand('defaultParagraphSeparator', 'div');
  runCommand('styleWithCSS', false);
  editorEl.addEventListener('input', changed);
  editorEl.addEventListener('input', () => { editsSinceHistoryCleared += 1; });
  editorEl.addEventListener('blur', () => {
    if (editsSinceHistoryCleared > UNDO_EDITS_KEPT) forgetUndoHistory();
  });

  return {
    root: editorEl, focus: focusEditor, exec, updateToolbar, contentReplaced, clearFormat, applySize,
    toggleList, linkSelection, fileLinkSelection, pasteText, topBlockOf, linesInRange, normalizeLines,
    blockToLI, liToLine, liToLineIfEmpty, switchLI, editorSelectionRange,
  };
}
