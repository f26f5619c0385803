// The patch notes: mark the section of the running version, and open the
// feedback form in the desktop's browser (the page itself never navigates).
(function () {
  'use strict';

  const frame = window.docWindow;

  frame.snapshot.then((snap) => {
    if (!snap || typeof snap.appVersion !== 'string') return;
    const section = Array.from(document.querySelectorAll('.ver[data-v]'))
      .find((el) => el.getAttribute('data-v') === snap.appVersion);
    const heading = section && section.querySelector('h2');
    if (!heading) return;
    const mark = document.createElement('span');
    mark.className = 'now';
    mark.textContent = '사용 중';
    heading.appendChild(mark);
  });

  const link = document.getElementById('feedback-link');
  link.addEventListener('click', (e) => {
    e.preventDefault();
    const url = link.getAttribute('data-url');
    if (url) frame.invoke('open_url', { url }).catch(() => {});
  });
})();
