// Pictures inside an editor: the first size of a new picture, and selecting,
// resizing by the corners and moving a picture freely. Shared by the main
// page and the floating note; each passes its editor and what to run after
// a change. The handles live on the page body, never in the memo HTML.
(function () {
  'use strict';

  const DEFAULT_IMAGE_WIDTH = 260;
  const MIN_IMAGE_WIDTH = 40;
  const MOVE_THRESHOLD = 3;
  const HANDLE_OFFSET = 7;
  const CORNERS = ['nw', 'ne', 'sw', 'se'];

  // A new picture is shown at most DEFAULT_IMAGE_WIDTH wide; onCapped runs
  // when that changed its width.
  function capImageInitialSize(img, onCapped) {
    const cap = () => {
      if (img.naturalWidth <= DEFAULT_IMAGE_WIDTH) return;
      img.style.width = DEFAULT_IMAGE_WIDTH + 'px';
      img.style.height = 'auto';
      if (typeof onCapped === 'function') onCapped(img);
    };
    if (img.complete && img.naturalWidth > 0) cap();
    else img.addEventListener('load', cap, { once: true });
  }

  // The page rounds halves upward.
  const round = (v) => Math.floor(v + 0.5);

  function setupImageEditing(editor, onChange, onDetach) {
    let target = null;
    let resize = null;
    let move = null;

    const handles = {};
    for (const corner of CORNERS) {
      const h = document.createElement('div');
      h.className = 'img-handle corner-' + corner;
      h.style.display = 'none';
      h.dataset.corner = corner;
      h.addEventListener('mousedown', (e) => startResize(e, corner));
      document.body.appendChild(h);
      handles[corner] = h;
    }

    function place() {
      if (!target || !target.isConnected) {
        if (target) hide();
        return;
      }
      const r = target.getBoundingClientRect();
      const at = { nw: [r.left, r.top], ne: [r.right, r.top], sw: [r.left, r.bottom], se: [r.right, r.bottom] };
      for (const corner of CORNERS) {
        const h = handles[corner];
        h.style.left = (at[corner][0] - HANDLE_OFFSET) + 'px';
        h.style.top = (at[corner][1] - HANDLE_OFFSET) + 'px';
        h.style.display = 'block';
      }
    }

    function hide() {
      target = null;
      for (const corner of CORNERS) handles[corner].style.display = 'none';
    }

    function select(img) {
      target = img;
      place();
    }

    // The picture's place inside the editor's scrolled area as it shows now.
    function visiblePosition(img) {
      const r = img.getBoundingClientRect();
      const e = editor.getBoundingClientRect();
      return { left: round(r.left - e.left - editor.clientLeft), top: round(r.top - e.top - editor.clientTop) };
    }

    function startResize(e, corner) {
      if (e.button !== 0 || !target) return;
      e.preventDefault();
      e.stopPropagation();
      const img = target;
      const free = img.classList.contains('free');
      const shown = visiblePosition(img);
      const styleLeft = parseFloat(img.style.left);
      const styleTop = parseFloat(img.style.top);
      const width = round(img.getBoundingClientRect().width);
      resize = {
        img,
        corner,
        startX: e.clientX,
        width,
        left: Number.isFinite(styleLeft) ? styleLeft : shown.left + editor.scrollLeft,
        top: Number.isFinite(styleTop) ? styleTop : shown.top + editor.scrollTop,
        ratio: width > 0 ? img.getBoundingClientRect().height / width : 1,
        free,
      };
    }

    function resizeTo(e) {
      const r = resize;
      const dx = e.clientX - r.startX;
      const west = r.corner === 'nw' || r.corner === 'sw';
      const north = r.corner === 'nw' || r.corner === 'ne';
      const width = Math.max(MIN_IMAGE_WIDTH, west ? round(r.width - dx) : round(r.width + dx));
      r.img.style.width = width + 'px';
      r.img.style.height = 'auto';
      if (r.free) {
        if (west) r.img.style.left = round(r.left + (r.width - width)) + 'px';
        if (north) r.img.style.top = round(r.top + (r.width - width) * r.ratio) + 'px';
      }
      place();
    }

    // Takes the picture out of the text flow, where it showed.
    function makeFree(m) {
      const img = m.img;
      img.style.width = m.width + 'px';
      img.style.height = 'auto';
      const li = img.closest('li');
      const item = li && editor.contains(li) ? li : null;
      editor.appendChild(img);
      if (typeof onDetach === 'function') onDetach(item);
      img.classList.add('free');
      m.left = m.shownLeft + editor.scrollLeft;
      m.top = m.shownTop + editor.scrollTop;
      img.style.left = m.left + 'px';
      img.style.top = m.top + 'px';
      m.converted = true;
    }

    function moveTo(e) {
      const m = move;
      const dx = e.clientX - m.startX;
      const dy = e.clientY - m.startY;
      if (!m.moved) {
        if (Math.abs(dx) < MOVE_THRESHOLD && Math.abs(dy) < MOVE_THRESHOLD) return;
        m.moved = true;
        makeFree(m);
      }
      m.img.style.left = Math.max(0, m.left + round(dx)) + 'px';
      m.img.style.top = Math.max(0, m.top + round(dy)) + 'px';
      place();
    }

    editor.addEventListener('mousedown', (e) => {
      const img = e.target instanceof HTMLImageElement && editor.contains(e.target) ? e.target : null;
      if (!img) {
        if (target) hide();
        return;
      }
      if (e.button !== 0) return;
      e.preventDefault();
      select(img);
      const shown = visiblePosition(img);
      move = {
        img,
        startX: e.clientX,
        startY: e.clientY,
        shownLeft: shown.left,
        shownTop: shown.top,
        width: round(img.getBoundingClientRect().width),
        converted: false,
        moved: false,
      };
    });
    // The web view's own picture dragging would copy the picture elsewhere.
    editor.addEventListener('dragstart', (e) => {
      if (e.target instanceof HTMLImageElement) e.preventDefault();
    });

    window.addEventListener('mousemove', (e) => {
      if (resize) resizeTo(e);
      else if (move) moveTo(e);
    });
    window.addEventListener('mouseup', () => {
      if (resize) {
        resize = null;
        onChange();
      } else if (move) {
        const moved = move.moved;
        move = null;
        if (moved) onChange();
      }
    });
    editor.addEventListener('scroll', place);
    window.addEventListener('resize', place);

    return { target: () => (target && target.isConnected ? target : null), hide, select, place };
  }

  window.DEFAULT_IMAGE_WIDTH = DEFAULT_IMAGE_WIDTH;
  window.capImageInitialSize = capImageInitialSize;
  window.setupImageEditing = setupImageEditing;
})();
