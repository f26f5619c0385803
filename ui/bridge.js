// memoAPI of the main page: every native command and event the page uses goes
// through this object, so renderer.js never touches the shell global itself.
// Without the shell (a plain browser) the page still loads: commands answer
// null and listeners are never called.
(function () {
  'use strict';

  const shell = window.__PELBO__;

  const invoke = shell && typeof shell.invoke === 'function'
    ? shell.invoke.bind(shell)
    : function () { return Promise.resolve(null); };

  const listen = shell && typeof shell.listen === 'function'
    ? shell.listen.bind(shell)
    : function () { return Promise.resolve(function () {}); };

  const toAsset = shell && typeof shell.convertFileSrc === 'function'
    ? shell.convertFileSrc.bind(shell)
    : function (path) { return path; };

  const NONE = {};
  const call = (cmd, args) => invoke(cmd, args === undefined ? NONE : args);

  // Listeners whose event carries a payload hand it over as the one argument;
  // the others call back with no argument at all.
  const withPayload = (name) => (fn) => listen(name, (event) => fn(event ? event.payload : undefined));
  const withoutPayload = (name) => (fn) => listen(name, () => fn());

  const orNull = (v) => (v === undefined || v === null ? null : v);

  function setInlineOpacity(id, v) {
    const el = document.getElementById(id);
    if (el) el.style.opacity = String(v);
  }

  window.memoAPI = {
    // `copy` names the native copy of the loaded array that later saves of
    // changes build on (renderer's memo copy).
    load: (copy) => call('load_memos', copy === undefined ? NONE : { copy }),
    save: (memos) => call('save_memos', { memos }),
    // `memos`: [key, version] for a memo the copy holds unchanged, [key,
    // version, record] for one sent whole. Answers true, false, or "resend"
    // when the copy cannot give the array.
    saveChanges: (copy, memos) => call('save_memo_changes', { copy, memos }),
    // Used while the page is going away: nobody can wait for the answer.
    saveSync: (memos) => {
      try {
        Promise.resolve(call('save_memos', { memos })).catch(() => {});
      } catch (e) { /* the page is leaving; nothing left to report to */ }
      return true;
    },
    storeRead: (name) => call('store_read', { name }),
    storeWrite: (name, data) => call('store_write', { name, data }),

    setIgnoreMouse: (on) => call('set_ignore_mouse', { on }),
    currentSide: () => call('current_side'),
    panelCross: () => call('panel_cross'),
    setView: (view) => call('set_view', { view }),
    setRailExtent: (px) => call('set_rail_extent', { px }),
    setPanelOffset: (px) => call('set_panel_offset', { px }),
    setPanelSpan: (span) => call('set_panel_span', { span }),
    setContentSpan: (span) => call('set_content_span', { span }),
    setPanelOpen: (open) => call('set_panel_open', { open }),
    setToastOpen: (on) => call('set_toast_open', { on }),
    setTabDragging: (on) => call('set_tab_dragging', { on }),
    topPause: () => call('top_pause'),
    topResume: () => call('top_resume'),
    winDragStart: () => call('win_drag_start'),
    winDragEnd: () => call('win_drag_end'),
    panelResizeStart: () => call('panel_resize_start'),
    panelResizeEnd: () => call('panel_resize_end'),
    panelSpanResizeStart: () => call('panel_span_resize_start'),
    panelSpanResizeEnd: () => call('panel_span_resize_end'),
    tabPeelStart: (memo) => call('tab_peel_start', { memo }),

    lockStatus: () => call('lock_status'),
    lockSet: (pw) => call('lock_set', { pw: typeof pw === 'string' && pw !== '' ? pw : null }),
    lockCheck: (pw) => call('lock_check', { pw }),
    notify: (title, body) => call('notify', { title, body }),
    listFonts: () => call('list_fonts'),

    pickImage: () => call('pick_image').then((path) =>
      (typeof path === 'string' && path !== '' ? toAsset(path) : null)),
    saveImage: (bytes, ext) => call('save_image', { bytes: bytes instanceof Uint8Array ? bytes : Array.from(bytes || []), ext }).then((path) =>
      (typeof path === 'string' && path !== '' ? toAsset(path) : '')),
    pasteImage: () => call('paste_image').then((path) =>
      (typeof path === 'string' && path !== '' ? toAsset(path) : null)),
    // File links keep the raw path: no asset conversion here.
    pickFileLink: () => call('pick_file_link'),
    openUrl: (url) => call('open_url', { url }),

    postitOpen: (memo) => call('postit_open', { memo }),
    postitGetData: () => call('postit_get_data'),
    postitEdit: (data) => call('postit_edit', { data }),
    postitCloseId: (id) => call('postit_close_id', { id }),
    calPostitOpen: (x, y) => call('calpostit_open', { x: orNull(x), y: orNull(y) }),
    calPostitFocus: () => call('calpostit_focus'),
    calPeelStart: () => call('cal_peel_start'),
    calBroadcast: () => call('cal_broadcast'),

    resetDefaultOpacity: () => call('settings_set_opacity', { pct: 100 }),
    openSettings: () => call('settings_open'),
    quit: () => call('quit_app'),
    quitConfirm: () => call('quit_confirm'),
    checkUpdate: () => call('check_update'),
    installUpdate: () => call('install_update'),

    onSideChanged: withPayload('side:changed'),
    onScaleChanged: withPayload('ui:scale'),
    onEditorSize: withPayload('ui:editorSize'),
    onFonts: withPayload('ui:fonts'),
    onToast: withPayload('ui:toast'),
    onContentSpanOverride: withPayload('ui:contentSpanOverride'),
    onPanelCross: withPayload('ui:panelCross'),
    onPanelSpan: withPayload('ui:panelSpan'),
    onPanelTop: withPayload('ui:panelTop'),
    onTheme: withPayload('ui:theme'),
    onAnim: withPayload('ui:anim'),
    onOpacity: withPayload('ui:opacity'),
    onTabOpacity: withPayload('ui:tabOpacity'),
    onLockChange: withoutPayload('lock:change'),
    onPostitList: withPayload('postit:list'),
    onPostitClosed: withPayload('postit:closed'),
    onPostitEdited: withPayload('postit:edited'),
    onCalChanged: withoutPayload('cal:changed'),
    onReload: withoutPayload('memos:reload'),
    onPeelDrop: withPayload('tab:peel-drop'),
    onPeelCancel: withoutPayload('tab:peel-cancel'),
    onTabDragEnd: withPayload('tab:drag-end'),
    onFlushSave: withoutPayload('app:flush-save'),
    onCheckUpdateRequested: withoutPayload('update:check-requested'),

    // The memo opacity dims the open panel only, never the rail.
    applyOpacity: (v) => setInlineOpacity('panel', v),
    applyTabOpacity: (v) => setInlineOpacity('rail', v),
  };

  // The native side decides click-through from whether the panel and the
  // calendar are open; the page says so only through the body's classes.
  let watching = false;
  function watchPanel() {
    if (watching || !document.body) return;
    watching = true;
    const body = document.body;
    let calendarOpen = null;
    const quiet = (p) => { Promise.resolve(p).catch(() => {}); };
    const report = () => {
      quiet(call('set_panel_open', { open: body.classList.contains('panel-open') }));
      const cal = body.classList.contains('calendaring');
      if (cal !== calendarOpen) {
        calendarOpen = cal;
        quiet(call('set_calendar_open', { open: cal }));
      }
    };
    report();
    new MutationObserver(report).observe(body, { attributes: true, attributeFilter: ['class'] });
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', watchPanel, { once: true });
  } else {
    watchPanel();
  }
})();
