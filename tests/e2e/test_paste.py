"""Paste from real X11 programs (xclip, and a GTK program offering several
targets as a browser does), Ctrl+V and the middle button's primary
selection, and stored memo HTML that tries to restyle or cover the page.
The memo file is checked byte for byte."""
import json
import time
import unittest

from harness import (ClipboardSource, DisplayTestCase, PageActions, Program, memo_file_text, memo_record,
                     wait_until)

HOSTILE_HTML = ('<p style="position:fixed;top:0;left:0">굵게 <b>글</b></p><iframe src="about:blank"></iframe>'
                '<svg width="900" height="900"><circle r="400"></circle></svg><img src="x.png">'
                '<div style="color:red">둘째 줄</div>')


class Paste(PageActions, DisplayTestCase):
    def launch(self, *records):
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        p.write_data_file("memos.json", json.dumps(list(records), ensure_ascii=False))
        p.start()
        wait_until(lambda: p.js("main", "memosLoaded === true"), what="memos loaded")
        return p

    def source(self, *args, **kwargs):
        src = ClipboardSource(self.display, *args, **kwargs)
        self.addCleanup(src.close)
        return src

    def caret_at_end(self, p):
        p.eval("main", """const ed = document.getElementById('editor'); ed.focus();
            placeCaretEnd(ed.lastChild || ed); return true;""")

    def assert_file(self, p, records, timeout=8):
        want = memo_file_text(records)
        try:
            wait_until(lambda: p.read_data_file("memos.json").rstrip("\n") == want, timeout=timeout, what="memo file")
        except AssertionError:
            self.assertEqual(p.read_data_file("memos.json").rstrip("\n"), want)

    def test_text_from_every_program_pastes_with_ctrl_v(self):
        # xclip offers UTF8_STRING (its default) or STRING only, as terminals
        # do; a GTK program offers text/plain. Each pastes as text.
        cases = [
            ("xclip UTF8_STRING", dict(data="안녕 utf8".encode()), "안녕 utf8"),
            ("xclip STRING", dict(data=b"plain string", targets="STRING"), "plain string"),
            ("GTK text/plain", dict(data={"text/plain;charset=utf-8": "지티케이 글".encode(),
                                          "text/html": "<b>지티케이</b> 글".encode()}, gtk=True), "지티케이 글"),
        ]
        p = self.launch(memo_record("a", "붙여넣기", "<div>앞</div>"))
        self.open_memo(p, 0)
        for name, source, text in cases:
            with self.subTest(source=name):
                src = self.source(**source)
                self.click(p, "#editor")
                p.eval("main", "const ed = document.getElementById('editor'); ed.innerHTML = '<div>앞</div>'; "
                               "placeCaretEnd(ed.firstChild); syncEditor(); return true;")
                self.display.xdotool("key", "ctrl+v")
                wait_until(lambda: p.js("main", "memos[0].html") != "<div>앞</div>", timeout=5, what="pasted")
                self.assertEqual(p.js("main", "memos[0].html"), f"<div>앞{text}</div>")
                self.assert_file(p, [memo_record("a", "붙여넣기", f"<div>앞{text}</div>")])
                src.close()

    def test_html_only_and_the_primary_selection_paste_only_the_text(self):
        cases = [
            ("Ctrl+V of an HTML-only clipboard", "ctrl+v",
             dict(data=HOSTILE_HTML.encode(), targets="text/html")),
            ("middle button, xclip HTML only", "middle",
             dict(data=HOSTILE_HTML.encode(), selection="primary", targets="text/html")),
            ("middle button, GTK HTML and text", "middle",
             dict(data={"text/html": HOSTILE_HTML.encode(), "text/plain;charset=utf-8": "굵게 글\n둘째 줄".encode()},
                  selection="primary", gtk=True)),
        ]
        want = "<div>앞굵게 글</div><div>둘째 줄</div>"
        p = self.launch(memo_record("a", "서식", "<div>앞</div>"))
        self.open_memo(p, 0)
        for name, how, source in cases:
            with self.subTest(case=name):
                src = self.source(**source)
                p.eval("main", "const ed = document.getElementById('editor'); ed.innerHTML = '<div>앞</div>'; "
                               "syncEditor(); return true;")
                if how == "ctrl+v":
                    self.caret_at_end(p)
                    self.display.xdotool("key", "ctrl+v")
                else:
                    # To the right of the first line's text: the caret goes to its end.
                    left, top, w, h = self.rect(p, "#editor div")
                    self.click(p, "#editor div", dx=w - 8, dy=h / 2, button=2)
                wait_until(lambda: p.js("main", "memos[0].html") != "<div>앞</div>", timeout=5, what="pasted")
                self.assertEqual(p.js("main", "document.getElementById('editor').innerHTML"), want)
                self.assert_file(p, [memo_record("a", "서식", want)])
                src.close()

    def test_five_thousand_korean_lines_paste_as_lines(self):
        lines = [f"{i}번째 줄 한글 붙여넣기" for i in range(5000)]
        self.source(data="\n".join(lines).encode())
        p = self.launch(memo_record("a", "긴 글", ""))
        self.open_memo(p, 0)
        self.click(p, "#editor")
        self.display.xdotool("key", "ctrl+v")
        want = lines[0] + "".join(f"<div>{line}</div>" for line in lines[1:])
        wait_until(lambda: p.js("main", "memos[0].html.length") > 0, timeout=20, what="pasted")
        self.assert_file(p, [memo_record("a", "긴 글", f"<div>{lines[0]}</div>" + want[len(lines[0]):])], timeout=20)

    def test_a_hundred_thousand_lines_paste_save_and_leave_the_page_responsive(self):
        lines = [f"{i:06d} 줄마다 한글과 ASCII 글자가 섞인 붙여넣기 시험 abcdefghij" for i in range(100000)]
        text = "\n".join(lines)
        self.assertGreater(len(text.encode()), 5_000_000)
        self.source(data=text.encode())
        p = self.launch(memo_record("a", "큰 붙여넣기", "<div>시작 </div>"))
        self.open_memo(p, 0)
        # Page work: the paste handler's own time, without the reads of the
        # clipboard and the web view's first layout of the new lines (caret
        # placement waits for it), which are the web view's.
        p.eval("main", """
            const t = window.__paste = { web: 0 };
            const timed = (obj, name) => { const f = obj[name]; obj[name] = function (...a) {
                const s = performance.now(); try { return f.apply(this, a); } finally { t.web += performance.now() - s; } }; };
            timed(DataTransfer.prototype, 'getData');
            timed(window, 'selectRange');
            for (const name of ['items', 'types']) {
                const d = Object.getOwnPropertyDescriptor(DataTransfer.prototype, name);
                Object.defineProperty(DataTransfer.prototype, name, { configurable: true, get() {
                    const s = performance.now(); try { return d.get.call(this); } finally { t.web += performance.now() - s; } } });
            }
            window.addEventListener('paste', () => { t.start = performance.now(); }, true);
            window.addEventListener('paste', () => { t.end = performance.now(); });
            return true;""")
        self.caret_at_end(p)
        self.display.xdotool("key", "ctrl+v")
        t = wait_until(lambda: p.js("main", "window.__paste.end ? window.__paste : null", timeout=60),
                       timeout=120, what="paste handled")
        self.assertLess(t["end"] - t["start"] - t["web"], 1000, t)
        # The page answers and takes the next key at once.
        started = time.monotonic()
        self.display.xdotool("type", "!")
        wait_until(lambda: p.js("main", "document.getElementById('editor').lastChild.textContent.endsWith('!')"),
                   timeout=5, what="a key after the paste")
        self.assertLess(time.monotonic() - started, 3)
        html = "<div>시작 " + lines[0] + "</div>" + "".join(f"<div>{line}</div>" for line in lines[1:-1]) + \
            f"<div>{lines[-1]}!</div>"
        self.assert_file(p, [memo_record("a", "큰 붙여넣기", html)], timeout=30)


class HostileMemoHtml(PageActions, DisplayTestCase):
    # Stored forms that would restyle, cover or script the page, and what the
    # editor keeps of each.
    CASES = [
        ("<style>#rail{display:none!important}</style><div>숨김</div>", "<div>숨김</div>"),
        ('<div style="position:fixed;top:0;left:0;width:100%;height:100%;z-index:99999;background:red">덮개</div>',
         '<div style="top: 0px; left: 0px; width: 100%; height: 100%; z-index: 99999; background: red;">덮개</div>'),
        ('<div style="position: sticky; top: 0">붙음</div>', '<div style="top: 0px;">붙음</div>'),
        ('<link rel="stylesheet" href="data:text/css,%23rail%7Bdisplay:none%7D"><div>링크</div>', "<div>링크</div>"),
        ('<meta http-equiv="refresh" content="0;url=https://example.com"><base href="https://example.com/">'
         "<div>메타</div>", "<div>메타</div>"),
        ('<iframe src="about:blank" style="position:fixed;inset:0"></iframe><object data="x"></object>'
         '<embed src="y"><div>틀</div>', "<div>틀</div>"),
        ('<form action="https://example.com"><b>양식 안</b></form>', "<b>양식 안</b>"),
        ('<script>document.body.remove()</script><img src="x.png" onerror="document.body.remove()">',
         '<img src="x.png">'),
        ('<div class="modal show" id="rail" name="memoAPI" onclick="x()">이름표</div>', "<div>이름표</div>"),
        ('<svg width="50" height="50"><style>#rail{display:none}</style><circle r="5" onclick="x()"></circle></svg>',
         '<svg width="50" height="50"><circle r="5"></circle></svg>'),
    ]
    # The editor's own forms stay byte for byte.
    OWN_FORMS = ('<ul class="todo"><li class="done">우유</li><li>빵</li></ul><ul><li>점</li></ul>'
                 '<div><font color="#c0392b" face="Batang">글</font> <span style="font-size: 22px;">크게</span> '
                 '<b>굵게</b> <a href="https://example.com">링크</a> <a href="pelbofile:/tmp/회의 메모.txt">파일</a></div>'
                 '<img class="free" src="assets/pelbo-logo.png" style="left: 10px; top: 20px; width: 80px;">'
                 '<img src="assets/pelbo-logo.png" style="max-width:52%;display:block;margin:16px 0 0 auto;">')

    def test_stored_memo_html_is_cleaned_and_never_covers_the_page(self):
        stored = [memo_record(f"h{i}", f"해로운 {i}", html) for i, (html, _) in enumerate(self.CASES)]
        stored.append(memo_record("own", "제 모양", self.OWN_FORMS))
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        p.write_data_file("memos.json", json.dumps(stored, ensure_ascii=False))
        p.start()
        wait_until(lambda: p.js("main", "memosLoaded === true"), what="memos loaded")

        for i, rec in enumerate(stored):
            with self.subTest(memo=rec["id"]):
                # A real click on the tab opens it: the rail shows and takes clicks.
                self.open_memo(p, i)
                shown = p.js("main", """(() => {
                    const rail = document.getElementById('rail');
                    const r = rail.getBoundingClientRect();
                    const ed = document.getElementById('editor').getBoundingClientRect();
                    const hit = (x, y) => document.elementFromPoint(x, y);
                    // Everything the memo brought stays inside the editor's box.
                    const out = Array.from(document.querySelectorAll('#editor *')).filter((el) => {
                        const b = el.getBoundingClientRect();
                        return b.width > 0 && (b.left < ed.left - 1 || b.top < ed.top - 1 ||
                            b.right > ed.right + 1 || b.bottom > ed.bottom + 1) &&
                            getComputedStyle(el).position === 'fixed';
                    }).length;
                    return { rail: getComputedStyle(rail).display !== 'none' && r.width > 0,
                             railHit: rail.contains(hit(r.left + r.width / 2, r.top + r.height / 2)),
                             panelHit: !document.getElementById('editor').contains(hit(ed.left + 2, ed.top - 8)),
                             fixed: out, styles: document.querySelectorAll('style, link[rel="stylesheet"]:not([href$=".css"])').length,
                             ids: document.querySelectorAll('#editor [id], #editor [name]').length };
                })()""")
                self.assertEqual(shown, {"rail": True, "railHit": True, "panelHit": True, "fixed": 0, "styles": 0,
                                         "ids": 0})
        self.click(p, f'#tabs .tab[data-id="own"]')  # fold by its tab
        wait_until(lambda: p.js("main", "openId") is None, what="folded")
        want = [memo_record(f"h{i}", f"해로운 {i}", clean, pinned=False) for i, (_, clean) in enumerate(self.CASES)]
        want.append(memo_record("own", "제 모양", self.OWN_FORMS, pinned=False))
        try:
            wait_until(lambda: p.read_data_file("memos.json").rstrip("\n") == memo_file_text(want), timeout=8,
                       what="clean memo file")
        except AssertionError:
            self.assertEqual(p.read_json("memos.json"), want)
            raise


if __name__ == "__main__":
    unittest.main()
