// The settings window: one control per setting, one command per control.
// The controls show the native side's snapshot, read at load and again on
// every "settings:changed"; nothing is applied or cancelled as a whole.
// The shell's calls come from window-shell.js.
(function () {
  'use strict';

  const { invoke, listen, closeSelf } = window.pageShell;
  const IS_MAC = /Macintosh|Mac OS X/.test(navigator.userAgent);
  const IS_LINUX = !IS_MAC && /Linux|X11/.test(navigator.userAgent);
  const MAC_KEY = { ctrl: 'Control', alt: 'Option', super: 'Command' };
  const MODIFIER_HINT = IS_MAC ? 'Control/Option/Shift/Command와 같이 눌러주세요'
    : IS_LINUX ? 'Ctrl/Alt/Super/Shift와 같이 눌러주세요' : 'Ctrl/Alt/Shift와 같이 눌러주세요';

  let fontsFilled = false;
  let recordingHotkey = false;

  // A call whose answer nobody uses; a command still to come ("not found") is fine.
  function send(cmd, args) {
    invoke(cmd, args).catch(() => {});
  }

  const $ = (id) => document.getElementById(id);

  function applyTheme(light) {
    document.body.classList.toggle('theme-light', !!light);
  }

  function wireSeg(el, onPick) {
    el.addEventListener('click', (e) => {
      const button = e.target.closest('[data-v]');
      if (!button || !el.contains(button)) return;
      Array.from(el.children).forEach((child) => child.classList.toggle('on', child === button));
      onPick(Number(button.getAttribute('data-v')));
    });
  }

  function markSeg(el, value) {
    Array.from(el.querySelectorAll('[data-v]')).forEach((b) => {
      b.classList.toggle('on', Number(b.getAttribute('data-v')) === value);
    });
  }

  // The first family of the default font stack that this system has, told
  // apart from the generic faces by the width it draws a sample in.
  function defaultFace() {
    const stack = getComputedStyle(document.body).getPropertyValue('--sk-font');
    const families = stack.split(',').map((f) => f.trim().replace(/^["']|["']$/g, ''))
      .filter((f) => f && !/^(sans-serif|serif|monospace|system-ui)$/.test(f));
    const ctx = document.createElement('canvas').getContext('2d');
    if (!ctx) return null;
    const sample = '가나다라 마바사 Pelbo 0123';
    const width = (font) => { ctx.font = font; return ctx.measureText(sample).width; };
    const plain = ['monospace', 'serif'].map((g) => width(`40px ${g}`));
    return families.find((f) => ['monospace', 'serif'].some((g, i) => width(`40px "${f}", ${g}`) !== plain[i])) || null;
  }

  function defaultFontLabel() {
    if (!IS_LINUX) return '기본 (맑은 고딕)';
    const face = defaultFace();
    return face ? `기본 (${face})` : '기본';
  }

  async function fillFontLists() {
    if (fontsFilled) return;
    let list = [];
    try {
      const answer = await invoke('list_fonts');
      if (Array.isArray(answer)) list = answer;
    } catch (e) { /* no installed fonts to offer */ }
    if (fontsFilled) return;
    [['s-editor-font', defaultFontLabel()], ['s-tab-font', '메모와 같게']].forEach(([id, first]) => {
      const select = $(id);
      select.textContent = '';
      select.add(new Option(first, ''));
      list.forEach((name) => {
        if (typeof name !== 'string') return;
        select.add(new Option(name, name));
      });
      select.addEventListener('mousedown', drawFontOptions, { once: true });
      select.addEventListener('focus', drawFontOptions, { once: true });
    });
    fontsFilled = true;
  }

  // Each installed family is drawn in its own face from the list's first
  // focus or press on: WebKit loads the face of every option with a family of
  // its own as soon as the select is laid out, about 18 MiB for a window
  // whose lists may never open.
  function drawFontOptions(e) {
    Array.from(e.currentTarget.options).forEach((option) => {
      if (option.value !== '') option.style.fontFamily = `"${option.value}"`;
    });
  }

  function selectFont(select, name) {
    const value = typeof name === 'string' ? name : '';
    const index = Array.from(select.options).findIndex((o) => o.value === value);
    select.selectedIndex = index;
  }

  async function countOverrides() {
    try {
      return await invoke('font_override_count');
    } catch (e) {
      return null;
    }
  }

  async function refreshFontConflict() {
    const c = await countOverrides();
    const spots = c && typeof c.spots === 'number' ? c.spots : 0;
    const button = $('fc-apply');
    button.textContent = `전부 기본 글씨체로 바꾸기 (${spots}곳)`;
    button.disabled = spots === 0;
    button.classList.toggle('none', spots === 0);
  }

  function comboLabel(combo) {
    return String(combo).split('+').map((part) => {
      if (IS_MAC && MAC_KEY[part.toLowerCase()]) return MAC_KEY[part.toLowerCase()];
      return part ? part.charAt(0).toUpperCase() + part.slice(1) : part;
    }).join('+');
  }

  function keyToToken(e) {
    const code = e.code || '';
    if (code.startsWith('Key')) return code.slice(3);
    if (code.startsWith('Digit')) return code.slice(5);
    return code;
  }

  function showHotkey(s) {
    $('s-hotkey').textContent = s.hotkey ? comboLabel(s.hotkey) : '설정 안 됨';
    // An added key: a snapshot without it marks nothing.
    $('s-hotkey-note').hidden = !(s.hotkey && s.hotkeyActive === false);
    $('s-hotkey').classList.toggle('set-warn', !!(s.hotkey && s.hotkeyActive === false));
  }

  async function loadSnapshot() {
    let s = null;
    try {
      s = await invoke('settings_snapshot');
    } catch (e) { /* keep what the controls show */ }
    if (!s || typeof s !== 'object') return;
    $('s-tab-opacity').value = s.tabOpacity;
    $('s-tab-opacity-val').textContent = `${s.tabOpacity}%`;
    markSeg($('s-scale'), s.tabScale);
    markSeg($('s-font'), s.editorSize);
    await fillFontLists();
    selectFont($('s-editor-font'), s.editorFont);
    selectFont($('s-tab-font'), s.tabFont);
    refreshFontConflict();
    $('s-theme').checked = !!s.themeLight;
    $('s-anim').checked = s.anim !== false;
    $('s-autostart').checked = !!s.autostart;
    $('s-autohide').checked = !!s.autoHide;
    if (!recordingHotkey) showHotkey(s);
    $('s-lastbackup').textContent = s.lastBackup ? `마지막: ${s.lastBackup}` : '아직 없음';
    let version = s.appVersion ? `Version : ${s.appVersion}` : '';
    if (version && s.installKind === 'store') version += ' · 스토어판';
    else if (version && s.installKind === 'web') version += ' · 웹사이트판';
    $('s-version').textContent = version;
    applyTheme(s.themeLight);
  }

  // ---- the hotkey recorder ------------------------------------------------------

  function startRecording() {
    if (recordingHotkey) return;
    const button = $('s-hotkey');
    const before = button.textContent;
    recordingHotkey = true;
    button.textContent = '아무 키나 눌러주세요…';
    // The current hotkey is let go meanwhile, so pressing it records it.
    send('settings_hotkey_recording', { on: true });

    const stop = () => {
      document.removeEventListener('keydown', onKey, true);
      recordingHotkey = false;
    };
    const restoreLater = () => setTimeout(() => { if (!recordingHotkey) button.textContent = before; }, 1500);

    async function onKey(e) {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (['Control', 'Alt', 'Shift', 'Meta', 'OS', 'Super', 'Hyper'].includes(e.key)) return;
      if (e.key === 'Escape' && !e.ctrlKey && !e.altKey && !e.shiftKey) {
        stop();
        button.textContent = before;
        send('settings_hotkey_recording', { on: false });
        return;
      }
      const mods = [];
      if (e.ctrlKey) mods.push('ctrl');
      if (e.altKey) mods.push('alt');
      if (e.shiftKey) mods.push('shift');
      if (e.metaKey) mods.push('super');
      if (mods.length === 0) {
        stop();
        button.textContent = MODIFIER_HINT;
        send('settings_hotkey_recording', { on: false });
        restoreLater();
        return;
      }
      const combo = mods.concat(keyToToken(e)).join('+');
      stop();
      let ok = false;
      try {
        ok = (await invoke('settings_set_hotkey', { combo })) === true;
      } catch (err) { ok = false; }
      if (ok) {
        button.textContent = comboLabel(combo);
        button.classList.remove('set-warn');
        $('s-hotkey-note').hidden = true;
      } else {
        button.textContent = '등록 실패 — 다른 키로 시도';
        restoreLater();
      }
    }
    document.addEventListener('keydown', onKey, true);
  }

  // ---- wiring ---------------------------------------------------------------------

  $('win-close').addEventListener('click', closeSelf);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !recordingHotkey) {
      e.preventDefault();
      closeSelf();
    }
  });

  $('s-tab-opacity').addEventListener('input', (e) => {
    const value = Number(e.target.value);
    $('s-tab-opacity-val').textContent = `${value}%`;
    send('settings_set_tab_opacity', { pct: value });
  });

  $('s-theme').addEventListener('change', (e) => {
    applyTheme(e.target.checked);
    send('settings_toggle_theme');
  });
  $('s-anim').addEventListener('change', () => send('settings_toggle_anim'));
  $('s-autostart').addEventListener('change', () => send('settings_toggle_autostart'));
  $('s-autohide').addEventListener('change', () => send('settings_toggle_auto_hide'));

  $('s-hotkey').addEventListener('click', startRecording);

  wireSeg($('s-scale'), (pct) => send('settings_set_scale', { pct }));
  wireSeg($('s-font'), (px) => send('settings_set_font_size', { px }));

  $('s-editor-font').addEventListener('change', (e) => send('settings_set_editor_font', { name: e.target.value }));
  $('s-tab-font').addEventListener('change', (e) => send('settings_set_tab_font', { name: e.target.value }));

  $('fc-apply').addEventListener('click', async () => {
    const c = await countOverrides();
    if (!c || !c.spots) return;
    const memos = typeof c.memos === 'number' ? c.memos : 0;
    const text = `메모 ${memos}개, ${c.spots}곳의 글씨체를 기본 글씨체로 바꿉니다.\n\n`
      + '바꾸기 전 상태는 백업 폴더에 따로 저장되고, 바꾼 직후 메모 화면에서 되돌릴 수 있어요.';
    if (!window.confirm(text)) return;
    let r = null;
    try { r = await invoke('font_override_clear'); } catch (e) { r = null; }
    if (r !== null && r !== undefined) refreshFontConflict();
  });
  window.addEventListener('focus', () => { refreshFontConflict(); });

  $('s-refresh-fonts').addEventListener('click', async (e) => {
    const button = e.currentTarget;
    const before = button.textContent;
    button.disabled = true;
    let n = null;
    try { n = await invoke('settings_refresh_fonts'); } catch (err) { n = null; }
    button.textContent = n === null || n === undefined ? '실패' : `${n}개`;
    setTimeout(() => {
      button.textContent = before;
      button.disabled = false;
    }, 1400);
  });

  [['s-bkfolder', 'open_backup_folder'], ['s-size-reset', 'panel_size_reset'],
    ['s-reset-pos', 'settings_reset_position'], ['s-lock', 'settings_lock_change'],
    ['s-bksave', 'settings_backup_save'], ['s-bkexport', 'settings_backup_export'],
    ['s-bkrestore', 'settings_backup_restore'], ['s-quit', 'quit_app']].forEach(([id, cmd]) => {
    $(id).addEventListener('click', () => send(cmd));
  });

  listen('ui:theme', applyTheme);
  listen('settings:changed', () => { loadSnapshot(); });
  loadSnapshot();
})();
