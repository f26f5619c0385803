"""Deleting into the trash, its seven days, and undo, through the real main
page: pointer clicks and key presses through xdotool, the memo file and the
trash store checked on disk."""
import json
import time

from harness import DisplayTestCase, PageActions, memo_file_text, memo_record, trash_ids, wait_until

DAY_MS = 24 * 60 * 60 * 1000

THREE = memo_file_text([memo_record("a", "첫째", "하나"), memo_record("b", "둘째", "둘"),
                        memo_record("c", "셋째", "셋")])


def stored_ids(p):
    return [m["id"] for m in p.read_json("memos.json")]


class Trash(PageActions, DisplayTestCase):
    def delete_by_button(self, p, mid):
        self.click(p, f'#tabs .tab[data-id="{mid}"]')
        wait_until(lambda: p.js("main", "openId") == mid, what=f"memo {mid} open")
        time.sleep(0.5)  # the unfold
        self.click(p, "#btn-delete")

    def undo(self, p):
        wait_until(lambda: not p.js("main", "panelIsOpen()"), what="panel closed")
        self.display.xdotool("key", "ctrl+z")

    def test_delete_goes_to_the_trash_and_ctrl_z_puts_it_back_in_place(self):
        p = self.launch_with({"memos.json": THREE})
        before = int(time.time() * 1000)
        self.delete_by_button(p, "b")
        wait_until(lambda: trash_ids(p) == ["b"] and stored_ids(p) == ["a", "c"], what="b in the trash only")
        entry = p.read_json("trash.json")[0]
        self.assertEqual(entry["index"], 1)
        self.assertEqual(entry["memo"], memo_record("b", "둘째", "둘"), "the whole record is kept")
        self.assertGreaterEqual(entry["deletedAt"], before)
        self.assertIsNone(p.js("main", "openId"), "the open memo's panel closed")
        self.assertFalse(p.js("main", "document.getElementById('toast').classList.contains('show')"),
                         "deleting shows no toast")

        self.undo(p)
        wait_until(lambda: stored_ids(p) == ["a", "b", "c"] and trash_ids(p) == [], what="b back at its place")
        self.assertEqual(p.js("main", "Array.from(document.querySelectorAll('#tabs .tab')).map((t) => t.dataset.id)"),
                         ["a", "b", "c"])

        # The third, then the first; two undos put the first back first.
        self.delete_by_button(p, "c")
        wait_until(lambda: trash_ids(p) == ["c"], what="c in the trash")
        self.delete_by_button(p, "a")
        wait_until(lambda: trash_ids(p) == ["a", "c"] and stored_ids(p) == ["b"], what="a and c in the trash")
        self.undo(p)
        wait_until(lambda: stored_ids(p) == ["a", "b"] and trash_ids(p) == ["c"], what="a back first")
        self.undo(p)
        wait_until(lambda: stored_ids(p) == ["a", "b", "c"] and trash_ids(p) == [], what="c back at index 2")

        # With a memo open, Ctrl+Z is the editor's, not an undelete.
        self.delete_by_button(p, "c")
        wait_until(lambda: trash_ids(p) == ["c"], what="c in the trash again")
        self.click(p, '#tabs .tab[data-id="a"]')
        wait_until(lambda: p.js("main", "openId") == "a", what="a open")
        self.display.xdotool("key", "ctrl+z")
        time.sleep(0.5)
        self.assertEqual(trash_ids(p), ["c"])
        self.assertEqual(p.js("main", "memos.filter((m) => !m.draft).map((m) => m.id)"), ["a", "b"])

    def test_expired_entries_go_at_start_and_the_rest_show_their_days(self):
        now = int(time.time() * 1000)
        trash = [
            {"memo": memo_record("fresh", "어제 지움", "내용"), "index": 0, "deletedAt": now - 6 * DAY_MS - 23 * 3600 * 1000},
            {"memo": memo_record("old", "오래됨", "내용"), "index": 1, "deletedAt": now - 7 * DAY_MS - 60 * 1000},
            {"memo": memo_record("undated", "날짜 없음", "내용"), "index": 2},
            {"memo": memo_record("new", "방금", "내용"), "index": 0, "deletedAt": now - 1000},
        ]
        p = self.launch_with({"memos.json": THREE, "trash.json": json.dumps(trash, ensure_ascii=False)})
        wait_until(lambda: trash_ids(p) == ["fresh", "new"], what="expired entries purged from the file")
        self.click(p, "#search-chip")
        wait_until(lambda: p.js("main", "searchMode"), what="search view open")
        self.click(p, "#stab-trash")
        cards = wait_until(lambda: p.js("main", """Array.from(document.querySelectorAll('#search-results .result-card'))
            .map((c) => [c.dataset.id, c.querySelector('.rc-tag.danger').textContent])"""), what="trash cards")
        self.assertEqual(cards, [["fresh", "1일 후 삭제"], ["new", "7일 후 삭제"]])
        self.assertEqual(p.js("main", "document.getElementById('stab-trash').textContent"), "휴지통 2")

    def check_delete_fails_visibly(self, fail, small_disk):
        p = self.launch_with({"memos.json": THREE},
                             before_start=(lambda prog: prog.use_small_disk()) if small_disk else None)
        fail(p)
        self.delete_by_button(p, "b")
        wait_until(lambda: p.js("main", "document.getElementById('toast').classList.contains('show')"),
                   what="failure toast")
        self.assertEqual(p.js("main", "document.getElementById('toast-text').textContent"),
                         "휴지통에 저장하지 못해 메모를 지우지 않았습니다")
        self.assertEqual(p.js("main", "memos.filter((m) => !m.draft).map((m) => m.id)"), ["a", "b", "c"])
        self.assertTrue(p.js("main", "!!document.querySelector('#tabs .tab[data-id=\"b\"]')"), "b stays on the rail")
        self.assertEqual(stored_ids(p), ["a", "b", "c"])
        self.assertEqual(trash_ids(p), [])

        # With room again, the same button deletes.
        p.allow_writes()
        self.click(p, "#btn-delete")
        wait_until(lambda: trash_ids(p) == ["b"] and stored_ids(p) == ["a", "c"], what="deleted once writable")

    def test_delete_on_a_full_data_folder_keeps_the_memo(self):
        self.check_delete_fails_visibly(lambda p: p.make_writes_fail(), small_disk=True)

    def test_delete_on_a_read_only_data_folder_keeps_the_memo(self):
        self.check_delete_fails_visibly(lambda p: p.make_read_only(), small_disk=False)
