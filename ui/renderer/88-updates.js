// ------------------------------------------------------------------------
// Updates: the result of a check as a toast, and "지금 설치". The install
// answers only when it failed; a successful one restarts the program.
// ------------------------------------------------------------------------

const UPDATE_INSTALL_FAILED = '설치하지 못했습니다. 잠시 뒤 다시 시도해 주세요.';

function installUpdateNow() {
  Promise.resolve(memoAPI.installUpdate()).then(
    (reply) => {
      const message = reply && typeof reply.message === 'string' && reply.message ? reply.message : UPDATE_INSTALL_FAILED;
      showUndo(message, null, undefined, { persist: true });
    },
    () => showUndo(UPDATE_INSTALL_FAILED, null, undefined, { persist: true }));
}

// u: null (no update, or no answer), or {version, notes}. manual: asked for
// from the tray, so "up to date" is said too.
function showUpdateToast(u, manual) {
  if (!u) {
    if (!manual) return;
    forceOpenForToast();
    showUndo('이미 최신 버전입니다', null);
    return;
  }
  forceOpenForToast();
  showUndo('새 버전(' + u.version + ')이 있습니다', installUpdateNow, '지금 설치', { persist: true });
}

// ---- hooks this part fills ----------------------------------------------------

hooks.showUpdateToast = showUpdateToast;
