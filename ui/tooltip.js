// One floating label for every element that carries its text in data-tip.
// It goes above the element (or beside it near the window's top), never
// below: there the pointer would cover its first line.
(function () {
  'use strict';

  const SHOW_DELAY = 250;
  const WATCH_EVERY = 200;
  const MARGIN = 4;
  const GAP = 7;

  const tip = document.createElement('div');
  tip.id = 'tt-tooltip';

  let current = null;
  let showTimer = null;
  let watchTimer = null;

  function attach() {
    if (!tip.isConnected && document.body) document.body.appendChild(tip);
  }

  function tipTargetOf(node) {
    while (node && node.nodeType !== 1) node = node.parentNode;
    return node && typeof node.closest === 'function' ? node.closest('[data-tip]') : null;
  }

  function cancelShow() {
    if (showTimer !== null) {
      clearTimeout(showTimer);
      showTimer = null;
    }
  }

  function stopWatch() {
    if (watchTimer !== null) {
      clearInterval(watchTimer);
      watchTimer = null;
    }
  }

  function hide() {
    cancelShow();
    tip.classList.remove('show');
    current = null;
    stopWatch();
  }

  // A target can vanish under the pointer (a deleted tab) without any
  // mouseout; the watch takes the label down then.
  function startWatch() {
    stopWatch();
    watchTimer = setInterval(() => {
      if (!current || !current.isConnected) hide();
    }, WATCH_EVERY);
  }

  function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(v, hi));
  }

  function place(el) {
    const text = el.dataset.tip;
    if (!text) return;
    attach();
    tip.textContent = text;
    tip.classList.add('show');
    startWatch();

    tip.style.left = '0px';
    tip.style.top = '0px';
    const w = tip.offsetWidth;
    const h = tip.offsetHeight;
    const r = el.getBoundingClientRect();
    const winW = window.innerWidth;
    const winH = window.innerHeight;

    let x;
    let y = r.top - h - GAP;
    if (y >= MARGIN) {
      x = clamp(r.left + r.width / 2 - w / 2, MARGIN, winW - w - MARGIN);
    } else {
      y = clamp(r.top + r.height / 2 - h / 2, MARGIN, winH - h - MARGIN);
      x = r.left - w - GAP;
      if (x < MARGIN) x = r.right + GAP;
      x = clamp(x, MARGIN, winW - w - MARGIN);
    }
    tip.style.left = Math.round(x) + 'px';
    tip.style.top = Math.round(y) + 'px';
  }

  document.addEventListener('mouseover', (e) => {
    const el = tipTargetOf(e.target);
    if (!el || el === current) return;
    current = el;
    cancelShow();
    showTimer = setTimeout(() => {
      showTimer = null;
      if (current === el) place(el);
    }, SHOW_DELAY);
  }, true);

  document.addEventListener('mouseout', (e) => {
    const el = tipTargetOf(e.target);
    if (el && el === current) hide();
  }, true);

  document.addEventListener('mousedown', hide, true);
  window.addEventListener('scroll', hide, { capture: true, passive: true });

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', attach, { once: true });
  } else {
    attach();
  }
})();
