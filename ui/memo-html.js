// Memo HTML as the editor itself writes it, shared by every page that shows
// a memo in an editor. A memo's HTML is stored user data: whatever came into
// a memo file (an older version, another program, a hand edit) must not
// restyle, cover or script the page that shows it, so it is cleaned before
// it reaches an editor. The browser's own parser reads it, into an inert
// template (nothing runs, nothing is fetched).
(function () {
  'use strict';

  // Elements that are never memo content; they go with everything inside.
  const DROPPED = new Set(['script', 'style', 'link', 'meta', 'base', 'iframe', 'frame', 'frameset', 'object',
    'embed', 'applet', 'portal']);
  // A form goes, its contents stay.
  const UNWRAPPED = new Set(['form']);
  // The only classes the editor gives elements: checklists, done items and
  // free pictures. Any other class would take on the page's own styles.
  const OWN_CLASSES = { ul: ['todo'], li: ['done'], img: ['free'] };
  const ESCAPING_POSITIONS = new Set(['fixed', 'sticky', '-webkit-sticky']);

  function unwrap(el) {
    const parent = el.parentNode;
    while (el.firstChild) parent.insertBefore(el.firstChild, el);
    el.remove();
  }

  function cleanClasses(el, name) {
    const own = OWN_CLASSES[name] || [];
    const kept = Array.from(el.classList).filter((c) => own.includes(c));
    if (kept.length === el.classList.length) return false;
    if (kept.length === 0) el.removeAttribute('class');
    else el.setAttribute('class', kept.join(' '));
    return true;
  }

  // Only a style that takes the element out of the editor is rewritten;
  // any other style attribute stays byte for byte.
  function cleanStyle(el) {
    const position = el.style.getPropertyValue('position').trim().toLowerCase();
    if (!ESCAPING_POSITIONS.has(position)) return false;
    el.style.removeProperty('position');
    if ((el.getAttribute('style') || '').trim() === '') el.removeAttribute('style');
    return true;
  }

  function cleanAttributes(el, name) {
    let changed = false;
    for (const attr of Array.from(el.attributes)) {
      const key = attr.name.toLowerCase();
      // Event handlers, and ids and names, which would shadow the page's
      // own elements (getElementById finds the first in the document).
      if (key.startsWith('on') || key === 'id' || key === 'name') {
        el.removeAttribute(attr.name);
        changed = true;
      }
    }
    if (el.hasAttribute('class') && cleanClasses(el, name)) changed = true;
    if (el.hasAttribute('style') && cleanStyle(el)) changed = true;
    return changed;
  }

  // The element after el in document order inside root, past el's own
  // descendants when skipInside.
  function nextElement(el, root, skipInside) {
    if (!skipInside && el.firstElementChild) return el.firstElementChild;
    for (let n = el; n && n !== root; n = n.parentNode) {
      if (n.nextElementSibling) return n.nextElementSibling;
    }
    return null;
  }

  // Cleans a tree in place; answers whether anything changed. The walk is
  // a loop, so depth costs nothing.
  function cleanMemoTree(root) {
    let changed = false;
    let el = root.firstElementChild;
    while (el) {
      const name = el.localName.toLowerCase();
      if (DROPPED.has(name)) {
        const next = nextElement(el, root, true);
        el.remove();
        changed = true;
        el = next;
        continue;
      }
      if (cleanAttributes(el, name)) changed = true;
      if (UNWRAPPED.has(name)) {
        // Its children take its place and are walked next.
        const next = nextElement(el, root, false);
        unwrap(el);
        changed = true;
        el = next;
        continue;
      }
      el = nextElement(el, root, false);
    }
    return changed;
  }

  // The HTML cleaned, or the very same text when nothing had to go.
  function cleanMemoHtml(html) {
    if (typeof html !== 'string' || html.indexOf('<') < 0) return html;
    const tpl = document.createElement('template');
    tpl.innerHTML = html;
    return cleanMemoTree(tpl.content) ? tpl.innerHTML : html;
  }

  // ---- the text of HTML from other programs ---------------------------------

  const LINE_BLOCKS = new Set(['address', 'article', 'aside', 'blockquote', 'dd', 'div', 'dl', 'dt', 'fieldset',
    'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li', 'main',
    'nav', 'ol', 'p', 'pre', 'section', 'table', 'tr', 'ul']);
  const NO_TEXT = new Set(['script', 'style', 'template', 'head', 'title', 'noscript', 'iframe', 'object', 'svg',
    'math', 'select', 'textarea']);

  // The text a person sees in HTML, lines kept: blocks and br end lines,
  // source white space collapses as the page would show it (not in pre).
  function memoHtmlText(html) {
    if (typeof html !== 'string' || html === '') return '';
    const doc = new DOMParser().parseFromString(html, 'text/html');
    const lines = [];
    let line = '';
    const endLine = (force) => {
      const text = line.replace(/^ +| +$/g, '');
      if (force || text !== '') lines.push(text);
      line = '';
    };
    // An explicit stack: pasted HTML may nest deeper than the call stack goes.
    const stack = [{ node: doc.body, pre: false, leaving: false }];
    while (stack.length > 0) {
      const { node, pre, leaving } = stack.pop();
      if (leaving) {
        endLine(false);
        continue;
      }
      if (node.nodeType === Node.TEXT_NODE) {
        line += pre ? node.data : node.data.replace(/[ \t\n\r\f]+/g, ' ');
        if (pre && line.includes('\n')) {
          const parts = line.split('\n');
          line = parts.pop();
          for (const part of parts) lines.push(part);
        }
        continue;
      }
      if (node.nodeType !== Node.ELEMENT_NODE && node.nodeType !== Node.DOCUMENT_FRAGMENT_NODE) continue;
      const name = node.localName ? node.localName.toLowerCase() : '';
      if (NO_TEXT.has(name)) continue;
      if (name === 'br') {
        endLine(true);
        continue;
      }
      const block = LINE_BLOCKS.has(name);
      if (block) {
        endLine(false);
        stack.push({ node, pre, leaving: true });
      } else if (name === 'td' || name === 'th') {
        if (line !== '' && !line.endsWith(' ')) line += ' ';
      }
      const inPre = pre || name === 'pre';
      for (let child = node.lastChild; child; child = child.previousSibling) {
        stack.push({ node: child, pre: inPre, leaving: false });
      }
    }
    endLine(false);
    // A no-break space is how HTML keeps a space visible (web views write one
    // beside inline elements); as text it is a space.
    return lines.join('\n').replace(/\u00a0/g, ' ');
  }

  window.cleanMemoHtml = cleanMemoHtml;
  window.cleanMemoTree = cleanMemoTree;
  window.memoHtmlText = memoHtmlText;
})();
