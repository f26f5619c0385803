"""The search view across memos, the archive and the trash, its card menus,
and the find bar of an open memo, through the real main page: pointer clicks
and typed keys through xdotool, the memo file and the trash store checked on
disk."""
import json
import time

from harness import DisplayTestCase, PageActions, memo_file_text, memo_record, trash_ids, wait_until

CARDS = """Array.from(document.querySelectorAll('#search-results .result-card')).map((c) => c.dataset.id)"""


def stored(p):
    return [(m["id"], bool(m.get("archived"))) for m in p.read_json("memos.json")]


class SearchView(PageActions, DisplayTestCase):
    def open_search(self, p, tab=None):
        opened = False
        for attempt in range(3):
            if p.js("main", "searchMode"):
                break
            opened = True
            # A fold still running moves what the pointer aims at.
            wait_until(lambda: not p.js("main", "document.body.classList.contains('panel-animating')"),
                       what="panel settled")
            self.click(p, "#search-chip")
            try:
                wait_until(lambda: p.js("main", "searchMode"), timeout=5, what="search view open")
            except AssertionError:
                if attempt == 2:
                    raise
        if opened:
            wait_until(lambda: p.js("main", "document.activeElement.id === 'search-input'"),
                       what="search input focused")
            time.sleep(0.5)  # the unfold
        if tab:
            self.click(p, f"#stab-{tab}")
            wait_until(lambda: p.js("main", f"document.getElementById('stab-{tab}').classList.contains('on')"),
                       what=f"tab {tab}")

    def search_for(self, p, text):
        self.type_into(p, "#search-input", text)
        time.sleep(0.4)  # past the 150 ms pause before the list is drawn

    def card_menu(self, p, mid, item):
        self.click(p, f'#search-results .result-card[data-id="{mid}"] .rc-menu')
        self.click_menu_item(p, item)

    def test_korean_text_is_found_in_memos_archive_and_trash(self):
        memos = [
            memo_record("m1", "장보기", "우유 사고 띄운 창 닫기"),
            memo_record("m2", "회의가", "나중에 정리"),
            memo_record("m4", "즐겨찾는 것", "<div>여기도 띄운 창</div>", bookmarked=True),
            memo_record("m3", "보관된 메모", "<div>창문 말고 띄운   창</div>", archived=True),
        ]
        trash = [{"memo": memo_record("t1", "지운 메모", "휴지통의 띄운 창"), "index": 0,
                  "deletedAt": int(time.time() * 1000)}]
        p = self.launch_with({"memos.json": memo_file_text(memos),
                              "trash.json": json.dumps(trash, ensure_ascii=False)})
        self.open_search(p)
        self.assertEqual(p.js("main", CARDS), ["m4", "m1", "m2", "m3"], "an empty query lists every memo")

        self.search_for(p, "띄운창")
        self.assertEqual(p.js("main", CARDS), ["m4", "m1", "m3"], "bookmarked first, the archive after the tabs")
        card = p.js("main", """(() => {
            const c = document.querySelector('#search-results .result-card[data-id="m1"]');
            const a = document.querySelector('#search-results .result-card[data-id="m3"]');
            return { mark: c.querySelector('.rc-snippet mark').textContent,
                     snippet: c.querySelector('.rc-snippet').textContent,
                     archTag: a.querySelector('.rc-tag').textContent, arch: a.classList.contains('arch'),
                     archMark: a.querySelector('.rc-snippet mark').textContent };
        })()""")
        self.assertEqual(card, {"mark": "띄운 창", "snippet": "우유 사고 띄운 창 닫기", "archTag": "보관함",
                                "arch": True, "archMark": "띄운 창"})

        self.open_search(p, "archive")
        self.assertEqual(p.js("main", CARDS), ["m3"])
        self.open_search(p, "trash")
        self.assertEqual(p.js("main", CARDS), ["t1"])
        self.assertEqual(p.js("main", "document.querySelector('.result-card .rc-tag.danger').textContent"),
                         "7일 후 삭제")

        # A title's end and a body's start never make one hit.
        self.open_search(p, "memos")
        self.search_for(p, "가나")
        self.assertEqual(p.js("main", CARDS), [])
        self.assertEqual(p.js("main", "document.querySelector('#search-results .search-empty').textContent"),
                         "찾는 메모가 없습니다")

    def test_archive_and_trash_come_back_through_the_card_menus(self):
        p = self.launch_with({"memos.json": memo_file_text([
            memo_record("a", "가", "하나"), memo_record("b", "나", "둘"), memo_record("c", "다", "셋")])})
        self.click(p, '#tabs .tab[data-id="b"]')
        wait_until(lambda: p.js("main", "openId") == "b", what="b open")
        time.sleep(0.5)
        self.click(p, "#btn-archive")
        wait_until(lambda: stored(p) == [("a", False), ("c", False), ("b", True)], what="b archived")
        self.assertIsNone(p.js("main", "openId"))

        self.open_search(p, "archive")
        self.assertEqual(p.js("main", "document.getElementById('stab-archive').textContent"), "보관함 1")
        self.card_menu(p, "b", "꺼내기")
        wait_until(lambda: stored(p) == [("a", False), ("c", False), ("b", False)], what="b back in the tabs")
        self.assertEqual(p.js("main", CARDS), [])

        # Undo skips the archiving that was taken back meanwhile.
        self.display.xdotool("key", "Escape")
        wait_until(lambda: not p.js("main", "panelIsOpen()"), what="search closed")
        self.display.xdotool("key", "ctrl+z")
        time.sleep(0.5)
        self.assertEqual(stored(p), [("a", False), ("c", False), ("b", False)])

        # Delete from a card's menu, then restore from the trash at its old place.
        self.open_search(p, "memos")
        self.card_menu(p, "c", "삭제")
        wait_until(lambda: trash_ids(p) == ["c"] and stored(p) == [("a", False), ("b", False)], what="c deleted")
        self.open_search(p, "trash")
        self.card_menu(p, "c", "복원")
        wait_until(lambda: trash_ids(p) == [] and stored(p) == [("a", False), ("c", False), ("b", False)],
                   what="c restored at index 1")

        # A click on an archived card takes the memo out and opens it.
        self.open_search(p, "memos")
        self.card_menu(p, "a", "보관함으로")
        wait_until(lambda: stored(p) == [("c", False), ("b", False), ("a", True)], what="a archived from the menu")
        self.click(p, '#search-results .result-card[data-id="a"]')
        wait_until(lambda: p.js("main", "openId === 'a' && !searchMode"), what="a opened")
        wait_until(lambda: stored(p) == [("c", False), ("b", False), ("a", False)], what="a back in the tabs")


class FindInMemo(PageActions, DisplayTestCase):
    HTML = ("띄운 창 하나<div>둘째 줄 띄운창</div><div>셋째 띄운 &nbsp;창 끝</div><div>가</div><div>나</div>")

    def state(self, p):
        return p.js("main", """(() => {
            const all = CSS.highlights.get('memo-find');
            const on = CSS.highlights.get('memo-find-on');
            const count = document.getElementById('find-count');
            return { count: count.textContent, none: count.classList.contains('none'),
                     hits: all ? all.size : 0,
                     current: on && on.size ? Array.from(on)[0].toString() : null,
                     bar: document.body.classList.contains('finding') };
        })()""")

    def test_find_steps_through_the_highlights(self):
        p = self.launch_with({"memos.json": memo_file_text([memo_record("f", "찾기", self.HTML)])})
        self.click(p, '#tabs .tab[data-id="f"]')
        wait_until(lambda: p.js("main", "openId") == "f", what="memo open")
        time.sleep(0.5)
        self.display.xdotool("key", "ctrl+f")
        wait_until(lambda: p.js("main", "document.activeElement.id") == "find-input", what="find bar focused")
        self.type_into(p, "#find-input", "띄운창")
        wait_until(lambda: self.state(p)["count"] == "1/3", what="three hits")
        self.assertEqual(self.state(p), {"count": "1/3", "none": False, "hits": 3, "current": "띄운 창", "bar": True})

        # Enter and Down go on, Shift+Enter and Up go back, both wrap.
        for key, count, current in (("Return", "2/3", "띄운창"), ("Down", "3/3", "띄운 \u00a0창"),
                                    ("Return", "1/3", "띄운 창"), ("shift+Return", "3/3", "띄운 \u00a0창"),
                                    ("Up", "2/3", "띄운창")):
            self.display.xdotool("key", key)
            wait_until(lambda: self.state(p)["count"] == count, what=f"{key} gives {count}")
            self.assertEqual(self.state(p)["current"], current, key)

        # An edit of the memo finds again, keeping the current hit.
        self.display.xdotool("key", "Down")
        wait_until(lambda: self.state(p)["count"] == "3/3", what="third hit")
        self.click(p, "#editor")
        self.display.xdotool("key", "ctrl+End")
        self.type_keys("x")
        wait_until(lambda: "x" in p.js("main", "memos[0].html"), what="typed in the memo")
        self.assertEqual(self.state(p)["count"], "3/3")
        self.assertEqual(self.state(p)["current"], "띄운 \u00a0창")

        # A hit never runs from one line into the next.
        self.type_into(p, "#find-input", "가나")
        wait_until(lambda: self.state(p)["count"] == "없음", what="no hit across lines")
        self.assertTrue(self.state(p)["none"])
        self.assertEqual(self.state(p)["hits"], 0)

        # Escape closes only the bar.
        self.display.xdotool("key", "Escape")
        wait_until(lambda: not self.state(p)["bar"], what="find bar closed")
        self.assertEqual(p.js("main", "openId"), "f")
        self.assertEqual(p.js("main", "document.getElementById('find-input').value"), "")
        self.assertEqual(p.js("main", "memos[0].html").count("띄운"), 3)
        self.assertNotIn("<mark", p.js("main", "memos[0].html"), "finding never marks up the memo")
