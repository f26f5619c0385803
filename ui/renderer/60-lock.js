// ------------------------------------------------------------------------
// The lock password: one password hides chosen memos behind "🔒". The
// native side keeps the hash and checks passwords; every dialogue runs
// here, the password change that the settings window starts included. A
// locked memo shown after its password stays readable until the panel
// closes or another memo opens.
// ------------------------------------------------------------------------

const LOCK_ASK_UNLOCK = '잠금 비밀번호를 입력하세요';
const LOCK_ASK_FIRST = '잠금 비밀번호를 정하세요.\n(잊어버리면 잠긴 메모를 열 수 없으니 주의하세요)';
const LOCK_ASK_AGAIN = '한 번 더 입력하세요';
const LOCK_ASK_CURRENT = '현재 비밀번호를 입력하세요';
const LOCK_CLEAR_HINT = '\n(비워서 확인하면 잠금을 모두 없앱니다)';
const LOCK_WRONG = '비밀번호가 맞지 않습니다';
const LOCK_MISMATCH = '두 번 입력한 비밀번호가 다릅니다';
const LOCK_NOT_SAVED = '비밀번호를 저장하지 못했습니다';

let unlockedId = null;  // the one locked memo shown after its password

function isHidden(memo) {
  return !!(memo && memo.locked && memo.id !== unlockedId);
}

// A check that never throws: a failed request counts as a wrong password.
async function lockCheckQuiet(pw) {
  try {
    return (await memoAPI.lockCheck(pw)) === true;
  } catch (e) {
    return false;
  }
}

async function lockHasPassword() {
  const status = await memoAPI.lockStatus();
  return !!(status && status.hasPassword === true);
}

async function lockSetQuiet(pw) {
  try {
    return (await memoAPI.lockSet(pw)) === true;
  } catch (e) {
    return false;
  }
}

// The password prompt: a promise of the typed text (untrimmed) or null.
// With `autoCheck`, the prompt closes by itself once the typed text checks
// out. A check takes the password hash's time, so only one runs at a time
// and the text typed meanwhile is checked when it answers; an answer only
// counts while the field still holds the text it checked. The answer says
// whether the returned text was checked out already (`checked`).
function askPasswordChecked(message, autoCheck) {
  const auto = typeof autoCheck === 'function';
  let latest = '';
  let checking = false;
  let closed = false;
  let checkedText = null;

  const check = async (text, answer) => {
    checking = true;
    const ok = (await autoCheck(text)) === true;
    checking = false;
    if (closed) return;
    const input = document.getElementById('modal-input');
    if (ok && latest === text && input && input.value === text) {
      checkedText = text;
      answer(text);
    } else if (latest !== text && latest !== '') {
      check(latest, answer);
    }
  };
  const onInput = auto ? (text, answer) => {
    latest = text;
    if (text !== '' && !checking) check(text, answer);
  } : undefined;

  return openPrompt(message, { showOk: !auto, onInput }).then((text) => {
    closed = true;
    return { text, checked: text !== null && text === checkedText };
  });
}

function askPassword(message, autoCheck) {
  return askPasswordChecked(message, autoCheck).then((r) => r.text);
}

// Asks for a new password twice; answers it, or null when the flow ended
// (cancelled, or the two differ, which is said on the toast).
async function askNewPasswordTwice(message) {
  const first = await askPassword(message);
  if (first === null || first === '') return first;
  const second = await askPassword(LOCK_ASK_AGAIN);
  if (second === null) return null;
  if (second !== first) {
    showUndo(LOCK_MISMATCH, null);
    return null;
  }
  return first;
}

// ---- unlocking a hidden memo (a tab click or a search card) -------------------

let unlockingId = null;  // the memo whose unlock prompt shows

// A press on another memo's tab ends the unlock prompt; that memo opens.
function cancelUnlockForOtherTab(e) {
  const tab = e.target && e.target.closest ? e.target.closest('#tabs .tab') : null;
  if (tab && tab.dataset.id !== unlockingId && modalCancel) modalCancel();
}

async function unlockMemo(id) {
  if (unlockingId === id) return;  // its prompt shows already
  openPanel(id);  // the placeholder shows which memo asks
  unlockingId = id;
  document.addEventListener('mousedown', cancelUnlockForOtherTab, true);
  let answer;
  try {
    answer = await askPasswordChecked(LOCK_ASK_UNLOCK, lockCheckQuiet);
  } finally {
    unlockingId = null;
    document.removeEventListener('mousedown', cancelUnlockForOtherTab, true);
  }
  if (answer.text === null) {
    // A press on another tab cancelled the prompt and opened that memo.
    if (openId === id) closePanel();
    return;
  }
  const ok = answer.checked || (await lockCheckQuiet(answer.text));
  if (!ok) {
    showUndo(LOCK_WRONG, null);
    return;
  }
  if (openId !== id) return;
  unlockedId = id;
  renderTabs();
  renderPanel();
  hooks.focusEditor();
}

// ---- the lock button ------------------------------------------------------------

async function toggleLock() {
  const memo = openMemoRecord();
  // The empty draft slot is never locked: it would ask a password for "＋".
  if (!memo || memo.draft || isHidden(memo)) return;
  if (memo.locked) {
    memo.locked = false;
  } else {
    let hasPassword;
    try {
      hasPassword = await lockHasPassword();
    } catch (e) {
      return;
    }
    if (!hasPassword) {
      const pw = await askNewPasswordTwice(LOCK_ASK_FIRST);
      if (!pw) {
        hooks.focusEditor();
        return;
      }
      if (!(await lockSetQuiet(pw))) {
        showUndo(LOCK_NOT_SAVED, null);
        return;
      }
    }
    memo.locked = true;
    unlockedId = memo.id;  // it stays readable until it is closed
    // A floating note would keep showing it.
    if (poppedIds.has(memo.id)) memoQuiet(memoAPI.postitCloseId(memo.id));
  }
  renderPanel();
  renderTabs();
  saveNow();
  hooks.focusEditor();
}

// ---- the password change, started from the settings window -------------------------

function removeEveryLock() {
  for (const m of memos) delete m.locked;
  for (const m of archived) delete m.locked;
  unlockedId = null;
}

async function changePasswordFlow() {
  let hasPassword;
  try {
    hasPassword = await lockHasPassword();
  } catch (e) {
    return;
  }
  if (hasPassword) {
    const current = await askPasswordChecked(LOCK_ASK_CURRENT, lockCheckQuiet);
    if (current.text === null) return;
    if (!current.checked && !(await lockCheckQuiet(current.text))) {
      showUndo(LOCK_WRONG, null);
      return;
    }
  }
  const next = await askPassword((hasPassword ? '새 비밀번호를 입력하세요' : '잠금 비밀번호를 정하세요') + LOCK_CLEAR_HINT);
  if (next === null) return;
  if (next === '') {
    await lockSetQuiet(null);
    removeEveryLock();
    renderTabs();
    renderPanel();
    saveNow();
    showUndo('잠금을 모두 없앴습니다', null);
    return;
  }
  const again = await askPassword(LOCK_ASK_AGAIN);
  if (again === null) return;
  if (again !== next) {
    showUndo(LOCK_MISMATCH, null);
    return;
  }
  if (!(await lockSetQuiet(next))) {
    showUndo(LOCK_NOT_SAVED, null);
    return;
  }
  showUndo('비밀번호를 바꿨습니다', null);
}

let passwordChangeRunning = false;

async function changePassword() {
  if (passwordChangeRunning) return;
  passwordChangeRunning = true;
  // The prompts must take clicks even while only the rail shows.
  const body = document.body;
  const addedPanelOpen = !panelIsOpen() && !body.classList.contains('panel-open');
  if (addedPanelOpen) body.classList.add('panel-open');
  try {
    await changePasswordFlow();
  } finally {
    passwordChangeRunning = false;
    if (addedPanelOpen && !panelIsOpen() && !toastForcedOpen) body.classList.remove('panel-open');
  }
}

(function wireLock() {
  document.getElementById('btn-lock').addEventListener('click', toggleLock);
  memoAPI.onLockChange(changePassword);
})();

// ---- hooks this part fills ----------------------------------------------------

hooks.isHidden = isHidden;
hooks.unlockMemo = unlockMemo;
hooks.forgetUnlocked = (keepId) => {
  if (unlockedId !== null && unlockedId !== keepId) unlockedId = null;
};
