// Pages are written in Windows wording. On a Mac this swaps in each element's
// data-mac text, drops Windows-only elements and reveals Mac-only ones (which
// the markup keeps hidden, so every other system shows the Windows wording).
(function () {
  'use strict';

  if (!/Macintosh|Mac OS X/.test(navigator.userAgent)) return;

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
