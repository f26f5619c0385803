// ------------------------------------------------------------------------
// The docked calendar: the shared calendar (calendar.js) in the panel, the
// calendar chip (click and drag off the rail), the pop-out, pin and close
// buttons. The schedule is read again at every opening, so a schedule that
// the floating calendar changed while this one was closed is never shown
// stale and then saved over.
// ------------------------------------------------------------------------

const CAL_DRAG_MIN = 8;
const CAL_NEWER_TOAST = '달력을 새 버전 펠보에서 쓰셨어요. 펠보를 최신으로 업데이트하면 다시 보여요';

let calPinned = false;
let calChipPress = null;     // {x, y, dragged} from a left press on the chip
let calSwallowClick = false;

setupCalendar({
  storeRead: (name) => memoAPI.storeRead(name),
  storeWrite: (name, data) => memoAPI.storeWrite(name, data),
  broadcast: () => memoAPI.calBroadcast(),
  saveFailed: () => showUndo('일정을 저장하지 못했습니다. 저장 공간과 권한을 확인해 주세요', null),
  todayResetsView: false,
});

async function openCalendar() {
  await loadSchedule();
  if (calNewer) {
    showUndo(CAL_NEWER_TOAST, null, undefined, { center: true });
    return;
  }
  switchView('calendar');
  if (calMode) return;
  const chip = () => document.getElementById('cal-chip');
  const wasClosed = !panelIsOpen();
  closeFindQuietly();
  afterViewReady(() => anchorPanelToTab(chip()));
  if (openId !== null) {
    hooks.leaveMemo(openId);
    openId = null;
    saveNow();
  }
  hooks.forgetUnlocked(null);
  searchMode = false;
  calMode = true;
  hooks.hidePalette();
  hooks.applyOpacity();
  const panel = document.getElementById('panel');
  if (panel) {
    panel.style.backgroundColor = 'var(--ui-bg)';
    panel.classList.add('dark-note');
  }
  document.body.classList.remove('searching');
  document.body.classList.add('panel-open', 'calendaring');
  calGoToday();
  hooks.renderTabs();
  renderCalColors();
  renderCal();
  if (wasClosed) unfoldPanelFrom(chip);
}

async function onCalChipClick() {
  if (calMode) {
    closePanel();
    return;
  }
  let focused = false;
  try {
    focused = (await memoAPI.calPostitFocus()) === true;
  } catch (e) { /* no floating calendar to bring forward */ }
  if (!focused) openCalendar();
}

(function wireDockedCalendar() {
  const byId = (id) => document.getElementById(id);
  const chip = byId('cal-chip');
  if (chip) {
    chip.addEventListener('mousedown', (e) => {
      if (e.button === 0) calChipPress = { x: e.screenX, y: e.screenY, dragged: false };
    });
    chip.addEventListener('click', () => {
      if (calSwallowClick) {
        calSwallowClick = false;
        return;
      }
      onCalChipClick();
    });
  }
  document.addEventListener('mousemove', (e) => {
    const press = calChipPress;
    if (!press || press.dragged) return;
    if (Math.hypot(e.screenX - press.x, e.screenY - press.y) < CAL_DRAG_MIN) return;
    press.dragged = true;
    if (calNewer) {
      showUndo(CAL_NEWER_TOAST, null, undefined, { center: true });
      return;
    }
    fireAndForget(memoAPI.calPeelStart());
    if (calMode) closePanel();
  });
  document.addEventListener('mouseup', () => {
    const press = calChipPress;
    calChipPress = null;
    if (!press || !press.dragged) return;
    // The click that follows this release belongs to the drag.
    calSwallowClick = true;
    setTimeout(() => { calSwallowClick = false; }, 0);
  });

  const on = (id, fn) => {
    const el = byId(id);
    if (el) el.addEventListener('click', fn);
  };
  on('cal-popout', () => {
    fireAndForget(memoAPI.calPostitOpen(null, null));
    closePanel();
  });
  on('cal-pin', () => {
    calPinned = !calPinned;
    const pin = byId('cal-pin');
    if (pin) pin.classList.toggle('on', calPinned);
  });
  on('cal-close', () => closePanel());
  const view = byId('cal-view');
  if (view) attachMonthWheel(view, calPrevMonth, calNextMonth);
})();

memoAPI.onCalChanged(() => {
  if (calTakeOwnBroadcast() || !calMode || calDrag) return;
  loadSchedule().then(renderCal);
});

// ---- hooks this part fills -------------------------------------------------------

// Start-up does not wait for the schedule: the memos come first, and the
// docked calendar reads the schedule again whenever it opens.
hooks.loadSchedule = () => {
  loadSchedule();
};
hooks.calendarPinned = () => calPinned;
