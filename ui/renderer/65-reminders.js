// ------------------------------------------------------------------------
// Reminders: a memo can carry one reminder time (`remindAt`, ms since the
// epoch). The page keeps a timer per reminder; when it fires, the native
// side shows a desktop notification and the memo opens. Reminders that
// passed while the program was off are reported once after loading.
//
// Timers count the machine's running time, not the clock: a reminder whose
// time passed while the machine slept would fire as late as the sleep was
// long. A periodic look at the wall clock fires those and re-arms the rest.
// The date and time are picked on a picker of this page: WebKitGTK's own
// date-time input picks a day only.
// ------------------------------------------------------------------------

const MAX_TIMER_MS = 2147483647;          // the longest single timer
const REMIND_CLOCK_CHECK_MS = 15000;      // how often the wall clock is looked at
// A look that comes this much later than planned means the machine slept
// (or the clock was set): every timer is measured anew.
const REMIND_CLOCK_JUMP_MS = 2 * REMIND_CLOCK_CHECK_MS;
const MISSED_NAMES_SHOWN = 5;
const REMIND_TITLE = 'Pelbo 알림';
const LOCKED_MEMO_NAME = '잠긴 메모';

const reminderTimers = new Map();  // memo id -> its pending timer

function hasReminder(memo) {
  return !!memo && typeof memo.remindAt === 'number' && Number.isFinite(memo.remindAt);
}

function reminderTimeText(t) {
  return new Date(t).toLocaleString('ko-KR', {
    year: 'numeric', month: 'long', day: 'numeric', weekday: 'short', hour: 'numeric', minute: '2-digit',
  });
}

function updateRemindTip(memo) {
  const button = document.getElementById('btn-remind');
  if (!button) return;
  button.dataset.tip = hasReminder(memo)
    ? '알림: ' + reminderTimeText(memo.remindAt) + ' (다시 누르면 취소)'
    : '알림 설정';
}

// The name a notification gives a memo: a memo behind the lock is not named.
function reminderName(memo) {
  return isHidden(memo) ? LOCKED_MEMO_NAME : titleOf(memo);
}

// ---- timers ---------------------------------------------------------------------

function clearReminder(id) {
  const timer = reminderTimers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  reminderTimers.delete(id);
}

function scheduleReminder(memo) {
  clearReminder(memo.id);
  if (!hasReminder(memo)) return;
  const delay = memo.remindAt - Date.now();
  if (delay > MAX_TIMER_MS) {
    // Longer waits are split; the rest is measured anew then.
    reminderTimers.set(memo.id, setTimeout(() => scheduleReminder(memo), MAX_TIMER_MS));
  } else {
    reminderTimers.set(memo.id, setTimeout(() => fireReminder(memo.id), Math.max(0, delay)));
  }
}

function fireReminder(id) {
  clearReminder(id);
  const memo = memos.find((m) => m.id === id);
  if (!memo || !hasReminder(memo)) return;
  // The clock was set back since the timer started: not yet.
  if (memo.remindAt > Date.now()) {
    scheduleReminder(memo);
    return;
  }
  delete memo.remindAt;
  saveNow();
  const hidden = isHidden(memo);
  memoQuiet(memoAPI.notify(REMIND_TITLE, reminderName(memo)));
  renderTabs();
  if (openId === id) renderPanel();
  // A memo behind the lock is only announced, never opened.
  if (!hidden) openMemo(id);
}

// The armed reminders whose time has come by the wall clock `now`.
function dueReminderIds(list, armed, now) {
  const due = [];
  for (const memo of list) {
    if (memo && armed.has(memo.id) && hasReminder(memo) && memo.remindAt <= now) due.push(memo.id);
  }
  return due;
}

// Whether a clock look that was planned after `lastCheck` but ran at `now`
// shows a sleep or a clock change.
function clockJumped(lastCheck, now) {
  return now < lastCheck || now - lastCheck > REMIND_CLOCK_JUMP_MS;
}

let lastClockCheck = Date.now();

function checkRemindersByClock() {
  const now = Date.now();
  const jumped = clockJumped(lastClockCheck, now);
  lastClockCheck = now;
  for (const id of dueReminderIds(memos, reminderTimers, now)) fireReminder(id);
  if (!jumped) return;
  for (const memo of memos) if (reminderTimers.has(memo.id)) scheduleReminder(memo);
}

// After every load: arm the future reminders of the tab list, report the
// passed ones once. The archive is not looked at.
function scheduleAllReminders() {
  for (const timer of reminderTimers.values()) clearTimeout(timer);
  reminderTimers.clear();
  const now = Date.now();
  const missed = [];
  for (const memo of memos) {
    if (!hasReminder(memo)) continue;
    if (memo.remindAt <= now) {
      missed.push(memo);
      delete memo.remindAt;
    } else {
      scheduleReminder(memo);
    }
  }
  if (missed.length === 0) return;
  saveNow();
  const names = missed.slice(0, MISSED_NAMES_SHOWN).map(reminderName).join(', ');
  const more = missed.length > MISSED_NAMES_SHOWN ? ' 외' : '';
  memoQuiet(memoAPI.notify('놓친 알림 ' + missed.length + '개', names + more));
  showUndo('꺼져 있는 동안 지난 알림 ' + missed.length + '개가 있었어요', null);
  renderTabs();
}

// ---- setting and cancelling ------------------------------------------------------

// "YYYY-MM-DDTHH:MM" (local) in ms since the epoch, or null.
function localDateTimeValue(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(String(text || ''));
  if (!m) return null;
  const t = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5])).getTime();
  return Number.isFinite(t) ? t : null;
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

function toLocalDateTimeText(d) {
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()) +
    'T' + pad2(d.getHours()) + ':' + pad2(d.getMinutes());
}

function cancelReminder(memo) {
  delete memo.remindAt;
  clearReminder(memo.id);
  renderPanel();
  renderTabs();
  saveNow();
  showUndo('알림을 취소했습니다', null);
}

function applyChosenTime(input) {
  const memo = openMemoRecord();
  const t = localDateTimeValue(input.value);
  input.value = '';
  if (!memo || t === null) return;
  if (t <= Date.now()) {
    showUndo('지난 시간은 정할 수 없습니다', null);
    return;
  }
  memo.remindAt = t;
  scheduleReminder(memo);
  renderPanel();
  renderTabs();
  saveNow();
  showUndo('알림을 맞췄습니다: ' + reminderTimeText(t), null);
}

// ---- the date-and-time picker ---------------------------------------------------

const PICKER_WEEKDAYS = ['일', '월', '화', '수', '목', '금', '토'];

const picker = {
  root: null,
  view: null,      // first day of the month shown
  chosen: null,    // {y, m, d}
  onDone: null,
};

function makeEl(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  if (tag === 'button') el.type = 'button';
  return el;
}

function buildPicker() {
  const root = makeEl('div', 'modal remind-picker');
  root.id = 'remind-picker';
  const box = makeEl('div', 'modal-box remind-box');
  const close = makeEl('button', 'modal-close rp-close', '✕');
  close.dataset.tip = '닫기';
  const msg = makeEl('div', 'modal-msg', '알림 받을 날짜와 시간을 고르세요');
  const head = makeEl('div', 'rp-head');
  const prev = makeEl('button', 'rp-nav rp-prev', '‹');
  prev.dataset.tip = '이전 달';
  const month = makeEl('span', 'rp-month');
  const next = makeEl('button', 'rp-nav rp-next', '›');
  next.dataset.tip = '다음 달';
  head.append(prev, month, next);
  const days = makeEl('div', 'rp-days');
  const time = makeEl('div', 'rp-time');
  const hour = makeEl('input', 'modal-input rp-field rp-hour');
  const minute = makeEl('input', 'modal-input rp-field rp-minute');
  for (const [field, max] of [[hour, 23], [minute, 59]]) {
    field.type = 'number';
    field.min = '0';
    field.max = String(max);
    field.step = '1';
  }
  time.append(hour, makeEl('span', 'rp-unit', '시'), minute, makeEl('span', 'rp-unit', '분'));
  const preview = makeEl('div', 'rp-preview');
  const ok = makeEl('button', 'modal-btn rp-ok', '확인');
  box.append(close, msg, head, days, time, preview, ok);
  root.append(box);
  document.body.append(root);

  prev.addEventListener('click', () => movePickerMonth(-1));
  next.addEventListener('click', () => movePickerMonth(1));
  days.addEventListener('click', (e) => {
    const cell = e.target.closest('.rp-day');
    if (!cell || cell.disabled) return;
    const [y, m, d] = cell.dataset.date.split('-').map(Number);
    picker.chosen = { y, m: m - 1, d };
    drawPicker();
  });
  for (const field of [hour, minute]) {
    field.addEventListener('input', drawPickerPreview);
    field.addEventListener('change', () => {
      const v = pickerField(field);
      field.value = v === null ? '' : pad2(v);
      drawPickerPreview();
    });
  }
  ok.addEventListener('click', () => finishPicker(true));
  close.addEventListener('click', () => finishPicker(false));
  root.addEventListener('mousedown', (e) => {
    if (e.target === root) finishPicker(false);
  });
  root.addEventListener('keydown', (e) => {
    if (!root.classList.contains('show')) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();  // Escape here closes only the picker
      finishPicker(false);
    } else if (e.key === 'Enter' && !isCompositionKey(e)) {
      e.preventDefault();
      e.stopPropagation();
      finishPicker(true);
    }
  });
  picker.root = root;
}

function pickerPart(selector) {
  return picker.root.querySelector(selector);
}

// A whole number within the field's range, or null.
function pickerField(field) {
  const text = field.value.trim();
  if (!/^\d{1,2}$/.test(text)) return null;
  const v = Number(text);
  return v <= Number(field.max) ? v : null;
}

function pickerChoice() {
  const hour = pickerField(pickerPart('.rp-hour'));
  const minute = pickerField(pickerPart('.rp-minute'));
  if (!picker.chosen || hour === null || minute === null) return null;
  return new Date(picker.chosen.y, picker.chosen.m, picker.chosen.d, hour, minute);
}

function movePickerMonth(step) {
  picker.view = new Date(picker.view.getFullYear(), picker.view.getMonth() + step, 1);
  drawPicker();
}

function drawPickerPreview() {
  const choice = pickerChoice();
  pickerPart('.rp-preview').textContent = choice ? reminderTimeText(choice.getTime()) : '';
  pickerPart('.rp-ok').disabled = choice === null;
}

function drawPicker() {
  const view = picker.view;
  pickerPart('.rp-month').textContent = view.getFullYear() + '년 ' + (view.getMonth() + 1) + '월';
  const days = pickerPart('.rp-days');
  days.textContent = '';
  for (const name of PICKER_WEEKDAYS) days.append(makeEl('span', 'rp-weekday', name));
  const today = new Date();
  const todayStart = new Date(today.getFullYear(), today.getMonth(), today.getDate()).getTime();
  for (let i = 0; i < view.getDay(); i += 1) days.append(makeEl('span', 'rp-blank'));
  const count = new Date(view.getFullYear(), view.getMonth() + 1, 0).getDate();
  for (let d = 1; d <= count; d += 1) {
    const date = new Date(view.getFullYear(), view.getMonth(), d);
    const cell = makeEl('button', 'rp-day', String(d));
    cell.dataset.date = view.getFullYear() + '-' + pad2(view.getMonth() + 1) + '-' + pad2(d);
    cell.disabled = date.getTime() < todayStart;
    cell.classList.toggle('today', date.getTime() === todayStart);
    const c = picker.chosen;
    cell.classList.toggle('on', !!c && c.y === view.getFullYear() && c.m === view.getMonth() && c.d === d);
    days.append(cell);
  }
  drawPickerPreview();
}

function finishPicker(accept) {
  if (!picker.root || !picker.root.classList.contains('show')) return;
  const choice = accept ? pickerChoice() : null;
  if (accept && choice === null) return;
  picker.root.classList.remove('show');
  modalActive = false;
  modalOpen = false;
  modalCancel = null;
  window.removeEventListener('blur', cancelPickerOnBlur);
  // The fields fade out still focused; the typing goes back to the memo.
  if (picker.root.contains(document.activeElement) && openMemoRecord()) hooks.focusEditor();
  const done = picker.onDone;
  picker.onDone = null;
  if (done) done(choice);
}

function cancelPickerOnBlur() {
  finishPicker(false);
}

// Opens the picker on the next whole hour; `done` gets the chosen Date or
// null when cancelled.
function openRemindPicker(done) {
  if (!picker.root) buildPicker();
  if (modalCancel) modalCancel();
  const start = new Date();
  start.setMinutes(0, 0, 0);
  start.setHours(start.getHours() + 1);
  picker.view = new Date(start.getFullYear(), start.getMonth(), 1);
  picker.chosen = { y: start.getFullYear(), m: start.getMonth(), d: start.getDate() };
  pickerPart('.rp-hour').value = pad2(start.getHours());
  pickerPart('.rp-minute').value = pad2(start.getMinutes());
  picker.onDone = done;
  drawPicker();
  // The same modal state as the prompts: the window's blur does not close
  // the panel and no pass-through reports go out meanwhile.
  modalActive = true;
  modalOpen = true;
  modalCancel = () => finishPicker(false);
  sendIgnore(false);
  window.addEventListener('blur', cancelPickerOnBlur);
  picker.root.classList.add('show');
  setTimeout(() => {
    if (picker.root.classList.contains('show')) pickerPart('.rp-hour').focus();
  }, PROMPT_FOCUS_DELAY_MS);
}

(function wireReminders() {
  const input = document.getElementById('remind-input');
  input.addEventListener('change', () => {
    if (input.value) applyChosenTime(input);
  });
  document.getElementById('btn-remind').addEventListener('click', () => {
    const memo = openMemoRecord();
    // The draft slot is never saved, so its reminder would be lost.
    if (!memo || memo.draft) return;
    if (hasReminder(memo)) {
      cancelReminder(memo);
      return;
    }
    openRemindPicker((choice) => {
      if (choice === null) return;
      input.value = toLocalDateTimeText(choice);
      input.dispatchEvent(new Event('change'));
    });
  });
  setInterval(checkRemindersByClock, REMIND_CLOCK_CHECK_MS);
})();

// ---- hooks this part fills ----------------------------------------------------

hooks.updateRemindTip = updateRemindTip;
hooks.scheduleReminders = scheduleAllReminders;
