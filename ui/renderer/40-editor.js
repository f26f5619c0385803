// ------------------------------------------------------------------------
// The panel's editor: the shared rich-text editor (editor.js) on the open
// memo, its title field and its toolbar rows: the formatting buttons, fonts,
// sizes, text colours and the link buttons.
// ------------------------------------------------------------------------

const FONTS = [
  ['맑은 고딕', 'Malgun Gothic'],
  ['돋움', 'Dotum'],
  ['굴림', 'Gulim'],
  ['바탕', 'Batang'],
  ['궁서', 'Gungsuh'],
  ['고정폭', 'Consolas'],
];
const SIZES = [12, 14, 16, 18, 22, 28];
const DEFAULT_SIZE = 14;
const TEXT_COLORS = ['#202020', '#5a6478', '#c0392b', '#e07b39', '#c9a227', '#2e8b57', '#2b7fc4', '#7a4fd0',
  '#c2478f', '#ffffff'];

const editorEl = document.getElementById('editor');

function syncEditor() {
  const memo = openMemoRecord();
  if (!memo || memoHidden(memo)) return;
  memo.html = editorEl.innerHTML;
  touched(memo);
  hooks.refreshFind();
}

const richEditor = createRichEditor(editorEl, {
  changed: syncEditor,
  toast: (text) => showUndo(text, null),
  askText: (message, hint) => askText(message, hint),
  // The file dialog takes the focus: the window's blur must not fold the panel.
  pickFileLink: async () => {
    modalOpen = true;
    try {
      return await memoAPI.pickFileLink();
    } finally {
      modalOpen = false;
    }
  },
  insertImage: (src) => hooks.insertImage(src),
  openUrl: (url) => memoQuiet(memoAPI.openUrl(url)),
});
const {
  focus: focusEditor, exec, updateToolbar, contentReplaced: editorContentReplaced, clearFormat, applySize,
  toggleList, linkSelection, fileLinkSelection, topBlockOf, linesInRange, normalizeLines, blockToLI, liToLine,
  liToLineIfEmpty, switchLI,
} = richEditor;

function hidePalette() {
  const palette = document.getElementById('palette');
  if (palette) palette.classList.remove('show');
}

// ---- font and size selects ------------------------------------------------------

// Each option is drawn in its own family from the select's first focus on,
// before its list first opens: WebKit loads the face of every option with a
// family of its own as soon as the select is laid out, which for the
// installed fonts holds some 16 MiB in the web process of a page whose list
// may never open.
let fontOptionsDrawn = false;

function drawOptionInFamily(option) {
  option.style.fontFamily = '"' + option.value.replace(/["\\]/g, '\\$&') + '"';
}

function drawFontOptions() {
  if (fontOptionsDrawn) return;
  fontOptionsDrawn = true;
  for (const option of document.getElementById('font').options) drawOptionInFamily(option);
}

function addFontGroup(select, label, families) {
  if (families.length === 0) return;
  const group = document.createElement('optgroup');
  group.label = label;
  for (const [name, family] of families) {
    const option = document.createElement('option');
    option.value = family;
    option.textContent = name;
    if (fontOptionsDrawn) drawOptionInFamily(option);
    group.appendChild(option);
  }
  select.appendChild(group);
}

// The first group of the font select; the installed families come later.
function fillFontSelect() {
  const select = document.getElementById('font');
  select.textContent = '';
  addFontGroup(select, '자주 쓰는 글씨체', FONTS.map(([name, family]) => [name, family]));
  select.addEventListener('mousedown', drawFontOptions, { once: true });
  select.addEventListener('focus', drawFontOptions, { once: true });
}

function addInstalledFonts(list) {
  if (!Array.isArray(list)) return;
  const select = document.getElementById('font');
  const known = new Set(FONTS.map(([, family]) => family));
  const hangul = [];
  const other = [];
  for (const name of list) {
    if (typeof name !== 'string' || name === '' || known.has(name)) continue;
    known.add(name);
    (/[\uAC00-\uD7A3]/.test(name) ? hangul : other).push([name, name]);
  }
  addFontGroup(select, '한글 글씨체', hangul);
  addFontGroup(select, '그 밖의 글씨체', other);
}

function fillSizeSelect() {
  const select = document.getElementById('size');
  select.textContent = '';
  for (const px of SIZES) {
    const option = document.createElement('option');
    option.value = String(px);
    option.textContent = String(px);
    select.appendChild(option);
  }
  select.value = String(DEFAULT_SIZE);
}

// ---- wiring -----------------------------------------------------------------------------

(function wireEditor() {
  const byId = (id) => document.getElementById(id);
  const title = byId('title');
  title.addEventListener('input', () => {
    const memo = openMemoRecord();
    if (!memo || memoHidden(memo)) return;
    memo.title = title.value;
    touched(memo);
  });
  title.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || isCompositionKey(e)) return;
    e.preventDefault();
    focusEditor();
  });

  // Tool buttons keep the editor's selection.
  for (const row of document.querySelectorAll('.toolbar')) {
    row.addEventListener('mousedown', (e) => {
      const target = e.target instanceof Element ? e.target : null;
      if (target && target.closest('button, .palette')) e.preventDefault();
    });
  }
  for (const button of document.querySelectorAll('[data-cmd]')) {
    button.addEventListener('click', () => exec(button.dataset.cmd));
  }
  byId('btn-clear-format').addEventListener('click', clearFormat);
  byId('btn-list').addEventListener('click', () => toggleList(false));
  byId('btn-todo').addEventListener('click', () => toggleList(true));
  byId('btn-link').addEventListener('click', () => { linkSelection(); });
  byId('btn-file-link').addEventListener('click', () => { fileLinkSelection(); });

  const font = byId('font');
  const size = byId('size');
  font.addEventListener('mousedown', () => popupOpen());
  size.addEventListener('mousedown', () => popupOpen());
  font.addEventListener('change', () => exec('fontName', font.value));
  size.addEventListener('change', () => applySize(Number(size.value)));

  const palette = byId('palette');
  const colorBar = byId('color-bar');
  for (const color of TEXT_COLORS) {
    const sw = document.createElement('button');
    sw.type = 'button';
    sw.style.backgroundColor = color;
    sw.dataset.tip = color;
    sw.addEventListener('click', () => {
      colorBar.style.backgroundColor = color;
      hidePalette();
      exec('foreColor', color);
    });
    palette.appendChild(sw);
  }
  byId('btn-color').addEventListener('click', (e) => {
    e.stopPropagation();
    palette.classList.toggle('show');
  });
  document.addEventListener('click', (e) => {
    if (!palette.classList.contains('show')) return;
    if (e.target instanceof Node && palette.contains(e.target)) return;
    hidePalette();
  });
})();

// ---- hooks this part fills ----------------------------------------------------

hooks.focusEditor = focusEditor;
hooks.editorContentReplaced = editorContentReplaced;
hooks.hidePalette = hidePalette;
