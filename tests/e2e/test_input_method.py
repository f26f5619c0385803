"""Korean typed through the real input method (ibus with its Hangul engine,
2-set keys: dkssud = 안녕), with the memo file checked byte for byte after
each case. A syllable being composed must end up once, in the field where
it was typed, whatever moves the focus or folds the panel."""
import json
import time
import unittest

from harness import DisplayTestCase, PageActions, Program, memo_file_text, memo_record, wait_until

# 2-set keys of the words the cases type.
KEYS = {"안녕": "dkssud", "제목": "wpahr", "장보기": "wkdqhrl", "우유": "dndb", "빵": "Qkd", "계란": "rPfks",
        "하세요": "gktpdy", "한글": "gksrmf", "주소": "wnth"}


class KoreanInputMethod(PageActions, DisplayTestCase):
    def launch(self, *records):
        p = Program(self.display, input_method=True)
        self.addCleanup(p.cleanup)
        p.write_data_file("memos.json", json.dumps(list(records), ensure_ascii=False))
        p.start()
        wait_until(lambda: p.js("main", "memosLoaded === true"), what="memos loaded")
        return p

    def hangul(self, p, word):
        """Types a word in Hangul mode (Escape leaves the engine in Latin mode,
        so the engine is selected again first)."""
        p.select_hangul()
        self.type_keys(KEYS[word], delay=60)
        time.sleep(0.2)

    def assert_file(self, p, records):
        want = memo_file_text(records)
        try:
            wait_until(lambda: p.read_data_file("memos.json").rstrip("\n") == want, timeout=6, what="memo file")
        except AssertionError:
            self.assertEqual(p.read_data_file("memos.json").rstrip("\n"), want)

    def fold_by_outside_click(self, p):
        g = p.geometry("main")
        self.display.xdotool("mousemove", max(5, g["x"] - 300), g["y"] + 300)
        time.sleep(0.2)
        self.display.xdotool("click", 1)
        wait_until(lambda: p.js("main", "openId") is None, what="panel folded")
        # The hover poll waits 550 ms after the page's last panel report (the
        # fold's end) before the rail takes clicks again.
        time.sleep(1.2)

    # --- the faults ----------------------------------------------------------------
    def test_a_korean_checklist_keeps_every_line_an_item(self):
        p = self.launch(memo_record("a", "장보기"))
        self.open_memo(p, 0)
        self.click(p, "#editor")
        self.click(p, "#btn-todo")
        for i, word in enumerate(["우유", "빵", "계란"]):
            if i:
                self.display.xdotool("key", "Return")
            self.hangul(p, word)
        self.fold_by_outside_click(p)
        self.assert_file(p, [memo_record("a", "장보기", '<ul class="todo"><li>우유</li><li>빵</li><li>계란</li></ul>',
                                    pinned=False)])

        # Typing on inside an existing checklist adds items to it.
        self.open_memo(p, 0)
        p.eval("main", "placeCaretEnd(document.querySelector('#editor li:last-child')); return true;")
        self.display.xdotool("key", "Return")
        self.hangul(p, "안녕")
        self.fold_by_outside_click(p)
        self.assert_file(p, [memo_record("a", "장보기",
                                    '<ul class="todo"><li>우유</li><li>빵</li><li>계란</li><li>안녕</li></ul>',
                                    pinned=False)])

    def test_folding_by_an_outside_click_keeps_one_last_syllable(self):
        for field, word, stored in (("#editor", "안녕", {"html": "안녕"}), ("#title", "제목", {"title": "제목"})):
            with self.subTest(field=field):
                p = self.launch(memo_record("a", "제", "본문") if field == "#editor" else memo_record("a", "", "본문"))
                self.open_memo(p, 0)
                if field == "#editor":
                    p.eval("main", "document.getElementById('editor').textContent = ''; syncEditor(); return true;")
                self.click(p, field)
                self.hangul(p, word)
                self.fold_by_outside_click(p)
                want = memo_record("a", "제", "", pinned=False) if field == "#editor" else memo_record("a", "", "본문", pinned=False)
                want.update(stored)
                self.assert_file(p, [want])

    def test_the_title_keeps_its_last_syllable_on_fold_and_switch(self):
        # A click on its own tab folds the panel; a click on another memo's
        # tab opens that one.
        for tab in ("a", "b"):
            with self.subTest(click_tab=tab):
                p = self.launch(memo_record("a", "", "본문"), memo_record("b", "둘", "다른 메모"))
                self.open_memo(p, 0)
                self.click(p, "#title")
                self.hangul(p, "장보기")
                self.click(p, f'#tabs .tab[data-id="{tab}"]')
                wait_until(lambda: p.js("main", "openId") == (None if tab == "a" else "b"), what="fold or switch")
                if tab == "b":
                    self.assertEqual(p.js("main", "document.getElementById('title').value"), "둘")
                    self.fold_by_outside_click(p)
                self.assert_file(p, [memo_record("a", "장보기", "본문", pinned=False),
                                     memo_record("b", "둘", "다른 메모", **({"pinned": False} if tab == "b" else {}))])

    def test_a_composing_syllable_stays_in_its_field_when_a_click_moves_the_focus(self):
        for start, then, word, want in (("#editor", "#title", "안녕", {"html": "안녕", "title": ""}),
                                        ("#title", "#editor", "제목", {"html": "", "title": "제목"})):
            with self.subTest(start=start, then=then):
                p = self.launch(memo_record("a", "", "x"))
                self.open_memo(p, 0)
                p.eval("main", "document.getElementById('editor').textContent = ''; syncEditor(); return true;")
                self.click(p, start)
                self.hangul(p, word)
                self.click(p, then)
                self.assertEqual(p.js("main", "document.activeElement.id"), then[1:])
                time.sleep(0.5)  # the input method's late commit has come by now
                self.assertEqual(p.js("main", "[memos[0].title, memos[0].html]"), [want["title"], want["html"]])
                self.fold_by_outside_click(p)
                self.assert_file(p, [memo_record("a", pinned=False, **want)])

    # --- what works today and must go on working --------------------------------------
    def test_enter_backspace_and_the_prompt_still_work(self):
        p = self.launch(memo_record("a", "", "x"))
        self.open_memo(p, 0)
        p.eval("main", "document.getElementById('editor').textContent = ''; syncEditor(); return true;")
        # Enter mid-syllable in the title moves to the editor, the syllable kept.
        self.click(p, "#title")
        self.hangul(p, "제목")
        self.display.xdotool("key", "Return")
        wait_until(lambda: p.js("main", "document.activeElement.id") == "editor", what="Enter moves to the editor")
        # Enter mid-syllable in the editor breaks the line after the syllable.
        self.hangul(p, "안녕")
        self.display.xdotool("key", "Return")
        self.hangul(p, "하세요")
        self.display.xdotool("key", "Return")
        # Backspace inside a syllable takes its last letter only.
        self.hangul(p, "한글")
        self.display.xdotool("key", "BackSpace")
        self.fold_by_outside_click(p)
        self.assert_file(p, [memo_record("a", "제목", "안녕<div>하세요</div><div>한그</div>", pinned=False)])

        # Korean typed into the text prompt (the link address) answers it.
        self.open_memo(p, 0)
        p.eval("main", """const ed = document.getElementById('editor'); ed.focus();
            const r = document.createRange(); r.selectNodeContents(ed.firstChild); selectRange(r); return true;""")
        self.click(p, "#btn-link")
        wait_until(lambda: p.js("main", "document.activeElement.id") == "modal-input", what="link prompt")
        self.hangul(p, "주소")
        self.display.xdotool("key", "Return")
        wait_until(lambda: not p.js("main", "modalOpen"), what="prompt answered")
        self.fold_by_outside_click(p)
        self.assert_file(p, [memo_record("a", "제목", '<a href="https://주소">안녕</a><div>하세요</div><div>한그</div>',
                                    pinned=False)])


if __name__ == "__main__":
    unittest.main()
