// ------------------------------------------------------------------------
// Errors name their part. The web view sees one file, renderer.js, so its
// own messages give a line of the joined file; the build puts
// RENDERER_PARTS (the line where each part begins) at the top of it, and
// this handler reports every uncaught error and rejection of the page once
// more with the part's name and line ("renderer/30-memos.js:12:5"), stack
// included. It runs first, so it also sees errors while the parts load.
// ------------------------------------------------------------------------

// A position in renderer.js as stacks and messages write it (the address,
// without the function name that a stack line puts before an "@").
const RENDERER_POSITION = /[^\s@()]*\brenderer\.js:(\d+)(?::(\d+))?/g;

// A line of renderer.js as "renderer/<part>:<line>", or null before the first part.
function rendererPartLine(line) {
  let found = null;
  for (const [first, name] of RENDERER_PARTS) {
    if (first > line) break;
    found = 'renderer/' + name + ':' + (line - first + 1);
  }
  return found;
}

// Every renderer.js position in a text, named by its part.
function namePartsIn(text) {
  return String(text).replace(RENDERER_POSITION, (whole, line, col) => {
    const at = rendererPartLine(Number(line));
    if (at === null) return whole;
    return col === undefined ? at : at + ':' + col;
  });
}

function isRendererFile(url) {
  return typeof url === 'string' && /(^|\/)renderer\.js$/.test(url);
}

window.addEventListener('error', (e) => {
  if (!isRendererFile(e.filename)) return;
  const at = rendererPartLine(e.lineno);
  if (at === null) return;
  const stack = e.error && e.error.stack ? '\n' + namePartsIn(e.error.stack) : '';
  console.error(at + ':' + e.colno + ': ' + e.message + stack);
});

// A rejection carries no position of its own: the first frame of its stack
// that lies in renderer.js names it.
window.addEventListener('unhandledrejection', (e) => {
  const stack = e.reason && typeof e.reason.stack === 'string' ? e.reason.stack : '';
  RENDERER_POSITION.lastIndex = 0;
  const first = RENDERER_POSITION.exec(stack);
  if (first === null) return;
  const at = namePartsIn(first[0]);
  if (at === first[0]) return;
  console.error(at + ': Unhandled rejection: ' + String(e.reason) + '\n' + namePartsIn(stack));
});
