// ------------------------------------------------------------------------
// The search view: result cards over the memos (with the archive), the
// archive or the trash, in place of the panel's memo; and the card menu,
// which is also the tabs' context menu. Matching follows the find's rule
// (white space left out, case ignored).
//
// Typing costs one scan of texts prepared beforehand: each memo's plain
// text is parsed and squashed once per change of its HTML, not at every
// key, and only the cards in view (and a few beyond) are built; the rest
// are added as the list scrolls.
// ------------------------------------------------------------------------

const SEARCH_DEBOUNCE_MS = 150;
const SNIPPET_CHARS = 90;
const SNIPPET_LEAD = 25;
const CARD_BATCH = 8;
const CARD_LOOKAHEAD_PX = 120;
const MENU_GAP = 4;
const MENU_EDGE = 6;

let searchTab = 'memos';
let searchTimer = null;
let cardMenu = null;       // {el, id, forced}: the open card menu
let pendingCards = null;   // {hits, next, nq}: cards not built yet

// ---- texts prepared for searching -----------------------------------------------

// memo -> {title, html, body (white space runs as one space), hay (the
// squashed title, a mark, the squashed body), squashedBody}
const searchTexts = new WeakMap();

function searchTextOf(memo) {
  const title = typeof memo.title === 'string' ? memo.title : '';
  const html = typeof memo.html === 'string' ? memo.html : '';
  const cached = searchTexts.get(memo);
  if (cached && cached.title === title && cached.html === html) return cached;
  const plain = plainText(html);
  const squashedBody = squashText(plain);
  const prepared = {
    title,
    html,
    body: plain.replace(ALL_WHITE_SPACE, ' '),
    hay: squashText(title) + LINE_BREAK_MARK + squashedBody,
    squashedBody,
  };
  searchTexts.set(memo, prepared);
  return prepared;
}

// Where in `text` the squashed hit at `at` of `length` lies ({start, end}).
function spanOfSquashed(text, at, length) {
  let count = 0;
  let start = -1;
  for (let i = 0; i < text.length; i += 1) {
    let ch = text[i];
    const code = text.charCodeAt(i);
    if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) ch = text.slice(i, i + 2);
    if (!WHITE_SPACE.test(ch)) {
      const units = ch.toLowerCase().length;
      if (start < 0 && count + units > at) start = i;
      count += units;
      if (count >= at + length) return { start, end: i + ch.length };
    }
    i += ch.length - 1;
  }
  return null;
}

// The first loose match of the squashed query in text, or null. `squashed`
// is squashText(text) when the caller has it already.
function looseRange(text, nq, squashed) {
  if (!nq) return null;
  const s = squashed === undefined ? squashText(text) : squashed;
  const at = s.indexOf(nq);
  return at < 0 ? null : spanOfSquashed(text, at, nq.length);
}

// The text as HTML with its first loose match in a mark.
function highlight(text, nq) {
  const r = looseRange(text, nq);
  if (!r) return escapeHtml(text);
  return escapeHtml(text.slice(0, r.start)) + '<mark>' + escapeHtml(text.slice(r.start, r.end)) + '</mark>' +
    escapeHtml(text.slice(r.end));
}

// ---- what a tab of the view lists ---------------------------------------------------

// {memo, archived, deletedAt}: the records themselves, never copies.
function searchSource(tab) {
  if (tab === 'archive') return archived.map((memo) => ({ memo, archived: true }));
  if (tab === 'trash') {
    const out = [];
    for (const entry of trashBin) {
      if (entry && entry.memo && typeof entry.memo === 'object') {
        out.push({ memo: entry.memo, archived: false, deletedAt: trashDeletedAt(entry) });
      }
    }
    return out;
  }
  const out = [];
  for (const memo of memos) if (!memo.draft) out.push({ memo, archived: false });
  for (const memo of archived) out.push({ memo, archived: true });
  return out;
}

function searchHits(tab, nq) {
  const source = searchSource(tab);
  const hits = nq === ''
    ? source
    : source.filter((hit) => !memoHidden(hit.memo) && searchTextOf(hit.memo).hay.includes(nq));
  if (tab !== 'trash') {
    // Array sort is stable: bookmarked first, the order kept inside each group.
    hits.sort((a, b) => (b.memo.bookmarked ? 1 : 0) - (a.memo.bookmarked ? 1 : 0));
  }
  return hits;
}

// ---- drawing -------------------------------------------------------------------------

function searchInput() {
  return document.getElementById('search-input');
}

function renderSearchTabs() {
  const label = (base, n) => (n > 0 ? base + ' ' + n : base);
  const set = (id, tab, text) => {
    const el = document.getElementById(id);
    if (!el) return;
    el.classList.toggle('on', searchTab === tab);
    if (text !== undefined && el.textContent !== text) el.textContent = text;
  };
  set('stab-memos', 'memos');
  set('stab-archive', 'archive', label('보관함', archived.length));
  set('stab-trash', 'trash', label('휴지통', searchSource('trash').length));
}

const EMPTY_TEXTS = {
  memos: '아직 메모가 없습니다',
  archive: '보관함이 비어 있습니다\n\n탭을 보관함으로 끌어다 놓으면 여기 들어옵니다',
  trash: '휴지통이 비어 있습니다\n\n지운 메모는 여기 7일간 남아있다가 자동으로 없어져요',
};

function emptyNote(text) {
  const el = document.createElement('div');
  el.className = 'search-empty';
  el.innerHTML = escapeHtml(text).replace(/\n/g, '<br>');
  return el;
}

function cardTag(text, danger) {
  const tag = document.createElement('span');
  tag.className = danger ? 'rc-tag danger' : 'rc-tag';
  tag.textContent = text;
  return tag;
}

function buildCard(hit, nq) {
  const memo = hit.memo;
  const hidden = memoHidden(memo);
  const trashed = searchTab === 'trash';
  const isArchived = searchTab === 'archive' || hit.archived;
  const kind = trashed ? 'trash' : isArchived ? 'archive' : 'memo';

  const card = document.createElement('div');
  card.className = 'result-card';
  if (isDarkColor(memo.color)) card.classList.add('dark-note');
  if (isArchived) card.classList.add('arch');
  if (trashed) card.classList.add('trash');
  if (typeof memo.color === 'string') card.style.backgroundColor = memo.color;
  card.dataset.id = memo.id;

  const head = document.createElement('div');
  head.className = 'rc-head';
  const title = document.createElement('span');
  title.className = 'rc-title';
  if (hidden) title.textContent = '🔒 잠긴 메모';
  else title.innerHTML = highlight(String(memo.title || '').trim() || '(제목 없음)', nq);
  head.appendChild(title);
  if (memo.bookmarked) {
    const star = document.createElement('span');
    star.className = 'rc-star';
    star.textContent = '★';
    star.dataset.tip = '메모 즐겨찾기';
    head.appendChild(star);
  }
  if (isArchived) head.appendChild(cardTag('보관함', false));
  if (trashed) {
    const days = trashDaysLeft(hit.deletedAt);
    head.appendChild(cardTag(days === 0 ? '오늘 삭제' : days + '일 후 삭제', true));
  }
  const menu = document.createElement('button');
  menu.type = 'button';
  menu.className = 'rc-menu';
  menu.textContent = '⋮';
  menu.dataset.tip = '메뉴';
  menu.addEventListener('click', (e) => {
    e.stopPropagation();  // neither the card nor the page's closing click
    openCardMenu(menu, memo, kind);
  });
  head.appendChild(menu);
  card.appendChild(head);

  if (!hidden) {
    const text = searchTextOf(memo);
    const r = nq ? looseRange(text.body, nq, text.squashedBody) : null;
    const at = r ? r.start : -1;
    const start = at > 30 ? at - SNIPPET_LEAD : 0;
    const snippet = (start > 0 ? '…' : '') + text.body.slice(start, start + SNIPPET_CHARS);
    if (snippet.trim() !== '') {
      const el = document.createElement('div');
      el.className = 'rc-snippet';
      el.innerHTML = highlight(snippet, nq);
      card.appendChild(el);
    }
  }

  if (!trashed) {
    card.addEventListener('click', () => {
      if (isArchived) restoreToTabs(memo);
      openMemo(memo.id);
    });
  }
  return card;
}

// Builds cards until the list reaches a screen beyond what shows.
function addPendingCards() {
  const results = document.getElementById('search-results');
  if (!results || !pendingCards) return;
  const { hits, nq } = pendingCards;
  do {
    const end = Math.min(hits.length, pendingCards.next + CARD_BATCH);
    const batch = document.createDocumentFragment();
    for (let i = pendingCards.next; i < end; i += 1) batch.appendChild(buildCard(hits[i], nq));
    results.appendChild(batch);
    pendingCards.next = end;
    if (end >= hits.length) {
      pendingCards = null;
      return;
    }
  } while (results.scrollHeight - results.scrollTop - results.clientHeight < CARD_LOOKAHEAD_PX);
}

function renderSearch() {
  closeCardMenu();
  const results = document.getElementById('search-results');
  const input = searchInput();
  if (!results) return;
  const q = (input ? input.value : '').trim().toLowerCase();
  const nq = squashQuery(q);
  results.textContent = '';
  results.scrollTop = 0;
  pendingCards = null;
  renderSearchTabs();

  const hits = searchHits(searchTab, q === '' ? '' : nq);
  if (hits.length === 0) {
    results.appendChild(emptyNote(q !== '' ? '찾는 메모가 없습니다' : EMPTY_TEXTS[searchTab]));
    return;
  }
  pendingCards = { hits, next: 0, nq: q === '' ? '' : nq };
  addPendingCards();
}

function redrawSearch() {
  if (searchMode) renderSearch();
}

// ---- opening the view -----------------------------------------------------------------

function openSearch() {
  closeFind(false);
  switchView('search');
  const input = searchInput();
  if (searchMode) {
    if (input) input.focus();
    return;
  }
  const wasClosed = !panelIsOpen();
  if (openId !== null) {
    saveAfterAnim();
    openId = null;
    hooks.hidePalette();
    hooks.hideImageHandles();
  }
  searchMode = true;
  calMode = false;
  const panel = document.getElementById('panel');
  if (panel) {
    panel.style.backgroundColor = 'var(--sk-ui-bg)';
    panel.classList.add('dark-note');
  }
  hooks.applyOpacity();
  document.body.classList.remove('calendaring');
  document.body.classList.add('panel-open', 'searching');
  const chip = () => document.getElementById('search-chip');
  afterViewReady(() => anchorPanelToTab(chip()));
  renderTabs();
  // The query goes first: a query left from last time would list the
  // wrong cards until the next key.
  if (input) input.value = '';
  renderSearch();
  if (wasClosed) unfoldPanelFrom(chip);
  if (input) input.focus();
}

// ---- the card menu ----------------------------------------------------------------------

function closeCardMenu() {
  if (!cardMenu) return;
  const { el, forced } = cardMenu;
  cardMenu = null;
  el.remove();
  if (forced && !panelIsOpen() && !toastForcedOpen) document.body.classList.remove('panel-open');
}

// The record itself: the card or the tab may hand over a copy.
function realMemo(id) {
  return memos.find((m) => m.id === id && !m.draft) || archived.find((m) => m.id === id) || null;
}

function cardMenuItems(memo, kind) {
  const id = memo.id;
  if (kind === 'trash') {
    return [
      ['복원', false, () => restoreFromTrash(id)],
      ['지금 완전히 삭제', true, () => purgeTrashItem(id)],
    ];
  }
  const real = realMemo(id);
  const items = [[real && real.bookmarked ? '메모 즐겨찾기 해제' : '메모 즐겨찾기', false, () => {
    const target = realMemo(id);
    if (!target) return;
    target.bookmarked = !target.bookmarked;
    saveNow();
    renderTabs();
    redrawSearch();
  }]];
  if (kind === 'archive') {
    items.push(['꺼내기', false, () => restoreToTabs(real || memo)]);
    items.push(['영구 삭제', true, () => purgeFromArchive(id)]);
  } else {
    items.push(['복제', false, () => { duplicateMemo(id); redrawSearch(); }]);
    items.push(['보관함으로', false, () => { archiveMemo(id); redrawSearch(); }]);
    items.push(['삭제', true, () => { deleteMemo(id); }]);
  }
  return items;
}

function placeCardMenu(pop, btn) {
  const r = btn.getBoundingClientRect();
  const w = pop.offsetWidth;
  const h = pop.offsetHeight;
  let top = r.bottom + MENU_GAP;
  if (top + h > window.innerHeight - MENU_EDGE) top = Math.max(MENU_EDGE, r.top - MENU_GAP - h);
  pop.style.top = top + 'px';
  pop.style.left = Math.max(MENU_EDGE, r.right - w) + 'px';
}

function openCardMenu(btn, memo, kind) {
  if (cardMenu && cardMenu.id === memo.id) {
    closeCardMenu();
    return;
  }
  closeCardMenu();
  const body = document.body;
  // A tab's menu while only the rail shows: the window must take its clicks.
  const forced = !body.classList.contains('panel-open');
  if (forced) body.classList.add('panel-open');

  const pop = document.createElement('div');
  pop.className = 'rc-pop';
  for (const [text, danger, run] of cardMenuItems(memo, kind)) {
    const item = document.createElement('button');
    item.type = 'button';
    item.className = danger ? 'rc-pop-item danger' : 'rc-pop-item';
    item.textContent = text;
    item.addEventListener('click', (e) => {
      e.stopPropagation();
      closeCardMenu();
      run();
    });
    pop.appendChild(item);
  }
  pop.style.left = '0px';
  pop.style.top = '0px';
  body.appendChild(pop);
  placeCardMenu(pop, btn);
  cardMenu = { el: pop, id: memo.id, forced };
}

// ---- wiring -------------------------------------------------------------------------------

(function wireSearch() {
  const byId = (id) => document.getElementById(id);
  const chip = byId('search-chip');
  if (chip) {
    chip.addEventListener('click', () => {
      if (searchMode) closePanel();
      else openSearch();
    });
  }
  const close = byId('search-close');
  if (close) close.addEventListener('click', () => closePanel());

  const input = searchInput();
  if (input) {
    input.addEventListener('input', () => {
      if (searchTimer !== null) clearTimeout(searchTimer);
      searchTimer = setTimeout(() => {
        searchTimer = null;
        if (searchMode) renderSearch();
      }, SEARCH_DEBOUNCE_MS);
    });
  }
  for (const tab of ['memos', 'archive', 'trash']) {
    const button = byId('stab-' + tab);
    if (!button) continue;
    button.addEventListener('click', () => {
      searchTab = tab;
      renderSearch();
    });
  }
  const results = byId('search-results');
  if (results) results.addEventListener('scroll', addPendingCards, { passive: true });

  document.addEventListener('click', () => closeCardMenu());
  window.addEventListener('blur', () => closeCardMenu());
})();

// ---- hooks this part fills ------------------------------------------------------------------

hooks.openCardMenu = openCardMenu;
hooks.closeCardMenu = closeCardMenu;
hooks.redrawSearch = redrawSearch;
