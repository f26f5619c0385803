// The calendar that the docked view and the floating calendar window share:
// the month grid with the holidays, the day, range and week lists, the items
// with their colours and done marks, month navigation and the schedule store.
//
// A page calls setupCalendar(host) once, with what differs between the two:
//   storeRead(name), storeWrite(name, data), broadcast(): the store and the
//     "cal:changed" broadcast, each answering a promise;
//   saveFailed(): tells the user that the schedule was not written;
//   todayResetsView: whether "오늘" also goes back to the day view.
// Every text from the store reaches the page as text (textContent, data-tip),
// never as markup.

const CAL_COLORS = ['#4c6ef5', '#e5686d', '#f4b400', '#2bb673', '#a06cd5', '#9aa0ac'];
// How an item without a colour is drawn.
const CAL_BAR_COLOR = '#4c6ef5';
const CAL_DOT_COLOR = '#f4b400';
const CAL_CHECK_BORDER = '#9aa0ac';
const CAL_WEEKDAYS = ['일', '월', '화', '수', '목', '금', '토'];
const CAL_MAX_DOTS = 4;
const CAL_BAR_BOTTOM = 3;
const CAL_LANE_STEP = 5;

var calY = 0;
var calM = 0;
var calSel = null;
var calView = 'day';
var calWeekKey = null;
var calDrag = null;
var calRange = null;
var calColor = CAL_COLORS[0];
var schedule = {};
var calNewer = false;

let calHost = null;
// Moved on by every change that can add, remove or replace a multi-day item,
// so the lanes are laid out again only then, not at every month switch.
let calScheduleRevision = 0;
let calLaneCache = { revision: -1, bars: [] };
// Broadcasts this page sent whose "cal:changed" has not come back yet.
let calOwnBroadcasts = 0;

// ---- dates (plain functions over date keys) ---------------------------------------

function calPad2(n) {
  return (n < 10 ? '0' : '') + n;
}

// Date keys are calendar dates: the arithmetic runs on UTC days, which have
// no daylight-saving shifts and need no time-zone look-up.
const CAL_DAY_MS = 86400000;

function calKeyOf(date) {
  return date.getUTCFullYear() + '-' + calPad2(date.getUTCMonth() + 1) + '-' + calPad2(date.getUTCDate());
}

function calDateOf(key) {
  return new Date(Date.UTC(Number(key.slice(0, 4)), Number(key.slice(5, 7)) - 1, Number(key.slice(8, 10))));
}

function calAddDays(key, days) {
  return calKeyOf(new Date(calDateOf(key).getTime() + days * CAL_DAY_MS));
}

function todayYMD() {
  const now = new Date();
  return now.getFullYear() + '-' + calPad2(now.getMonth() + 1) + '-' + calPad2(now.getDate());
}

function weekKeyOf(key) {
  return calAddDays(key, -calDateOf(key).getUTCDay());
}

function calMonthDay(key) {
  return Number(key.slice(5, 7)) + '/' + Number(key.slice(8, 10));
}

function weekLabel(sundayKey) {
  return calMonthDay(sundayKey) + ' ~ ' + calMonthDay(calAddDays(sundayKey, 6)) + ' 주간 할 일';
}

// The 42 date keys of the grid: six weeks from the Sunday on or before the 1st.
function calMonthKeys(year, month) {
  const first = new Date(Date.UTC(year, month, 1));
  let at = first.getTime() - first.getUTCDay() * CAL_DAY_MS;
  const keys = [];
  for (let i = 0; i < 42; i += 1) {
    keys.push(calKeyOf(new Date(at)));
    at += CAL_DAY_MS;
  }
  return keys;
}

function holidayOf(key) {
  const table = typeof HOLIDAYS === 'object' && HOLIDAYS !== null ? HOLIDAYS : null;
  return table && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : null;
}

// ---- the schedule (plain functions over the stored object) ------------------------

function calIsItem(item) {
  return item !== null && typeof item === 'object' && typeof item.text === 'string';
}

function calItemsUnder(sched, key) {
  const list = sched[key];
  return Array.isArray(list) ? list : [];
}

function calIsMultiDay(item, key) {
  return typeof item.end === 'string' && item.end > key;
}

// Multi-day items as bars in lanes: sorted by start (a stable sort keeps equal
// starts in the order found); a bar takes the lowest lane whose last bar ended
// before its start.
function calBarLanes(sched) {
  const bars = [];
  for (const key of Object.keys(sched)) {
    for (const item of calItemsUnder(sched, key)) {
      if (calIsItem(item) && calIsMultiDay(item, key)) {
        bars.push({ start: key, end: item.end, color: item.color || CAL_BAR_COLOR, lane: 0 });
      }
    }
  }
  bars.sort((a, b) => (a.start < b.start ? -1 : a.start > b.start ? 1 : 0));
  const laneEnds = [];
  for (const bar of bars) {
    let lane = laneEnds.findIndex((end) => end < bar.start);
    if (lane < 0) lane = laneEnds.length;
    laneEnds[lane] = bar.end;
    bar.lane = lane;
  }
  return bars;
}

// Every item shown on a day, with the key it is stored under.
function eventsOnIn(sched, day) {
  const rows = [];
  for (const key of Object.keys(sched)) {
    if (key > day) continue;
    for (const item of calItemsUnder(sched, key)) {
      if (!calIsItem(item)) continue;
      const end = typeof item.end === 'string' ? item.end : key;
      if (day <= end) rows.push({ item, key });
    }
  }
  return rows;
}

function calScheduleChanged() {
  calScheduleRevision += 1;
}

function calCurrentBars() {
  if (calLaneCache.revision !== calScheduleRevision) {
    calLaneCache = { revision: calScheduleRevision, bars: calBarLanes(schedule) };
  }
  return calLaneCache.bars;
}

function eventsOn(day) {
  return eventsOnIn(schedule, day);
}

// The range a drag from a to b selects, in date order.
function calRangeOf(a, b) {
  return a <= b ? { lo: a, hi: b } : { lo: b, hi: a };
}

// Where a new item goes: {key, end} (end only for a range of several days).
function calTargetOf(view, weekKey, range, sel, today) {
  if (view === 'week') {
    const week = weekKey || weekKeyOf(today);
    return { key: week === weekKeyOf(today) ? today : week, end: null };
  }
  if (range) return { key: range.start, end: range.end > range.start ? range.end : null };
  return { key: sel || today, end: null };
}

// ---- store ------------------------------------------------------------------------

async function loadSchedule() {
  let stored = null;
  try {
    stored = await calHost.storeRead('calendar');
  } catch (e) {
    stored = null;
  }
  const isObject = stored !== null && typeof stored === 'object' && !Array.isArray(stored);
  calNewer = isObject && Object.prototype.hasOwnProperty.call(stored, 'version');
  schedule = isObject && !calNewer ? stored : {};
  calScheduleChanged();
}

// Resolves after the next frame could be drawn (or after 50 ms when frames
// do not come, as in a hidden window): sending the whole schedule costs more
// than a frame, and the change should show first.
function calAfterPaint() {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      setTimeout(resolve, 0);
    };
    requestAnimationFrame(go);
    setTimeout(go, 50);
  });
}

// Whether a "cal:changed" can be left unread: as many events as this page
// broadcast are skipped, each of which says only what this page just wrote.
// Any later event, from another calendar, reads the store again.
function calTakeOwnBroadcast() {
  if (calOwnBroadcasts <= 0) return false;
  calOwnBroadcasts -= 1;
  return true;
}

// Writes the whole schedule, then tells every calendar. A failed write is
// shown and not broadcast: a reload would take the unsaved change off the
// screen, and the next save writes it with the rest.
function saveSchedule() {
  if (calNewer) return Promise.resolve(false);
  return calAfterPaint().then(() => calHost.storeWrite('calendar', schedule)).then(
    (ok) => ok !== false, () => false).then((written) => {
    if (written) {
      calOwnBroadcasts += 1;
      Promise.resolve(calHost.broadcast()).catch(() => { calOwnBroadcasts -= 1; });
    } else {
      calHost.saveFailed();
    }
    return written;
  });
}

// ---- drawing -----------------------------------------------------------------------

function calEl(id) {
  return document.getElementById(id);
}

function calMake(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

function calInRange(key, lo, hi) {
  return lo <= key && key <= hi;
}

// The grid's 6 week bars and 42 cells stay; a redraw only rewrites them.
let calGridNodes = null;

function calGridOf(grid) {
  if (calGridNodes && calGridNodes.grid === grid && grid.childElementCount === 48) return calGridNodes;
  const nodes = { grid, wbars: [], cells: [], nums: [] };
  const frag = document.createDocumentFragment();
  for (let i = 0; i < 42; i += 1) {
    if (i % 7 === 0) {
      const wbar = calMake('div', 'cal-wbar');
      wbar.dataset.tip = '이 주의 할 일 보기';
      nodes.wbars.push(wbar);
      frag.appendChild(wbar);
    }
    const cell = calMake('div', 'cal-cell');
    const num = calMake('span', 'cal-daynum');
    cell.appendChild(num);
    nodes.cells.push(cell);
    nodes.nums.push(num);
    frag.appendChild(cell);
  }
  grid.textContent = '';
  grid.appendChild(frag);
  calGridNodes = nodes;
  return nodes;
}

function renderCal() {
  const title = calEl('cal-title');
  const grid = calEl('cal-grid');
  if (!grid) return;
  if (title) title.textContent = calY + '년 ' + (calM + 1) + '월';

  const today = todayYMD();
  const keys = calMonthKeys(calY, calM);
  const first = keys[0];
  const last = keys[keys.length - 1];
  const chosenWeek = calWeekKey || weekKeyOf(today);
  const bars = calCurrentBars().filter((bar) => bar.start <= last && bar.end >= first);
  const chosenRow = calView === 'week' ? Math.floor(keys.indexOf(chosenWeek) / 7) : -1;
  let range = null;
  if (calDrag) {
    const r = calRangeOf(calDrag.a, calDrag.b);
    range = { start: r.lo, end: r.hi };
  } else if (calRange) {
    range = calRange;
  }
  const monthPrefix = calY + '-' + calPad2(calM + 1) + '-';
  const nodes = calGridOf(grid);

  keys.forEach((key, i) => {
    const column = i % 7;
    if (column === 0) {
      const wbar = nodes.wbars[i / 7];
      wbar.className = calView === 'week' && key === chosenWeek ? 'cal-wbar on' : 'cal-wbar';
      wbar.dataset.week = key;
    }
    const cell = nodes.cells[i];
    const num = nodes.nums[i];
    let classes = 'cal-cell';
    if (!key.startsWith(monthPrefix)) classes += ' other';
    if (column === 0) classes += ' sun';
    if (column === 6) classes += ' sat';
    const holiday = holidayOf(key);
    if (holiday !== null) {
      classes += ' holiday';
      cell.dataset.tip = String(holiday);
    } else if (cell.dataset.tip !== undefined) {
      delete cell.dataset.tip;
    }
    if (key === today) classes += ' today';
    if (chosenRow >= 0 && Math.floor(i / 7) === chosenRow) classes += ' wsel';
    if (range && calInRange(key, range.start, range.end)) classes += ' rsel';
    if (calView === 'day' && !range && key === calSel && key !== today) classes += ' sel';
    cell.className = classes;
    cell.dataset.key = key;
    num.textContent = String(Number(key.slice(8)));
    while (cell.lastChild !== num) cell.removeChild(cell.lastChild);

    const items = calItemsUnder(schedule, key);
    let dots = 0;
    for (const item of items) {
      if (dots >= CAL_MAX_DOTS) break;
      if (!calIsItem(item)) continue;
      const dot = calMake('span', 'cal-dot');
      dot.style.backgroundColor = item.color || CAL_DOT_COLOR;
      cell.appendChild(dot);
      dots += 1;
    }
    for (const bar of bars) {
      if (!calInRange(key, bar.start, bar.end)) continue;
      let name = 'cal-bar';
      if (key === bar.start) name += ' bar-start';
      if (key === bar.end) name += ' bar-end';
      const piece = calMake('span', name);
      piece.style.backgroundColor = bar.color;
      piece.style.bottom = (CAL_BAR_BOTTOM + CAL_LANE_STEP * bar.lane) + 'px';
      cell.appendChild(piece);
    }
  });
  renderCalDay();
}

function calListEmpty(list, text) {
  list.appendChild(calMake('div', 'cal-empty', text));
}

function renderCalDay() {
  if (calView === 'week') {
    renderCalWeek();
    return;
  }
  const title = calEl('cal-day-title');
  const list = calEl('cal-day-list');
  if (!list) return;
  const date = calSel || todayYMD();
  if (title) {
    if (calRange) {
      title.textContent = calMonthDay(calRange.start) + ' ~ ' + calMonthDay(calRange.end) + ' 연속 일정 추가';
    } else {
      const d = calDateOf(date);
      const holiday = holidayOf(date);
      title.textContent = (d.getUTCMonth() + 1) + '월 ' + d.getUTCDate() + '일 (' + CAL_WEEKDAYS[d.getUTCDay()] + ')' +
        (holiday !== null ? ' · ' + holiday : '');
    }
  }
  list.textContent = '';
  const rows = eventsOn(date);
  if (rows.length === 0) {
    calListEmpty(list, calRange ? '이 기간 연속 일정을 적고 +' : '일정이 없습니다. 아래에 적고 +');
    return;
  }
  const frag = document.createDocumentFragment();
  for (const row of rows) frag.appendChild(makeScheduleRow(row.item, row.key));
  list.appendChild(frag);
}

function renderCalWeek() {
  const title = calEl('cal-day-title');
  const list = calEl('cal-day-list');
  if (!list) return;
  const week = calWeekKey || weekKeyOf(todayYMD());
  if (title) title.textContent = weekLabel(week);
  list.textContent = '';
  const frag = document.createDocumentFragment();
  const seen = new Set();
  let count = 0;
  for (let i = 0; i < 7; i += 1) {
    const day = calAddDays(week, i);
    for (const row of eventsOn(day)) {
      const multi = calIsMultiDay(row.item, row.key);
      if (multi) {
        if (seen.has(row.item)) continue;
        seen.add(row.item);
      }
      const labelKey = multi ? row.key : day;
      const d = calDateOf(labelKey);
      frag.appendChild(makeScheduleRow(row.item, row.key, calMonthDay(labelKey) + '(' + CAL_WEEKDAYS[d.getUTCDay()] + ')'));
      count += 1;
    }
  }
  if (count === 0) calListEmpty(list, '이 주에 일정이 없습니다');
  else list.appendChild(frag);
}

function makeScheduleRow(item, key, dateLabel) {
  const row = calMake('div', 'cal-item');
  if (item.done) row.classList.add('done');
  const color = item.color || null;

  const chk = calMake('span', 'chk');
  chk.dataset.tip = '완료 표시';
  chk.style.borderColor = color || CAL_CHECK_BORDER;
  if (item.done) chk.style.backgroundColor = color || CAL_BAR_COLOR;
  chk.addEventListener('click', () => {
    item.done = !item.done;
    saveSchedule();
    renderCal();
  });
  row.appendChild(chk);

  if (dateLabel !== undefined) row.appendChild(calMake('span', 'cal-date', dateLabel));

  const txt = calMake('span', 'txt', item.text);
  txt.dataset.tip = '더블클릭해 수정';
  txt.addEventListener('dblclick', () => {
    txt.contentEditable = 'true';
    txt.focus();
    const selection = window.getSelection();
    const all = document.createRange();
    all.selectNodeContents(txt);
    selection.removeAllRanges();
    selection.addRange(all);
  });
  txt.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      txt.blur();
    }
  });
  txt.addEventListener('blur', () => {
    if (txt.contentEditable !== 'true') return;
    txt.contentEditable = 'false';
    const text = txt.textContent.trim();
    if (text !== '') item.text = text;
    txt.textContent = item.text;
    saveSchedule();
  });
  row.appendChild(txt);

  if (calIsMultiDay(item, key)) row.appendChild(calMake('span', 'cal-range', '~' + calMonthDay(item.end)));

  const del = calMake('button', 'cal-del', '×');
  del.type = 'button';
  del.dataset.tip = '삭제';
  del.addEventListener('click', () => {
    const list = calItemsUnder(schedule, key);
    const at = list.indexOf(item);
    if (at >= 0) list.splice(at, 1);
    if (list.length === 0) delete schedule[key];
    if (calIsMultiDay(item, key)) calScheduleChanged();
    saveSchedule();
    renderCal();
  });
  row.appendChild(del);
  return row;
}

function renderCalColors() {
  const box = calEl('cal-colors');
  if (!box) return;
  box.textContent = '';
  for (const color of CAL_COLORS) {
    const swatch = calMake('button', 'cal-swatch');
    swatch.type = 'button';
    if (color === calColor) swatch.classList.add('on');
    swatch.style.backgroundColor = color;
    swatch.dataset.tip = '이 색으로 일정 추가';
    swatch.addEventListener('click', () => {
      calColor = color;
      renderCalColors();
    });
    box.appendChild(swatch);
  }
}

// ---- changes ------------------------------------------------------------------------

function calAddItem() {
  const input = calEl('cal-day-input');
  if (!input) return;
  const text = input.value.trim();
  if (text === '') return;
  const item = { text, done: false, color: calColor };
  const target = calTargetOf(calView, calWeekKey, calRange, calSel, todayYMD());
  if (target.end !== null) item.end = target.end;
  if (!Array.isArray(schedule[target.key])) schedule[target.key] = [];
  schedule[target.key].push(item);
  if (target.end !== null) calScheduleChanged();
  saveSchedule();
  input.value = '';
  input.focus();
  calRange = null;
  renderCal();
}

function calShowMonth(year, month) {
  const d = new Date(Date.UTC(year, month, 1));
  calY = d.getUTCFullYear();
  calM = d.getUTCMonth();
}

function calPrevMonth() {
  calShowMonth(calY, calM - 1);
  renderCal();
}

function calNextMonth() {
  calShowMonth(calY, calM + 1);
  renderCal();
}

// The current month with today selected.
function calGoToday() {
  const today = todayYMD();
  const d = calDateOf(today);
  calShowMonth(d.getUTCFullYear(), d.getUTCMonth());
  calSel = today;
}

// One month per wheel gesture: deltas add up to STEP, and a step within GAP
// of the previous one is dropped, so a fast trackpad swipe moves one month.
function attachMonthWheel(root, onPrev, onNext) {
  const STEP = 80;
  const GAP = 80;
  const RESET_MS = 250;
  let sum = 0;
  let lastEvent = 0;
  let lastStep = -Infinity;
  root.addEventListener('wheel', (e) => {
    const list = e.target && typeof e.target.closest === 'function' ? e.target.closest('.cal-day-list') : null;
    if (list && list.scrollHeight > list.clientHeight) return;
    e.preventDefault();
    const now = performance.now();
    if (now - lastEvent > RESET_MS) sum = 0;
    lastEvent = now;
    let d = e.deltaY;
    if (e.deltaMode === 1) d *= 16;
    else if (e.deltaMode === 2) d *= 400;
    if (d === 0) return;
    if (sum !== 0 && Math.sign(d) !== Math.sign(sum)) sum = 0;
    sum += d;
    if (Math.abs(sum) < STEP) return;
    if (now - lastStep < GAP) {
      sum = 0;
      return;
    }
    lastStep = now;
    if (sum > 0) onNext();
    else onPrev();
    sum = 0;
  }, { passive: false });
}

// ---- range drag ------------------------------------------------------------------------

function calFinishDrag() {
  const drag = calDrag;
  calDrag = null;
  const { lo, hi } = calRangeOf(drag.a, drag.b);
  calView = 'day';
  calSel = lo;
  calRange = lo === hi ? null : { start: lo, end: hi };
  const d = calDateOf(lo);
  if (d.getUTCFullYear() !== calY || d.getUTCMonth() !== calM) calShowMonth(d.getUTCFullYear(), d.getUTCMonth());
  renderCal();
  const input = calEl('cal-day-input');
  if (input) input.focus();
}

function wireCalendarGrid() {
  const grid = calEl('cal-grid');
  if (!grid) return;
  grid.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const cell = e.target.closest('.cal-cell');
    if (!cell) return;
    e.preventDefault();
    calDrag = { a: cell.dataset.key, b: cell.dataset.key };
    renderCal();
  });
  grid.addEventListener('mouseover', (e) => {
    if (!calDrag) return;
    const cell = e.target.closest('.cal-cell');
    if (!cell || cell.dataset.key === calDrag.b) return;
    calDrag.b = cell.dataset.key;
    renderCal();
  });
  grid.addEventListener('click', (e) => {
    const wbar = e.target.closest('.cal-wbar');
    if (!wbar) return;
    calView = 'week';
    calWeekKey = wbar.dataset.week;
    renderCal();
  });
  document.addEventListener('mouseup', () => {
    if (calDrag) calFinishDrag();
  });
}

// ---- set-up ----------------------------------------------------------------------------

function setupCalendar(host) {
  calHost = host;
  calGoToday();
  const on = (id, type, fn) => {
    const el = calEl(id);
    if (el) el.addEventListener(type, fn);
  };
  on('cal-prev', 'click', calPrevMonth);
  on('cal-next', 'click', calNextMonth);
  on('cal-today', 'click', () => {
    calGoToday();
    if (host.todayResetsView) {
      calView = 'day';
      calWeekKey = null;
      calRange = null;
    }
    renderCal();
  });
  on('cal-day-add', 'click', calAddItem);
  on('cal-day-input', 'keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      calAddItem();
    }
  });
  wireCalendarGrid();
}
