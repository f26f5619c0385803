import os
import struct
import time
import unittest
import zlib

from harness import ARTIFACTS, Display, Program, wait_until

# Runs before the page's own scripts: records policy violations and every
# command message the page sends, as the native side reads it (the
# arguments' JSON text and the byte arguments beside it joined again).
RECORDER = r"""
window.__violations = [];
document.addEventListener('securitypolicyviolation', (e) =>
  window.__violations.push({ directive: e.violatedDirective, blocked: e.blockedURI }));
window.__sent = [];
(() => {
  const handler = window.webkit.messageHandlers.pelbo;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    const args = JSON.parse(message.args);
    for (const [key, value] of Object.entries(message.bytes || {})) args[key] = JSON.parse(value);
    for (const [key, value] of Object.entries(message.bytes64 || {}))
      args[key] = Array.from(atob(value), (c) => c.charCodeAt(0));
    window.__sent.push({ cmd: message.cmd, args });
    return post(message);
  };
})();
"""

# id: (tag, classes, tooltip, placeholder or text)
DOCUMENT = {
    "panel": ("SECTION", "panel", None, None),
    "panel-resize": ("DIV", "panel-resize", None, None),
    "panel-resize-span": ("DIV", "panel-resize-span", None, None),
    "panel-resize-span-top": ("DIV", "panel-resize-span-top", None, None),
    "panel-resize-corner": ("DIV", "panel-resize-corner", None, None),
    "remind-input": ("INPUT", "", None, None),
    "title": ("INPUT", "title-input", None, "제목"),
    "find-bar": ("DIV", "find-bar", None, None),
    "editor": ("DIV", "editor", None, None),
    "search-view": ("DIV", "search-view", None, None),
    "cal-view": ("DIV", "cal-view", None, None),
    "colors": ("DIV", "colors", None, None),
    "custom-color": ("INPUT", "custom-color", "원하는 색 고르기", None),
    "btn-fav": ("BUTTON", "icon-btn fav-btn", "이 색을 '자주 쓰는 색'에 담기", None),
    "btn-bookmark": ("BUTTON", "icon-btn bmk", "메모 즐겨찾기 (이 메모를 탭 맨 위로)", None),
    "btn-remind": ("BUTTON", "icon-btn", "알림 설정", None),
    "btn-lock": ("BUTTON", "icon-btn", "잠금", None),
    "btn-popout": ("BUTTON", "icon-btn", "플로팅으로 띄우기", None),
    "btn-pin": ("BUTTON", "icon-btn", "고정핀 (바깥을 클릭해도 닫히지 않음)", None),
    "find-input": ("INPUT", "find-input", None, "이 메모에서 찾기…"),
    "find-count": ("SPAN", "find-count", None, None),
    "find-prev": ("BUTTON", "icon-btn find-btn", "이전 (↑ 또는 Shift+Enter)", None),
    "find-next": ("BUTTON", "icon-btn find-btn", "다음 (↓ 또는 Enter)", None),
    "find-close": ("BUTTON", "icon-btn find-btn", "닫기 (ESC)", None),
    "opacity-range": ("INPUT", "", None, None),
    "font": ("SELECT", "tb-select", "글씨체", None),
    "size": ("SELECT", "tb-select tb-size", "글자 크기", None),
    "btn-color": ("BUTTON", "tb-btn", "글자 색", None),
    "color-bar": ("SPAN", "color-bar", None, None),
    "palette": ("DIV", "palette", None, None),
    "btn-clear-format": ("BUTTON", "tb-btn", "서식 지우기 (기본으로)", None),
    "btn-list": ("BUTTON", "tb-btn", "점 목록", None),
    "btn-todo": ("BUTTON", "tb-btn", "체크리스트", None),
    "btn-image": ("BUTTON", "tb-btn", "사진 넣기", None),
    "btn-link": ("BUTTON", "tb-btn", "링크 걸기", None),
    "btn-file-link": ("BUTTON", "tb-btn", "파일에 링크 걸기", None),
    "btn-delete": ("BUTTON", "del-btn", "이 메모 삭제", None),
    "btn-archive": ("BUTTON", "del-btn arch", "보관함에 넣기", None),
    "status": ("DIV", "status", None, None),
    "search-input": ("INPUT", "search-input", None, "제목과 내용에서 찾기…"),
    "search-close": ("BUTTON", "icon-btn", "닫기 (ESC)", None),
    "stab-memos": ("BUTTON", "stab on", None, "메모"),
    "stab-archive": ("BUTTON", "stab", None, "보관함"),
    "stab-trash": ("BUTTON", "stab", None, "휴지통"),
    "search-results": ("DIV", "search-results", None, None),
    "cal-prev": ("BUTTON", "cal-nav", "이전 달", "‹"),
    "cal-title": ("DIV", "cal-title", None, None),
    "cal-next": ("BUTTON", "cal-nav", "다음 달", "›"),
    "cal-today": ("BUTTON", "cal-today", None, "오늘"),
    "cal-popout": ("BUTTON", "icon-btn", "달력 플로팅으로 띄우기", None),
    "cal-pin": ("BUTTON", "icon-btn", "고정 (바깥을 클릭해도 닫히지 않음)", None),
    "cal-close": ("BUTTON", "icon-btn", "닫기 (ESC)", None),
    "cal-grid": ("DIV", "cal-grid", None, None),
    "cal-day-title": ("DIV", "cal-day-title", None, None),
    "cal-day-list": ("DIV", "cal-day-list", None, None),
    "cal-colors": ("DIV", "cal-colors", None, None),
    "cal-day-input": ("INPUT", "cal-day-input", None, "일정을 적고 Enter"),
    "cal-day-add": ("BUTTON", "cal-add-btn", "추가", "+"),
    "rail": ("NAV", "rail", None, None),
    "handle": ("DIV", "handle", "끌어서 위치 옮기기", None),
    "search-chip": ("BUTTON", "tab search-chip", "메모 검색 (Ctrl+F)", None),
    "cal-chip": ("BUTTON", "tab search-chip", "달력 (일정)", None),
    "tabs": ("DIV", "tabs", None, None),
    "add-btn": ("BUTTON", "tab draft", "새 메모 — 여기에 쓰기 시작하세요", "＋"),
    "archive": ("DIV", "drop-zone archive", "여기로 끌어다 놓으면 보관함으로", None),
    "trash": ("DIV", "drop-zone trash", "여기로 끌어다 놓으면 삭제", None),
    "modal": ("DIV", "modal", None, None),
    "modal-close": ("BUTTON", "modal-close", "닫기", "✕"),
    "modal-msg": ("DIV", "modal-msg", None, None),
    "modal-input": ("INPUT", "modal-input", None, None),
    "modal-ok": ("BUTTON", "modal-btn", None, "확인"),
    "toast": ("DIV", "toast", None, None),
    "toast-text": ("SPAN", "", None, "메모를 지웠습니다"),
    "toast-undo": ("BUTTON", "toast-undo", None, "되돌리기"),
    "toast-close": ("BUTTON", "toast-close", "닫기", "✕"),
}


def png_bytes(width, height, rgb=(200, 30, 30)):
    row = b"\x00" + bytes(rgb) * width
    raw = row * height

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class MainPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display(window_manager=True)
        cls.program = Program(cls.display).start()
        cls.program.reload_with("main", RECORDER)

    @classmethod
    def tearDownClass(cls):
        cls.program.cleanup()
        cls.display.close()

    def js(self, expression):
        return self.program.js("main", expression)

    def test_page_loads_under_its_policy_without_violations(self):
        time.sleep(0.5)
        self.assertEqual(self.js("window.__violations"), [])
        self.assertTrue(self.js("typeof memoAPI === 'object' && document.styleSheets.length >= 2"))
        # The policy is the response's: an inline script is refused.
        blocked = self.program.eval("main", """
            const s = document.createElement('script');
            s.textContent = 'window.__inlineRan = true;';
            document.body.append(s);
            await new Promise(r => setTimeout(r, 100));
            return { ran: window.__inlineRan === true, violations: window.__violations.map(v => v.directive) };""")
        self.assertFalse(blocked["ran"])
        self.assertTrue(any(d.startswith("script-src") for d in blocked["violations"]), blocked)
        self.program.eval("main", "window.__violations.length = 0; return true;")

    def test_document_has_every_element_of_the_main_page(self):
        found = self.program.eval("main", f"""
            const want = {list(DOCUMENT)!r};
            const out = {{}};
            for (const id of want) {{
              const el = document.getElementById(id);
              out[id] = el && [el.tagName, el.className.baseVal ?? el.className, el.getAttribute('data-tip'),
                               el.getAttribute('placeholder') ?? el.textContent.trim()];
            }}
            return out;""")
        for element_id, (tag, classes, tip, text) in DOCUMENT.items():
            with self.subTest(element_id):
                self.assertIsNotNone(found[element_id], "missing")
                got_tag, got_classes, got_tip, got_text = found[element_id]
                self.assertEqual(got_tag, tag)
                self.assertEqual(got_classes.split(), classes.split())
                if tip is not None:
                    self.assertEqual(got_tip, tip)
                if text is not None:
                    self.assertEqual(got_text, text)
        facts = self.program.eval("main", """
            const ed = document.getElementById('editor');
            const cmds = [...document.querySelectorAll('.toolbar-2 [data-cmd]')].map(b => [b.dataset.cmd, b.dataset.tip]);
            const days = [...document.querySelectorAll('.cal-weekdays span')].map(s => s.textContent);
            return { editable: ed.getAttribute('contenteditable'), ph: ed.dataset.placeholder, cmds, days,
                     okHidden: document.getElementById('modal-ok').hidden, lang: document.documentElement.lang,
                     title: document.title, inlineScripts: document.querySelectorAll('script:not([src])').length,
                     inlineStyles: document.querySelectorAll('style').length,
                     scripts: [...document.scripts].map(s => s.getAttribute('src')) };""")
        self.assertEqual(facts["editable"], "true")
        self.assertEqual(facts["ph"], "내용을 쓰세요.")
        self.assertEqual(facts["cmds"], [["bold", "굵게 (Ctrl+B)"], ["italic", "기울임 (Ctrl+I)"],
                                         ["underline", "밑줄 (Ctrl+U)"], ["strikeThrough", "취소선"]])
        self.assertEqual(facts["days"], ["", "일", "월", "화", "수", "목", "금", "토"])
        self.assertTrue(facts["okHidden"])
        self.assertEqual((facts["lang"], facts["title"]), ("ko", "Pelbo"))
        self.assertEqual((facts["inlineScripts"], facts["inlineStyles"]), (0, 0))
        self.assertEqual(facts["scripts"], ["bridge.js", "tooltip.js", "holidays.js", "calendar.js", "image-editing.js",
                                            "memo-html.js", "input-method.js", "editor.js", "renderer.js"])

    def test_memo_api_sends_exactly_the_keys_of_each_command(self):
        sent = self.program.eval("main", """
            window.__sent.length = 0;
            const calls = [
              () => memoAPI.lockSet(''), () => memoAPI.lockSet('pw'), () => memoAPI.calPostitOpen(),
              () => memoAPI.calPostitOpen(0, 0), () => memoAPI.setView('memo:a'), () => memoAPI.save([]),
              () => memoAPI.storeWrite('trash', []), () => memoAPI.notify('t', 'b'),
              () => memoAPI.resetDefaultOpacity(), () => memoAPI.setPanelOffset(12),
              () => memoAPI.saveImage([1, 2], 'png'), () => memoAPI.openUrl('https://a.b/'),
              () => memoAPI.load(), () => memoAPI.currentSide(),
            ];
            for (const call of calls) { try { await call(); } catch (e) {} }
            return window.__sent;""")
        self.assertEqual(sent, [
            {"cmd": "lock_set", "args": {"pw": None}},
            {"cmd": "lock_set", "args": {"pw": "pw"}},
            {"cmd": "calpostit_open", "args": {"x": None, "y": None}},
            {"cmd": "calpostit_open", "args": {"x": 0, "y": 0}},
            {"cmd": "set_view", "args": {"view": "memo:a"}},
            {"cmd": "save_memos", "args": {"memos": []}},
            {"cmd": "store_write", "args": {"name": "trash", "data": []}},
            {"cmd": "notify", "args": {"title": "t", "body": "b"}},
            {"cmd": "settings_set_opacity", "args": {"pct": 100}},
            {"cmd": "set_panel_offset", "args": {"px": 12}},
            {"cmd": "save_image", "args": {"bytes": [1, 2], "ext": "png"}},
            {"cmd": "open_url", "args": {"url": "https://a.b/"}},
            {"cmd": "load_memos", "args": {}},
            {"cmd": "current_side", "args": {}},
        ])
        self.assertTrue(self.js("memoAPI.saveSync([]) === true"))

    def test_watch_panel_reports_the_panel_and_calendar(self):
        sent = self.program.eval("main", """
            window.__sent.length = 0;
            const pick = () => window.__sent.filter(m => m.cmd === 'set_panel_open' || m.cmd === 'set_calendar_open');
            const wait = () => new Promise(r => setTimeout(r, 50));
            const body = document.body;
            const was = [...body.classList];
            body.classList.add('some-other-class'); await wait();
            body.classList.add('calendaring'); await wait();
            body.classList.add('calendaring', 'x2'); await wait();
            body.classList.remove('calendaring', 'x2', 'some-other-class'); await wait();
            body.className = was.join(' ');
            return pick();""")
        panel_open = self.js("document.body.classList.contains('panel-open')")
        self.assertEqual(sent, [
            {"cmd": "set_panel_open", "args": {"open": panel_open}},
            {"cmd": "set_panel_open", "args": {"open": panel_open}},
            {"cmd": "set_calendar_open", "args": {"open": True}},
            {"cmd": "set_panel_open", "args": {"open": panel_open}},
            {"cmd": "set_panel_open", "args": {"open": panel_open}},
            {"cmd": "set_calendar_open", "args": {"open": False}},
        ])

    def test_pictures_of_the_data_folder_show_and_fetch_and_nothing_else(self):
        p = self.program
        os.makedirs(os.path.join(p.data_dir, "images"), exist_ok=True)
        picture = os.path.join(p.data_dir, "images", "사진 1.png")
        with open(picture, "wb") as f:
            f.write(png_bytes(7, 5))
        outside = os.path.join(p.home, "outside.png")
        with open(outside, "wb") as f:
            f.write(png_bytes(3, 3))
        result = p.eval("main", f"""
            const load = (path) => new Promise((resolve) => {{
              const img = new Image();
              img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
              img.onerror = () => resolve('error');
              img.src = window.__PELBO__.convertFileSrc(path);
            }});
            const fetched = async (path) => {{
              try {{ const r = await fetch(window.__PELBO__.convertFileSrc(path)); const b = await r.blob();
                     return [b.size, b.type]; }}
              catch (e) {{ return 'refused'; }}
            }};
            return {{ url: window.__PELBO__.convertFileSrc({picture!r}),
                      shown: await load({picture!r}), fetched: await fetched({picture!r}),
                      outside: await load({outside!r}), outsideFetch: await fetched({outside!r}),
                      escape: await fetched({(p.data_dir + '/../outside.png')!r}),
                      folder: await fetched({p.data_dir!r}) }};""")
        self.assertTrue(result["url"].startswith("asset://localhost/"))
        self.assertIn("%EC%82%AC%EC%A7%84%201.png", result["url"])
        self.assertEqual(result["shown"], [7, 5])
        self.assertEqual(result["fetched"], [os.path.getsize(picture), "image/png"])
        self.assertEqual(result["outside"], "error")
        self.assertEqual(result["outsideFetch"], "refused")
        self.assertEqual(result["escape"], "refused")
        self.assertEqual(result["folder"], "refused")

    def test_the_window_never_leaves_the_programs_pages(self):
        p = self.program
        p.eval("main", "window.__opened = window.open('https://example.com'); location.href = 'https://example.com/'; return true;")
        time.sleep(1.0)
        self.assertEqual(p.js("main", "location.href"), "pelbo://localhost/index.html")
        # Only the program's own windows (the floating calendar opened by a call above).
        self.assertEqual(sorted(p.windows()), sorted(["main"] + [l for l in ("ghost", "peel", "hint", "cal-postit")
                                                                 if l in p.windows()]))
        self.assertTrue(p.js("main", "!window.__opened"))

    def test_the_main_window_cannot_start_a_shell_drag(self):
        result = self.program.eval("main", """
            try { await window.__PELBO__.currentWindow.startDragging(); return 'started'; }
            catch (e) { return e.message; }""")
        self.assertEqual(result, "window.startDragging not allowed")
        self.assertEqual(self.js("window.__PELBO__.currentWindow.label"), "main")

    def test_errors_in_renderer_js_name_their_part_and_line(self):
        """The web view names only the joined renderer.js; the page's error
        handler names the part and its line, in the same console."""
        p = self.program
        p.console_to_log("main")
        part = os.path.join(os.path.dirname(__file__), "../../ui/renderer/10-rail-panel.js")
        with open(part, encoding="utf-8") as f:
            line = next(i for i, text in enumerate(f, 1) if "const e = el.getBoundingClientRect();" in text)
        where = f"renderer/10-rail-panel.js:{line}:"
        # clipFromTab given a number throws at that line, once from a timer
        # (an uncaught error) and once inside a promise (an unhandled rejection).
        cases = {
            "error": "setTimeout(clipFromTab, 0, 5)",
            "rejection": "Promise.resolve(5).then(clipFromTab)",
        }
        for kind, trigger in cases.items():
            with self.subTest(kind):
                before = len(p.stderr_text(tail=None))
                p.js("main", f"({trigger}, true)")
                text = wait_until(lambda: (t := p.stderr_text(tail=None)[before:]) and where in t and t,
                                  timeout=5, what=f"console message naming {where}")
                console = [l for l in text.split("\n") if ": CONSOLE " in l]
                # WebKit's own message names the joined file ...
                if kind == "error":
                    self.assertTrue(any("/renderer.js:" in l and "TypeError" in l for l in console), console)
                # ... and the page's names the part, in the message and in the stack.
                named = next(l for l in console if where in l)
                self.assertIn("TypeError", named)
                self.assertIn(f"clipFromTab@{where}", text)
                self.assertNotIn("clipFromTab@pelbo://localhost/renderer.js", text.split(named, 1)[1])

    def test_korean_text_renders_in_a_screenshot(self):
        p = self.program
        p.eval("main", """
            const toast = document.getElementById('toast');
            toast.classList.add('show');
            document.getElementById('handle').dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
            await new Promise(r => setTimeout(r, 700));
            return true;""")
        shot = p.display.screenshot(os.path.join(ARTIFACTS, "main-page-korean.png"))
        p.eval("main", "document.getElementById('toast').classList.remove('show'); return true;")
        self.assertTrue(os.path.getsize(shot) > 0)
        # The Korean font is installed and chosen: a Hangul run measures like
        # Hangul, not like boxes of the fallback.
        widths = p.eval("main", """
            const c = document.createElement('canvas').getContext('2d');
            c.font = '16px ' + getComputedStyle(document.body).fontFamily;
            await document.fonts.ready;
            return { hangul: document.fonts.check('16px "Noto Sans CJK KR"', '가'),
                     family: getComputedStyle(document.body).fontFamily };""")
        self.assertTrue(widths["hangul"], widths)
        self.assertIn("Noto Sans CJK KR", widths["family"])


if __name__ == "__main__":
    unittest.main()
