// ------------------------------------------------------------------------
// Pictures in the main page's editor: inserting (the "사진 넣기" button and
// paste), the picture menu (copy, link, crop, delete), the crop frame, and
// the keys that act on a selected picture. Selecting, resizing and moving
// come from the shared image-editing.js.
// ------------------------------------------------------------------------

const CROP_INSET = 0.12;
const MIN_CROP_PX = 24;
const MENU_MARGIN_PX = 6;
const CROP_BAR_GAP_PX = 10;

let imgMenu = null;
let cropState = null;

const imageEditing = setupImageEditing(editorEl, syncEditor, liToLineIfEmpty);

// Picture addresses that would not survive a restart (the web view's own
// blob: paste, inlined data) never stay in a memo.
function isTransientPicture(img) {
  return /^\s*(blob|data):/i.test(img.getAttribute('src') || '');
}

function dropTransientPictures() {
  let dropped = false;
  for (const img of Array.from(editorEl.querySelectorAll('img'))) {
    if (!isTransientPicture(img)) continue;
    const li = img.closest('li');
    img.remove();
    liToLineIfEmpty(li);
    dropped = true;
  }
  return dropped;
}

// Built as a node at the caret: the web view's HTML insertion would copy the
// editor's computed font into an inline style on the picture.
function insertImageAt(url) {
  if (typeof url !== 'string' || url === '') return;
  focusEditor();
  const sel = window.getSelection();
  const img = document.createElement('img');
  img.setAttribute('src', url);
  if (sel.rangeCount > 0 && editorEl.contains(sel.getRangeAt(0).startContainer)) {
    const range = sel.getRangeAt(0);
    range.deleteContents();
    range.insertNode(img);
    range.setStartAfter(img);
    range.collapse(true);
    selectRange(range);
  } else {
    editorEl.appendChild(img);
  }
  syncEditor();
  updateToolbar();
  capImageInitialSize(img, () => syncEditor());
}

async function insertPickedImage() {
  modalOpen = true;
  let src = null;
  try {
    src = await memoAPI.pickImage();
  } catch (e) {
    src = null;
  } finally {
    modalOpen = false;
  }
  if (typeof src === 'string' && src !== '') insertImageAt(src);
  else focusEditor();
}

function deleteSelectedImage() {
  const img = imageEditing.target();
  if (!img) return;
  const li = img.closest('li');
  img.remove();
  imageEditing.hide();
  liToLineIfEmpty(li);
  syncEditor();
}

async function copyImageToClipboard(img) {
  try {
    const blob = await (await fetch(img.src)).blob();
    const type = blob.type || 'image/png';
    await navigator.clipboard.write([new ClipboardItem({ [type]: blob })]);
  } catch (e) { /* nothing copied; the old clipboard stays */ }
}

// ---- picture menu ----------------------------------------------------------------------

function closeImgMenu() {
  if (imgMenu) imgMenu.remove();
  imgMenu = null;
}

async function linkImage(img) {
  const link = img.parentElement && img.parentElement.closest('a');
  const text = await askText('이미지를 누르면 열릴 주소를 입력하세요',
    link ? link.getAttribute('href') || '' : 'https://example.com');
  if (!text) {
    focusEditor();
    return;
  }
  const href = webLinkHref(text);
  if (link) {
    link.setAttribute('href', href);
  } else {
    const a = document.createElement('a');
    a.setAttribute('href', href);
    img.replaceWith(a);
    a.appendChild(img);
  }
  syncEditor();
}

function openImgMenu(img, x, y) {
  closeImgMenu();
  const menu = document.createElement('div');
  menu.className = 'rc-pop';
  const inLink = !!(img.parentElement && img.parentElement.closest('a'));
  const items = [
    ['복사', () => copyImageToClipboard(img)],
    [inLink ? '링크 바꾸기' : '링크 걸기', () => linkImage(img)],
    ['자르기', () => startImageCrop(img)],
    ['삭제', () => deleteSelectedImage(), 'danger'],
  ];
  for (const [label, run, kind] of items) {
    const item = document.createElement('button');
    item.type = 'button';
    item.className = 'rc-pop-item' + (kind ? ' ' + kind : '');
    item.textContent = label;
    item.addEventListener('mousedown', (e) => e.preventDefault());
    item.addEventListener('click', (e) => {
      e.stopPropagation();
      closeImgMenu();
      run();
    });
    menu.appendChild(item);
  }
  document.body.appendChild(menu);
  const w = menu.offsetWidth;
  const h = menu.offsetHeight;
  const left = Math.max(MENU_MARGIN_PX, Math.min(x, window.innerWidth - MENU_MARGIN_PX - w));
  const top = Math.max(MENU_MARGIN_PX, Math.min(y, window.innerHeight - MENU_MARGIN_PX - h));
  menu.style.left = left + 'px';
  menu.style.top = top + 'px';
  imgMenu = menu;
}

// ---- cropping ---------------------------------------------------------------------------

function clampCropRect(rect, bound) {
  const w = Math.max(MIN_CROP_PX, Math.min(rect.w, bound.width));
  const h = Math.max(MIN_CROP_PX, Math.min(rect.h, bound.height));
  const x = Math.max(bound.left, Math.min(rect.x, bound.left + bound.width - w));
  const y = Math.max(bound.top, Math.min(rect.y, bound.top + bound.height - h));
  return { x, y, w, h };
}

function placeCropUI() {
  if (!cropState) return;
  const { box, bar, rect } = cropState;
  box.style.left = rect.x + 'px';
  box.style.top = rect.y + 'px';
  box.style.width = rect.w + 'px';
  box.style.height = rect.h + 'px';
  const bw = bar.offsetWidth;
  const bh = bar.offsetHeight;
  let top = rect.y + rect.h + CROP_BAR_GAP_PX;
  if (top + bh > window.innerHeight - MENU_MARGIN_PX) top = rect.y - CROP_BAR_GAP_PX - bh;
  top = Math.max(MENU_MARGIN_PX, top);
  let left = rect.x + rect.w / 2 - bw / 2;
  left = Math.max(MENU_MARGIN_PX, Math.min(left, window.innerWidth - MENU_MARGIN_PX - bw));
  bar.style.left = left + 'px';
  bar.style.top = top + 'px';
}

function cropKeys(e) {
  if (!cropState) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopImmediatePropagation();
    closeCrop();
  } else if (e.key === 'Enter') {
    e.preventDefault();
    e.stopImmediatePropagation();
    applyCrop();
  }
}

// Seen before any other handler: a press outside the frame and its bar cancels.
function cropOutsidePress(e) {
  if (!cropState) return;
  if (cropState.box.contains(e.target) || cropState.bar.contains(e.target)) return;
  closeCrop();
}

function cropDragMove(e) {
  const st = cropState;
  if (!st || !st.drag) return;
  const d = st.drag;
  const dx = e.clientX - d.x;
  const dy = e.clientY - d.y;
  const r = { ...d.rect };
  if (d.corner === null) {
    r.x += dx;
    r.y += dy;
  } else {
    if (d.corner.includes('w')) { r.x += dx; r.w -= dx; } else { r.w += dx; }
    if (d.corner.includes('n')) { r.y += dy; r.h -= dy; } else { r.h += dy; }
  }
  st.rect = clampCropRect(r, st.imgRect);
  placeCropUI();
}

function cropDragEnd() {
  if (cropState) cropState.drag = null;
}

function closeCrop() {
  if (!cropState) return;
  cropState.box.remove();
  cropState.bar.remove();
  window.removeEventListener('keydown', cropKeys, true);
  window.removeEventListener('mousedown', cropOutsidePress, true);
  window.removeEventListener('mousemove', cropDragMove);
  window.removeEventListener('mouseup', cropDragEnd);
  cropState = null;
}

function startImageCrop(img) {
  if (!img || !img.isConnected) return;
  closeImgMenu();
  closeCrop();
  imageEditing.hide();
  const r = img.getBoundingClientRect();
  const pad = Math.min(r.width, r.height) * CROP_INSET;
  const box = document.createElement('div');
  box.className = 'crop-box';
  for (const corner of ['nw', 'ne', 'sw', 'se']) {
    const h = document.createElement('div');
    h.className = 'crop-handle corner-' + corner;
    h.dataset.corner = corner;
    box.appendChild(h);
  }
  const bar = document.createElement('div');
  bar.className = 'crop-bar';
  const ok = document.createElement('button');
  ok.type = 'button';
  ok.className = 'crop-ok';
  ok.textContent = '자르기 적용';
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.className = 'crop-cancel';
  cancel.textContent = '취소';
  bar.append(ok, cancel);
  document.body.append(box, bar);

  const imgRect = { left: r.left, top: r.top, width: r.width, height: r.height };
  cropState = {
    img,
    imgRect,
    box,
    bar,
    drag: null,
    rect: { x: r.left + pad, y: r.top + pad, w: r.width - 2 * pad, h: r.height - 2 * pad },
  };
  box.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const corner = e.target instanceof Element && e.target.dataset.corner ? e.target.dataset.corner : null;
    cropState.drag = { corner, x: e.clientX, y: e.clientY, rect: { ...cropState.rect } };
  });
  ok.addEventListener('mousedown', (e) => e.preventDefault());
  cancel.addEventListener('mousedown', (e) => e.preventDefault());
  ok.addEventListener('click', () => applyCrop());
  cancel.addEventListener('click', () => closeCrop());
  window.addEventListener('keydown', cropKeys, true);
  window.addEventListener('mousedown', cropOutsidePress, true);
  window.addEventListener('mousemove', cropDragMove);
  window.addEventListener('mouseup', cropDragEnd);
  placeCropUI();
}

async function croppedPngBytes(src, sx, sy, sw, sh) {
  const blob = await (await fetch(src)).blob();
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement('canvas');
  canvas.width = sw;
  canvas.height = sh;
  canvas.getContext('2d').drawImage(bitmap, sx, sy, sw, sh, 0, 0, sw, sh);
  const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!png) throw new Error('crop not encoded');
  return new Uint8Array(await png.arrayBuffer());
}

async function applyCrop() {
  const st = cropState;
  if (!st) return;
  const { img, imgRect: b, rect } = st;
  const scaleX = img.naturalWidth / b.width;
  const scaleY = img.naturalHeight / b.height;
  const round = (v) => Math.floor(v + 0.5);
  const sx = Math.max(0, round((rect.x - b.left) * scaleX));
  const sy = Math.max(0, round((rect.y - b.top) * scaleY));
  const sw = Math.min(img.naturalWidth - sx, round(rect.w * scaleX));
  const sh = Math.min(img.naturalHeight - sy, round(rect.h * scaleY));
  const shownWidth = round(rect.w);
  closeCrop();
  try {
    if (sw < 1 || sh < 1) return;
    const src = await memoAPI.saveImage(await croppedPngBytes(img.src, sx, sy, sw, sh), '.png');
    if (!src || !img.isConnected) return;
    img.src = src;
    img.style.width = shownWidth + 'px';
    img.style.height = 'auto';
    const li = img.closest('li');
    if (!img.classList.contains('free')) {
      editorEl.appendChild(img);
      img.classList.add('free');
    }
    const e = editorEl.getBoundingClientRect();
    img.style.left = round(rect.x - e.left - editorEl.clientLeft + editorEl.scrollLeft) + 'px';
    img.style.top = round(rect.y - e.top - editorEl.clientTop + editorEl.scrollTop) + 'px';
    liToLineIfEmpty(li);
    imageEditing.select(img);
  } catch (e) {
    /* the picture stays as it was */
  } finally {
    syncEditor();
  }
}

// ---- wiring ------------------------------------------------------------------------------

(function wirePictures() {
  const button = document.getElementById('btn-image');
  if (button) button.addEventListener('click', () => { insertPickedImage(); });

  editorEl.addEventListener('contextmenu', (e) => {
    const img = e.target instanceof HTMLImageElement && editorEl.contains(e.target) ? e.target : null;
    if (!img) return;
    e.preventDefault();
    imageEditing.select(img);
    openImgMenu(img, e.clientX, e.clientY);
  });
  document.addEventListener('mousedown', (e) => {
    if (imgMenu && !imgMenu.contains(e.target)) closeImgMenu();
  });

  // Whatever the web view inserted by itself (a drop, its own paste) keeps
  // no picture address that breaks after a restart.
  editorEl.addEventListener('input', () => {
    if (dropTransientPictures()) syncEditor();
  });

  const inTextInput = () => {
    const el = document.activeElement;
    return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA');
  };
  document.addEventListener('keydown', (e) => {
    if (!imageEditing.target() || inTextInput() || modalActive) return;
    if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      deleteSelectedImage();
    }
  });
  document.addEventListener('copy', (e) => {
    const img = imageEditing.target();
    if (!img || inTextInput()) return;
    e.preventDefault();
    copyImageToClipboard(img);
  });
})();

// Hooks this part fills.
hooks.hideImageHandles = () => {
  imageEditing.hide();
  closeImgMenu();
};
hooks.insertImage = insertImageAt;
