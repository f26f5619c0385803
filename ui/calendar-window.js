// The floating calendar window: its frame (bar, close, Escape, theme, the
// resize edges) around the shared calendar of calendar.js. The page talks to
// the shell directly (window-shell.js); without it every call answers null
// and listening does nothing.
(function () {
  'use strict';

  const { invoke, listen, closeSelf } = window.pageShell;
  const NOTICE_MS = 6000;

  function quietly(promise) {
    Promise.resolve(promise).catch(() => {});
  }

  function applyTheme(light) {
    document.body.classList.toggle('theme-light', !!light);
  }

  let noticeTimer = null;
  function showNotice(text) {
    const box = document.getElementById('cal-notice');
    if (!box) return;
    box.textContent = text;
    box.classList.add('show');
    if (noticeTimer !== null) clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => box.classList.remove('show'), NOTICE_MS);
  }

  function isEditable(el) {
    return !!el && (el.isContentEditable || el.tagName === 'INPUT' || el.tagName === 'TEXTAREA');
  }

  // ---- resize edges: the native side follows the pointer ---------------------------
  let calResizing = false;
  let calSpanResizing = false;

  function pressEdge(id, width, height) {
    const el = document.getElementById(id);
    if (!el) return;
    el.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      if (width) {
        calResizing = true;
        quietly(invoke('cal_resize_start'));
      }
      if (height) {
        calSpanResizing = true;
        quietly(invoke('cal_span_resize_start'));
      }
    });
  }
  pressEdge('cal-edge-right', true, false);
  pressEdge('cal-edge-bottom', false, true);
  pressEdge('cal-edge-corner', true, true);
  document.addEventListener('mouseup', () => {
    if (calResizing) {
      calResizing = false;
      quietly(invoke('cal_resize_end'));
    }
    if (calSpanResizing) {
      calSpanResizing = false;
      quietly(invoke('cal_span_resize_end'));
    }
  });

  // ---- frame ----------------------------------------------------------------------------
  const close = document.getElementById('cal-win-close');
  if (close) close.addEventListener('click', closeSelf);
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    if (isEditable(document.activeElement)) document.activeElement.blur();
    else closeSelf();
  });
  listen('ui:theme', (payload) => {
    if (typeof payload === 'boolean') applyTheme(payload);
  });

  // ---- the calendar ----------------------------------------------------------------------
  setupCalendar({
    storeRead: (name) => invoke('store_read', { name }),
    storeWrite: (name, data) => invoke('store_write', { name, data }),
    broadcast: () => invoke('cal_broadcast'),
    saveFailed: () => showNotice('일정을 저장하지 못했습니다. 저장 공간과 권한을 확인해 주세요'),
    todayResetsView: true,
  });
  const area = document.querySelector('.calwin');
  if (area) attachMonthWheel(area, calPrevMonth, calNextMonth);
  listen('cal:changed', () => {
    if (calTakeOwnBroadcast()) return;
    loadSchedule().then(renderCal);
  });

  async function start() {
    try {
      const s = await invoke('store_read', { name: 'settings' });
      applyTheme(!!(s && typeof s === 'object' && s.themeLight));
    } catch (e) { /* the boot script's look stays */ }
    await loadSchedule();
    const input = document.getElementById('cal-day-input');
    if (calNewer && input) {
      input.disabled = true;
      input.placeholder = '새 버전 펠보에서 쓴 달력이에요 — 펠보를 업데이트해 주세요';
    }
    calGoToday();
    renderCalColors();
    renderCal();
    if (input && !input.disabled) input.focus();
  }
  start();
})();
