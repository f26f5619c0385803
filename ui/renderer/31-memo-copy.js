// ------------------------------------------------------------------------
// The memo copy: the native side keeps the array of the last save (after a
// load, the loaded file) with a key and a version for every memo, so a save
// sends only the memos that changed and names the others by key and version.
// Sending every memo of a large file would cost far more than writing it.
// Whether a memo changed is found by comparing its fields with the ones it
// had when it was last sent, so no code that changes a memo has to say so.
// ------------------------------------------------------------------------

let copyToken = '';               // names the native copy the keys belong to
let copyEntries = new WeakMap();  // memo record -> its entry
let copyNextKey = 0;
let copyStamp = 0;                // the number of the last save sent

// An entry: { key, version, stamp (the save that last named it), archived,
// names and values (the fields it was sent with; null: never the same) }.

// A record's own field names and values when every value is plain; null
// when one is an object or an array, which could change inside without the
// record showing it: such a memo is sent whole every time.
function plainFields(m) {
  const names = Object.keys(m);
  const values = new Array(names.length);
  for (let i = 0; i < names.length; i++) {
    const v = m[names[i]];
    if (v !== null && typeof v === 'object') return null;
    values[i] = v;
  }
  return { names, values };
}

function sameFields(entry, m) {
  if (entry.names === null) return false;
  const now = Object.keys(m);
  if (now.length !== entry.names.length) return false;
  for (let i = 0; i < now.length; i++) {
    if (now[i] !== entry.names[i] || m[now[i]] !== entry.values[i]) return false;
  }
  return true;
}

function rememberFields(entry, m) {
  const fields = plainFields(m);
  entry.names = fields ? fields.names : null;
  entry.values = fields ? fields.values : null;
}

function savedForm(m, inArchive) {
  return inArchive ? { ...m, archived: true } : m;
}

// After a load: the native side holds element i of the file under key i,
// version 0, so every record that is still exactly what the file gave
// (`origins`: record -> index in `stored`) is named, not sent.
function startMemoCopy(token, stored, origins) {
  copyToken = token;
  copyEntries = new WeakMap();
  copyNextKey = stored.length;
  copyStamp = 0;
  const seed = (m, inArchive) => {
    const i = origins.get(m);
    if (i === undefined) return;
    const entry = { key: i, version: 0, stamp: 0, archived: inArchive };
    rememberFields(entry, m);
    if (entry.names !== null && isAsStored(entry, stored[i], inArchive)) copyEntries.set(m, entry);
  };
  for (const m of memos) if (!m.draft) seed(m, false);
  for (const m of archived) seed(m, true);
}

// Whether the saved form of the fields is the stored record: same keys, same
// plain values (an archived memo's saved form adds `archived`: true).
function isAsStored(entry, rec, inArchive) {
  const own = Object.keys(rec);
  if (inArchive && (rec.archived !== true || entry.names.includes('archived'))) return false;
  if (own.length !== entry.names.length + (inArchive ? 1 : 0)) return false;
  for (let i = 0; i < entry.names.length; i++) {
    const k = entry.names[i];
    if (!Object.prototype.hasOwnProperty.call(rec, k) || rec[k] !== entry.values[i]) return false;
  }
  return true;
}

// The native side lost step (or never had this page's copy): from the next
// save on, every memo is sent whole under a new token.
function restartMemoCopy() {
  copyToken = uid();
  copyEntries = new WeakMap();
  copyStamp = 0;
}

// The entries of one save, in saved order (allMemos): [key, version] for a
// memo the native side holds as it is now, [key, version, record] for one
// sent whole. Only the memos named by the last save sent are held there.
function memoChanges() {
  const stamp = copyStamp + 1;
  const entries = [];
  const add = (m, inArchive) => {
    let entry = copyEntries.get(m);
    if (entry && entry.stamp === stamp) {
      // The same record twice in the lists: the second goes whole, under a key of its own.
      entries.push([copyNextKey++, 0, savedForm(m, inArchive)]);
      return;
    }
    if (entry && entry.stamp === copyStamp && entry.archived === inArchive && sameFields(entry, m)) {
      entry.stamp = stamp;
      entries.push([entry.key, entry.version]);
      return;
    }
    if (entry) {
      entry.version += 1;
    } else {
      entry = { key: copyNextKey++, version: 0 };
      copyEntries.set(m, entry);
    }
    entry.stamp = stamp;
    entry.archived = inArchive;
    rememberFields(entry, m);
    entries.push([entry.key, entry.version, savedForm(m, inArchive)]);
  };
  for (const m of memos) if (!m.draft) add(m, false);
  for (const m of archived) add(m, true);
  copyStamp = stamp;
  return entries;
}

// Sends one save of changes; when the native copy is out of step, sends
// every memo whole once (unless a newer save has already started over).
// Answers as save_memos: true, false, or null without a bridge.
function sendMemoChanges() {
  const token = copyToken;
  let request;
  try {
    request = Promise.resolve(memoAPI.saveChanges(token, memoChanges()));
  } catch (e) {
    return Promise.reject(e);
  }
  return request.then((answer) => {
    if (answer !== 'resend') return answer;
    if (copyToken === token) restartMemoCopy();
    return Promise.resolve(memoAPI.saveChanges(copyToken, memoChanges()))
      .then((again) => (again === 'resend' ? false : again));
  });
}
