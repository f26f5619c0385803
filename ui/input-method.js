// ------------------------------------------------------------------------
// Input-method compositions (Hangul through ibus). The syllable being
// composed belongs to the field where it was typed, and lands there once.
//
// What the web view and the input method do, in order:
// - A mouse press resets the input method: the web view first drops the
//   shown syllable (compositionend with no data), the page then handles the
//   press (the focus may move), and only after that does the input method
//   commit the syllable, into whatever has the focus by then.
// - The window losing the focus: the web view keeps the shown syllable as
//   text (compositionend with the syllable), then the input method commits
//   the same syllable a second time.
// - Every syllable boundary while typing: the shown syllable is dropped
//   (compositionend with no data), then committed into the same place. On
//   a checklist line that held only the syllable, dropping it removes the
//   line's item too.
// So a dropped syllable is put back at its place before any mouse press,
// window blur or panel change is handled, and the input method's late
// commit of a syllable already in place is taken out again.
// ------------------------------------------------------------------------

const IME_ECHO_MS = 1000;

let imeComposing = null;  // { el, text }: the composition shown now
let imeDropped = null;    // { el, marker, text }: dropped, its commit not seen yet
let imeEcho = null;       // { text, until }: in place; a commit of it is a repeat
let imeRepeat = null;     // { el, text }: the commit being taken out again

// The field an event belongs to: an input, a text area or the root of the
// editable content.
function imeFieldOf(node) {
  let el = node && node.nodeType === Node.ELEMENT_NODE ? node : node && node.parentElement;
  if (!el) return null;
  if (el.nodeName === 'INPUT' || el.nodeName === 'TEXTAREA') return el;
  if (!el.isContentEditable) return null;
  while (el.parentElement && el.parentElement.isContentEditable) el = el.parentElement;
  return el;
}

function imeIsTextField(el) {
  return el.nodeName === 'INPUT' || el.nodeName === 'TEXTAREA';
}

// Where the dropped syllable stood: an offset in a text field, a live range
// in editable content.
function imeMarkerOf(el) {
  if (imeIsTextField(el)) return typeof el.selectionStart === 'number' ? el.selectionStart : null;
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !el.contains(sel.getRangeAt(0).startContainer)) return null;
  const range = sel.getRangeAt(0).cloneRange();
  range.collapse(true);
  return range;
}

function imeAnnounce(el, text) {
  el.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: text }));
}

// Puts the dropped syllable back where it was typed.
function imePutBack(dropped) {
  const { el, marker, text } = dropped;
  if (!el.isConnected || marker === null) return;
  if (imeIsTextField(el)) {
    const at = Math.min(marker, el.value.length);
    el.setRangeText(text, at, at, 'end');
  } else {
    const node = marker.startContainer;
    if (!el.contains(node)) return;
    if (node.nodeType === Node.TEXT_NODE) {
      node.insertData(marker.startOffset, text);
    } else {
      const before = node.childNodes[marker.startOffset] || null;
      const textNode = document.createTextNode(text);
      // An empty line's placeholder break goes once the line has text.
      if (before && before.nodeName === 'BR' && node.childNodes.length === 1) node.replaceChild(textNode, before);
      else node.insertBefore(textNode, before);
    }
  }
  imeAnnounce(el, text);
}

// Finishes a composition before anything reads or moves the focus: a
// dropped syllable goes back to its field now, and the input method's own
// commit of it, whenever it comes, is taken out again.
// (text: the committed form when known; the shown syllable otherwise.)
function finishComposition(text) {
  if (!imeDropped) return;
  const dropped = typeof text === 'string' && text !== '' ? { ...imeDropped, text } : imeDropped;
  imeDropped = null;
  imeEcho = { text: dropped.text, until: Date.now() + IME_ECHO_MS };
  imePutBack(dropped);
}

// The text just inserted before the caret of el, taken out again.
function imeTakeOut(el, text) {
  if (imeIsTextField(el)) {
    const end = el.selectionStart;
    if (typeof end === 'number' && end >= text.length && el.value.slice(end - text.length, end) === text) {
      el.setRangeText('', end - text.length, end, 'end');
    }
    return;
  }
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const range = sel.getRangeAt(0);
  const node = range.startContainer;
  const end = range.startOffset;
  if (node.nodeType === Node.TEXT_NODE && el.contains(node) && end >= text.length &&
      node.data.slice(end - text.length, end) === text) {
    node.deleteData(end - text.length, text.length);
    if (node.data === '') {
      const line = node.parentNode;
      node.remove();
      if (line && line !== el && !line.firstChild) line.appendChild(document.createElement('br'));
    }
  }
}

// ---- checklist and bullet lines keep their items -----------------------------

function imeListOf(node, root) {
  for (let n = node; n && n !== root; n = n.parentNode) {
    if (n.nodeName === 'LI') return null;
    if (n.nodeName === 'UL') return n;
  }
  return null;
}

// Loose nodes directly inside the list at the caret go into an item of
// their own, and a list left without any item at the caret gets an empty
// one, so the next committed syllable lands in an item.
// Answers whether it changed anything.
function keepCaretLineAnItem(root) {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return false;
  const range = sel.getRangeAt(0);
  const ul = imeListOf(range.startContainer, root);
  if (!ul || !root.contains(ul)) return false;
  const caret = [range.startContainer, range.startOffset];
  // A caret between the list's children keeps to the loose node beside it.
  const after = caret[0] === ul ? ul.childNodes[caret[1]] || null : null;
  const before = caret[0] === ul && caret[1] > 0 ? ul.childNodes[caret[1] - 1] : null;

  let li = null;
  let child = ul.firstChild;
  while (child) {
    const next = child.nextSibling;
    if (child.nodeName === 'LI') {
      li = null;
    } else {
      if (!li) {
        li = document.createElement('li');
        ul.insertBefore(li, child);
      }
      li.appendChild(child);
    }
    child = next;
  }

  const restored = document.createRange();
  const indexIn = (node) => Array.prototype.indexOf.call(node.parentNode.childNodes, node);
  if (caret[0] !== ul) {
    restored.setStart(caret[0], Math.min(caret[1], caret[0].nodeType === Node.TEXT_NODE
      ? caret[0].length : caret[0].childNodes.length));
  } else if (after && after.nodeName !== 'LI') {
    restored.setStart(after.parentNode, indexIn(after));
  } else if (before && before.nodeName !== 'LI') {
    restored.setStart(before.parentNode, indexIn(before) + 1);
  } else {
    // The caret stood between items: an empty item takes it.
    const item = document.createElement('li');
    item.appendChild(document.createElement('br'));
    ul.insertBefore(item, after);
    restored.setStart(item, 0);
  }
  restored.collapse(true);
  sel.removeAllRanges();
  sel.addRange(restored);
  return true;
}

// ---- listeners ------------------------------------------------------------------

window.addEventListener('compositionstart', (e) => {
  imeComposing = { el: imeFieldOf(e.target), text: '' };
  imeDropped = null;
  imeEcho = null;
}, true);

window.addEventListener('compositionupdate', (e) => {
  if (imeComposing) imeComposing.text = e.data || '';
}, true);

window.addEventListener('compositionend', (e) => {
  const el = imeFieldOf(e.target);
  const shown = imeComposing;
  imeComposing = null;
  if (el && !imeIsTextField(el) && keepCaretLineAnItem(el)) imeAnnounce(el, '');
  if (imeRepeat) return;
  if (!e.data) {
    if (el && shown && shown.text) imeDropped = { el, marker: imeMarkerOf(el), text: shown.text };
  } else {
    imeDropped = null;
    imeEcho = { text: e.data, until: Date.now() + IME_ECHO_MS };
  }
}, true);

window.addEventListener('beforeinput', (e) => {
  if (e.inputType !== 'insertFromComposition' || imeComposing) return;
  const el = imeFieldOf(e.target);
  const text = e.data || '';
  if (imeDropped && imeDropped.el === el) {
    // The commit of the dropped syllable, at its place (at a syllable
    // boundary the committed form may differ from the shown one).
    imeDropped = null;
    return;
  }
  // Focus moved away from the dropped syllable without a press (or it is
  // the repeat of text already in place): the syllable stays where it was
  // typed, and this copy goes.
  if (imeDropped) finishComposition(text);
  if (el && imeEcho && imeEcho.text === text && Date.now() <= imeEcho.until) imeRepeat = { el, text };
}, true);

window.addEventListener('input', (e) => {
  if (!imeRepeat || !e.isTrusted) return;
  const { el, text } = imeRepeat;
  if (imeFieldOf(e.target) !== el) return;
  imeRepeat = null;
  imeEcho = null;
  imeTakeOut(el, text);
  e.stopImmediatePropagation();
}, true);

window.addEventListener('keyup', (e) => {
  // Backspace or Delete took the last letter of the syllable: nothing to commit.
  if (imeDropped && (e.key === 'Backspace' || e.key === 'Delete')) imeDropped = null;
}, true);

window.addEventListener('mousedown', () => finishComposition(), true);
// Before the page's own blur handling folds the panel.
window.addEventListener('blur', () => finishComposition());
