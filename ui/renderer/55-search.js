// ------------------------------------------------------------------------
// The search view: result cards over the memos (with the archive), the
// archive or the trash, in place of the panel's memo; and the card menu,
// which is also the tabs' context menu. Matching follows the find's rule
// (white space left out, case ignored).
//
// Typing costs one scan of texts prepared beforehand (while the view
// opens): each memo's plain text is parsed and squashed once per change of
// its HTML, not at every key, and only the cards in view (and a few beyond) are built; the rest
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
let shownCards = new Map(); // memo id -> its card in the list now
let shownTab = null;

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

// Opening the view prepares the texts of every memo, the archive and the
// trash in short slices, so that the first key finds them ready instead of
// preparing all of them at once. searchTextsReady tells when it is done.
const PREPARE_SLICE_MS = 6;
let preparing = 0;
let searchTextsReady = false;

function prepareSearchTexts() {
  const run = ++preparing;
  const queue = searchSource('memos').concat(searchSource('trash'));
  let next = 0;
  searchTextsReady = false;
  const step = () => {
    if (run !== preparing || !searchMode) return;
    const until = performance.now() + PREPARE_SLICE_MS;
    while (next < queue.length && performance.now() < until) searchTextOf(queue[next++].memo);
    if (next < queue.length) setTimeout(step, 0);
    else searchTextsReady = true;
  };
  setTimeout(step, 0);
}

// Where in `text` the squashed hit at `at` of `length` lies ({start, end}).
function spanOfSquashed(text, at, length) {
  let count = 0;
  let start = -1;
  let span = null;
  eachSquashedChar(text, (i, lower) => {
    if (start < 0 && count + lower.length > at) start = i;
    count += lower.length;
    if (count < at + length) return true;
    span = { start, end: i + (text.codePointAt(i) > 0xffff ? 2 : 1) };
    return false;
  });
  return span;
}

// The first loose match of the squashed query in text, or null. `squashed`
// is squashText(text) when the caller has it already.
function looseRange(text, nq, squashed) {
  if (!nq) return null;
  const s = squashed === undefined ? squashText(text) : squashed;
  const at = s.indexOf(nq);
  return at < 0 ? null : spanOfSquashed(text, at, nq.length);
}

// The text split around its first loose match: [before, match, after]
// (the match empty when there is none).
function highlight(text, nq) {
  const r = looseRange(text, nq);
  if (!r) return [text, '', ''];
  return [text.slice(0, r.start), text.slice(r.start, r.end), text.slice(r.end)];
}

// Shows highlight()'s parts in el as text with the match in a mark. The
// nodes stay from one keystroke to the next; only their texts change.
function paintMarked(el, parts) {
  if (!el._marked) {
    el.textContent = '';
    const mark = document.createElement('mark');
    mark.appendChild(document.createTextNode(''));
    el.append(document.createTextNode(''), mark, document.createTextNode(''));
    el._marked = [el.childNodes[0], mark.firstChild, el.childNodes[2]];
  }
  el._marked.forEach((node, i) => {
    if (node.data !== parts[i]) node.data = parts[i];
  });
  el.childNodes[1].hidden = parts[1] === '';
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
  if (tab === 'trash') return hits;  // most recently deleted first
  // Bookmarked first, the order kept inside each group.
  const marked = hits.filter((hit) => hit.memo.bookmarked);
  return marked.length === 0 ? hits : marked.concat(hits.filter((hit) => !hit.memo.bookmarked));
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

// What a card shows: `look` decides the card's make-up, the two texts
// (title and snippet, split around the match) are what a keystroke changes.
function cardFace(hit, nq) {
  const memo = hit.memo;
  const hidden = memoHidden(memo);
  const trashed = searchTab === 'trash';
  const isArchived = searchTab === 'archive' || hit.archived;
  const face = {
    memo,
    hidden,
    trashed,
    isArchived,
    kind: trashed ? 'trash' : isArchived ? 'archive' : 'memo',
    days: trashed ? trashDaysLeft(hit.deletedAt) : -1,
    titleParts: hidden ? ['🔒 잠긴 메모', '', ''] : highlight(String(memo.title || '').trim() || '(제목 없음)', nq),
    snippetParts: null,
  };
  face.look = [face.kind, hidden, !!memo.bookmarked, memo.color, face.days].join('|');
  if (!hidden) {
    const text = searchTextOf(memo);
    const r = nq ? looseRange(text.body, nq, text.squashedBody) : null;
    const at = r ? r.start : -1;
    const start = at > 30 ? at - SNIPPET_LEAD : 0;
    const snippet = (start > 0 ? '…' : '') + text.body.slice(start, start + SNIPPET_CHARS);
    if (snippet.trim() !== '') face.snippetParts = highlight(snippet, nq);
  }
  return face;
}

function setSnippet(card, parts) {
  let el = card.querySelector('.rc-snippet');
  if (parts === null) {
    if (el) el.remove();
    return;
  }
  if (!el) {
    el = document.createElement('div');
    el.className = 'rc-snippet';
    card.appendChild(el);
  }
  paintMarked(el, parts);
}

function buildCard(face) {
  const memo = face.memo;
  const card = document.createElement('div');
  card.className = 'result-card';
  if (isDarkColor(memo.color)) card.classList.add('dark-note');
  if (face.isArchived) card.classList.add('arch');
  if (face.trashed) card.classList.add('trash');
  if (typeof memo.color === 'string') card.style.backgroundColor = memo.color;
  card.dataset.id = memo.id;
  card._memo = memo;
  card._look = face.look;

  const head = document.createElement('div');
  head.className = 'rc-head';
  const title = document.createElement('span');
  title.className = 'rc-title';
  paintMarked(title, face.titleParts);
  head.appendChild(title);
  if (memo.bookmarked) {
    const star = document.createElement('span');
    star.className = 'rc-star';
    star.textContent = '★';
    star.dataset.tip = '메모 즐겨찾기';
    head.appendChild(star);
  }
  if (face.isArchived) head.appendChild(cardTag('보관함', false));
  if (face.trashed) head.appendChild(cardTag(face.days === 0 ? '오늘 삭제' : face.days + '일 후 삭제', true));
  const menu = document.createElement('button');
  menu.type = 'button';
  menu.className = 'rc-menu';
  menu.textContent = '⋮';
  menu.dataset.tip = '메뉴';
  menu.addEventListener('click', (e) => {
    e.stopPropagation();  // neither the card nor the page's closing click
    openCardMenu(menu, memo, face.kind);
  });
  head.appendChild(menu);
  card.appendChild(head);
  setSnippet(card, face.snippetParts);

  if (!face.trashed) {
    card.addEventListener('click', () => {
      if (face.isArchived) restoreToTabs(memo);
      openMemo(memo.id);
    });
  }
  return card;
}

// The card of the last drawing when it shows the same record the same way
// (only its texts brought up to date), else a new one. A card serves once.
function cardFor(hit, nq, used) {
  const face = cardFace(hit, nq);
  const old = shownCards.get(hit.memo.id);
  if (!old || used.has(old) || old._memo !== hit.memo || old._look !== face.look) return buildCard(face);
  paintMarked(old.querySelector('.rc-title'), face.titleParts);
  setSnippet(old, face.snippetParts);
  return old;
}

// Makes the list hold exactly `wanted`, in order, moving as little as it can.
function showCards(results, wanted) {
  let cursor = results.firstChild;
  for (const el of wanted) {
    if (el === cursor) {
      cursor = cursor.nextSibling;
      continue;
    }
    results.insertBefore(el, cursor);
  }
  while (cursor) {
    const next = cursor.nextSibling;
    cursor.remove();
    cursor = next;
  }
}

function rememberShownCards(results) {
  shownCards = new Map();
  for (const el of results.children) if (el._memo) shownCards.set(el._memo.id, el);
}

// Cards until the list reaches a little beyond what shows.
function addPendingCards() {
  const results = document.getElementById('search-results');
  if (!results || !pendingCards) return;
  const { hits, nq } = pendingCards;
  const used = new Set(results.children);
  while (pendingCards.next < hits.length &&
         results.scrollHeight - results.scrollTop - results.clientHeight < CARD_LOOKAHEAD_PX) {
    const end = Math.min(hits.length, pendingCards.next + CARD_BATCH);
    const batch = document.createDocumentFragment();
    for (let i = pendingCards.next; i < end; i += 1) {
      const card = cardFor(hits[i], nq, used);
      used.add(card);
      batch.appendChild(card);
    }
    results.appendChild(batch);
    pendingCards.next = end;
  }
  if (pendingCards.next >= hits.length) pendingCards = null;
  rememberShownCards(results);
}

function renderSearch() {
  closeCardMenu();
  const results = document.getElementById('search-results');
  const input = searchInput();
  if (!results) return;
  const q = (input ? input.value : '').trim().toLowerCase();
  const nq = q === '' ? '' : squashQuery(q);
  // A new query starts at the top of its list.
  if (results.scrollTop !== 0) results.scrollTop = 0;
  pendingCards = null;
  renderSearchTabs();
  if (shownTab !== searchTab) shownCards = new Map();
  shownTab = searchTab;

  const hits = searchHits(searchTab, nq);
  if (hits.length === 0) {
    showCards(results, [emptyNote(q !== '' ? '찾는 메모가 없습니다' : EMPTY_TEXTS[searchTab])]);
    shownCards = new Map();
    return;
  }
  const used = new Set();
  const first = [];
  for (let i = 0; i < Math.min(CARD_BATCH, hits.length); i += 1) {
    const card = cardFor(hits[i], nq, used);
    used.add(card);
    first.push(card);
  }
  showCards(results, first);
  pendingCards = { hits, next: first.length, nq };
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
  prepareSearchTexts();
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
