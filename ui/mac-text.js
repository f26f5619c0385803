// Pages are written in Windows wording. On a Mac this swaps in each element's
// data-mac text, drops Windows-only elements and reveals Mac-only ones (which
// the markup keeps hidden, so every other system shows the Windows wording).
// On Linux an element's data-linux text is swapped in the same way.
(function () {
  'use strict';

  if (!/Macintosh|Mac OS X/.test(navigator.userAgent)) {
    if (/Linux|X11/.test(navigator.userAgent)) {
      document.querySelectorAll('[data-linux]').forEach((el) => {
        el.textContent = el.getAttribute('data-linux');
      });
    }
    return;
  }

  document.querySelectorAll('[data-mac]').forEach((el) => {
    el.textContent = el.getAttribute('data-mac');
  });
  document.querySelectorAll('[data-only="win"]').forEach((el) => {
    el.remove();
  });
  document.querySelectorAll('[data-only="mac"]').forEach((el) => {
    el.hidden = false;
  });
})();
