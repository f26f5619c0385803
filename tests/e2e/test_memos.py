"""The memo array, the memo list on the rail and the rich-text editor, driven
through the real main page: evaluated JavaScript for set-up and checks, real
pointer clicks and key presses (xdotool) for what a person does."""
import json
import os
import re
import stat
import subprocess
import time
import unittest

from harness import ARTIFACTS, DisplayTestCase, PageActions, Program, memo_record, trash_ids, wait_until

WELCOME_LINES = [
    "<b>Pelbo에 오신 걸 환영합니다!</b><br>",
    "화면을 가리지 않고 <b>가장자리에 붙어</b> 늘 곁에 있는 메모예요.<br>",
    "<br>",
    "기능이 궁금하면 <b>PC 우측 하단의 트레이 아이콘 우클릭 → 기능 설명서</b>에서 언제든 찾아볼 수 있어요.<br>",
    "<br>",
    "<i>다 읽으셨다면 이 메모는 휴지통으로 끌어 지우셔도 됩니다.</i>",
    '<img src="assets/pelbo-logo.png" style="max-width:52%;display:block;margin:16px 0 0 auto;">',
]

SCREENSHOTS = os.environ.get("PELBO_SCREENSHOTS", ARTIFACTS)

# Counts every save the page sends (and keeps the array each one saves: the
# page sends only the changes, built from allMemos() at that moment).
COUNT_SAVES = """
  window.__saves = [];
  window.__saveTimes = [];
  window.__lastKey = 0;
  document.addEventListener('keydown', () => { window.__lastKey = Date.now(); }, true);
  const send = memoAPI.saveChanges;
  memoAPI.saveChanges = (copy, changes) => {
    window.__saves.push(JSON.parse(JSON.stringify(allMemos())));
    window.__saveTimes.push(Date.now());
    return send(copy, changes);
  };
  return true;
"""

# Records what the page hands to open_url; the command still runs.
RECORD_OPENED = """
  window.__opened = [];
  const open = memoAPI.openUrl;
  memoAPI.openUrl = (url) => { window.__opened.push(url); return open(url); };
  return true;
"""


def memo_file(*records):
    return json.dumps(list(records), ensure_ascii=False)


class MemoPage(PageActions, DisplayTestCase):
    # --- helpers -------------------------------------------------------------
    def launch(self, files=None, program=None):
        p = program or Program(self.display)
        if program is None:
            self.addCleanup(p.cleanup)
            self.install_system_opener(p)
        for name, text in (files or {}).items():
            p.write_data_file(name, text)
        p.start()
        wait_until(lambda: p.js("main", "typeof memosLoaded !== 'undefined' && memosLoaded === true"),
                   what="memos loaded")
        p.eval("main", COUNT_SAVES)
        p.eval("main", RECORD_OPENED)
        return p

    def install_system_opener(self, p):
        """A desktop handler for web addresses and text files that writes down
        what it was asked to open, so the native hand-over can be checked."""
        self.opened_log = os.path.join(p.home, "opened.log")
        script = os.path.join(p.home, "record-open.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened_log}"\n')
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
        apps = os.path.join(p.home, "data", "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "record-open.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Record\n"
                    f"Exec={script} %u\nMimeType=text/plain;x-scheme-handler/http;x-scheme-handler/https;\n")
        os.makedirs(os.path.join(p.home, "config"), exist_ok=True)
        with open(os.path.join(p.home, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ntext/plain=record-open.desktop\n"
                    "x-scheme-handler/http=record-open.desktop\nx-scheme-handler/https=record-open.desktop\n")

    def system_opened(self):
        try:
            with open(self.opened_log, encoding="utf-8") as f:
                return [line for line in f.read().split("\n") if line]
        except FileNotFoundError:
            return []

    def saves(self, p):
        return p.js("main", "window.__saves.length")

    def set_editor(self, p, html):
        """Puts memo HTML into the open memo as if it had been stored so."""
        p.eval("main", f"""
            const m = openMemoRecord();
            m.html = {json.dumps(html)};
            renderPanel();
            return true;""")

    def select_text(self, p, start_expr, end_expr):
        """Selects from one point to another inside the editor; each point is a
        JavaScript [node, offset] expression."""
        p.eval("main", f"""
            const ed = document.getElementById('editor');
            ed.focus();
            const [sn, so] = {start_expr};
            const [en, eo] = {end_expr};
            const r = document.createRange();
            r.setStart(sn, so);
            r.setEnd(en, eo);
            const sel = window.getSelection();
            sel.removeAllRanges();
            sel.addRange(r);
            return true;""")
        time.sleep(0.15)

    def editor_html(self, p):
        return p.js("main", "document.getElementById('editor').innerHTML")

    # --- the memo array -------------------------------------------------------
    def test_first_start_shows_the_welcome_memo(self):
        p = self.launch()
        state = p.js("main", """({
            memos: memos.map((m) => ({ title: m.title, html: m.html, color: m.color, draft: !!m.draft })),
            tabs: Array.from(document.querySelectorAll('#tabs .tab .tab-label')).map((l) => l.textContent),
            plus: document.getElementById('add-btn').textContent })""")
        self.assertEqual(len(state["memos"]), 2)
        welcome, draft = state["memos"]
        self.assertEqual(welcome["title"], "펠보")
        self.assertEqual(welcome["color"], "#ffffff")
        self.assertEqual(welcome["html"], "\n".join(WELCOME_LINES))
        self.assertTrue(draft["draft"])
        self.assertEqual(state["tabs"], ["펠보"])
        self.assertEqual(state["plus"], "＋")

        self.open_memo(p, 0)
        logo = p.js("main", """(() => {
            const img = document.querySelector('#editor img');
            return img ? { loaded: img.complete && img.naturalWidth > 0, last: img === document.getElementById('editor').lastChild } : null;
        })()""")
        self.assertEqual(logo, {"loaded": True, "last": True})
        self.display.screenshot(os.path.join(SCREENSHOTS, "memos-welcome.png"))
        # Loading alone writes nothing.
        self.assertEqual(self.saves(p), 0)
        self.assertFalse(os.path.exists(p.data_file("memos.json")))

    def test_typed_memo_saves_once_and_survives_a_restart(self):
        p = self.launch()
        self.open_memo(p, "draftIndex()")
        self.click(p, "#title")
        self.type_keys("장보기 목록")
        self.display.xdotool("key", "Return")
        wait_until(lambda: p.js("main", "document.activeElement.id") == "editor", what="Enter moves to the editor")
        self.type_keys("milk and bread")
        wait_until(lambda: p.js("main", "document.getElementById('status').textContent") == "저장됨",
                   timeout=5, what="saved")
        time.sleep(0.7)
        # Typing within 500 ms of the previous key is one save, 500 ms after the last key.
        self.assertEqual(self.saves(p), 1)
        self.assertGreaterEqual(p.js("main", "window.__saveTimes[0] - window.__lastKey"), 490)
        saved = p.js("main", "window.__saves[0]")
        self.assertEqual([m["title"] for m in saved], ["펠보", "장보기 목록"])
        self.assertEqual(saved[1]["html"], "milk and bread")
        self.assertNotIn("draft", saved[1])
        # The memo became real, and a new draft sits after it.
        self.assertEqual(p.js("main", "memos.map((m) => !!m.draft)"), [False, False, True])

        # Colour from a swatch, bookmark and pin: each saves at once.
        self.click(p, "#colors .swatch:nth-child(3)")
        self.click(p, "#btn-bookmark")
        self.click(p, "#btn-pin")
        wait_until(lambda: self.saves(p) >= 3, what="bookmark and pin saved")
        mid = p.js("main", "openId")
        tab = p.js("main", f"""(() => {{
            const b = document.querySelector('#tabs .tab[data-id="{mid}"]');
            return {{ index: Array.from(b.parentNode.children).indexOf(b), cls: b.className,
                      label: b.querySelector('.tab-label').textContent }};
        }})()""")
        self.assertEqual(tab["index"], 0, "a bookmarked memo goes first")
        self.assertIn("bookmarked", tab["cls"])
        self.assertIn("pinned", tab["cls"])
        self.assertEqual(tab["label"], "장보기 목록")
        self.display.screenshot(os.path.join(SCREENSHOTS, "memos-typed.png"))

        wait_until(lambda: any(m.get("pinned") for m in p.read_json("memos.json")), what="pin written")
        p.stop()
        p2 = self.launch(program=p)
        memo = p2.js("main", f"memos.find((m) => m.id === {json.dumps(mid)})")
        self.assertEqual(memo["title"], "장보기 목록")
        self.assertEqual(memo["html"], "milk and bread")
        self.assertEqual(memo["color"], "#f8d8d0")
        self.assertTrue(memo["bookmarked"])
        self.assertTrue(memo["pinned"])
        self.assertEqual(p2.js("main", "memos[0].id"), mid)
        label = p2.js("main", f"document.querySelector('#tabs .tab[data-id=\"{mid}\"]').className")
        self.assertIn("bookmarked", label)

        # Closing the panel right after typing: the debounced save, then one
        # after the fold animation, 650 ms after the close.
        self.open_memo(p2, 0)
        self.click(p2, "#editor")
        self.display.xdotool("key", "End")
        self.type_keys("!")
        self.display.xdotool("key", "Escape")
        closed_at = p2.js("main", "Date.now()")
        self.assertIsNone(p2.js("main", "openId"))
        time.sleep(1.2)
        times = p2.js("main", "window.__saveTimes")
        self.assertEqual(len(times), 2)
        self.assertGreaterEqual(times[1] - closed_at, 600)
        self.assertEqual(p2.read_json("memos.json")[0]["html"], "milk and bread!")

    def test_old_records_are_migrated_and_loaded(self):
        legacy = {"id": "a1", "color": "#f4b942", "text": "\n\n  장보기  \n\n우유\n빵"}
        p = self.launch({"memos.json": memo_file(
            legacy,
            {"id": "b2", "title": "first", "html": "one", "color": "#F4B942", "extra": {"kept": [1, 2]}},
            {"id": "b2", "title": "second copy of b2", "html": "two"},
            {"id": "c3", "title": "old", "html": "gone", "archived": True},
            {"id": "c3", "title": "old twin", "html": "kept in the archive", "archived": True},
            None, "not a record",
        )})
        state = p.js("main", "({ memos: memos.filter((m) => !m.draft), archived })")
        a1, b2, b2_twin = state["memos"]
        self.assertEqual(a1["title"], "장보기")
        self.assertEqual(a1["html"], "우유<br>빵")
        self.assertEqual(a1["color"], "#fae5a0")
        self.assertNotIn("text", a1)
        self.assertEqual(b2["title"], "first")
        self.assertEqual(b2["color"], "#F4B942", "a colour in another case is not softened")
        self.assertEqual(b2_twin["title"], "second copy of b2")
        self.assertEqual([m["title"] for m in state["archived"]], ["old", "old twin"])
        self.assertTrue(all("archived" not in m for m in state["archived"]))

        # Any save writes the migrated records, the extra field and the archive.
        p.eval("main", "await saveNow(); return true;")
        on_disk = p.read_json("memos.json")
        ids = [m["id"] for m in on_disk]
        self.assertEqual([ids[0], ids[1], ids[3]], ["a1", "b2", "c3"])
        self.assertEqual(len(set(ids)), 5)
        self.assertEqual(on_disk[0], {"id": "a1", "title": "장보기", "html": "우유<br>빵", "color": "#fae5a0"})
        self.assertEqual(on_disk[1]["extra"], {"kept": [1, 2]})
        self.assertEqual([m.get("archived") for m in on_disk], [None, None, None, True, True])

    def test_an_all_archived_file_gives_no_welcome_memo(self):
        p = self.launch({"memos.json": memo_file({"id": "x", "title": "보관", "html": "", "archived": True})})
        self.assertEqual(p.js("main", "memos.length"), 1)
        self.assertTrue(p.js("main", "memos[0].draft === true"))
        self.assertEqual(p.js("main", "document.querySelectorAll('#tabs .tab').length"), 0)

    def test_a_failed_save_says_so_and_keeps_the_memos(self):
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        self.install_system_opener(p)
        p.use_small_disk()
        self.launch({"memos.json": memo_file({"id": "m1", "title": "원래", "html": "본문"})}, program=p)
        # A full disk (or a folder the program may not write) makes the write fail for real.
        p.make_writes_fail()
        self.open_memo(p, 0)
        self.click(p, "#editor")
        self.display.xdotool("key", "End")
        self.type_keys(" more")
        wait_until(lambda: p.js("main", "document.getElementById('status').textContent") == "저장 안 됨",
                   timeout=5, what="save failure shown")
        self.assertEqual(p.js("main", "window.__saves.length"), 1)
        self.assertEqual(p.js("main", "memos[0].html"), "본문 more")
        self.assertEqual(p.read_json("memos.json")[0]["html"], "본문")
        self.assertEqual([n for n in os.listdir(p.data_dir) if n.endswith(".tmp")], [], "no staging file left")

        # With room again the next edit saves everything.
        p.allow_writes()
        self.type_keys("!")
        wait_until(lambda: p.read_json("memos.json")[0]["html"] == "본문 more!", timeout=5, what="saved again")
        self.assertEqual(p.js("main", "document.getElementById('status').textContent"), "저장됨")

    def test_reload_drops_every_pending_save(self):
        p = self.launch({"memos.json": memo_file({"id": "old", "title": "지금", "html": "before"})})
        self.open_memo(p, 0)
        self.click(p, "#editor")
        # The restored file is in place before the edit that would overwrite it.
        p.write_data_file("memos.json", memo_file({"id": "restored", "title": "복구됨", "html": "from backup"}))
        self.type_keys("x")
        # The debounced save is pending; closing the panel arms the save after
        # the fold; then the file is replaced natively and the page told so.
        p.eval("main", "closePanel(); window.__PELBO__.emit('memos:reload'); return true;")
        wait_until(lambda: p.js("main", "memos.some((m) => m.id === 'restored')"), what="reloaded")
        time.sleep(1.2)  # past the debounce and the fold-animation save
        self.assertEqual(self.saves(p), 0)
        self.assertEqual(p.read_json("memos.json"), [{"id": "restored", "title": "복구됨", "html": "from backup"}])
        state = p.js("main", """({ open: openId, body: document.body.className,
            toast: document.getElementById('toast-text').textContent,
            tabs: Array.from(document.querySelectorAll('#tabs .tab')).map((b) => b.textContent) })""")
        self.assertIsNone(state["open"])
        self.assertNotIn("panel-open", state["body"])
        self.assertEqual(state["toast"], "백업에서 복구했습니다")
        self.assertEqual(state["tabs"], ["복구됨"])
        # Later edits save as usual.
        p.eval("main", "touched(memos[0]); return true;")
        wait_until(lambda: self.saves(p) == 1, timeout=3, what="save after the reload")

    def test_flush_before_quitting_saves_at_once(self):
        p = self.launch({"memos.json": memo_file({"id": "q", "title": "끝", "html": ""})})
        p.eval("main", "memos[0].html = 'last words'; scheduleSave(); window.__PELBO__.emit('app:flush-save'); return true;")
        wait_until(lambda: p.read_json("memos.json")[0]["html"] == "last words", timeout=3, what="flushed")

    def test_steady_typing_is_saved_before_a_kill(self):
        """A word every 150 ms never leaves the 500 ms quiet wait that the
        debounce waits for; a save still comes within 2 s of the first
        unsaved word, so a crash loses only the last moments."""
        p = self.launch({"memos.json": memo_file({"id": "w", "title": "받아쓰기", "html": ""})})
        self.open_memo(p, 0)
        self.click(p, "#editor")
        typed = []
        start = time.monotonic()
        for i in range(40):
            time.sleep(max(0, start + 0.15 * i - time.monotonic()))
            word = f"w{i:02d}"
            self.display.xdotool("type", "--delay", "8", word + " ")
            typed.append((word, time.monotonic()))
        killed_at = time.monotonic()
        self.assertLess(killed_at - start, 7.5, "the typing kept its pace")
        p.kill()

        saved = p.read_json("memos.json")
        self.assertEqual([m["id"] for m in saved], ["w"])
        words = saved[0]["html"].replace("&nbsp;", " ").split()
        typed_words = [w for w, _ in typed]
        # What was saved is the start of what was typed (a save may come
        # between two keys of a word) ...
        self.assertTrue(words)
        self.assertEqual(words[:-1], typed_words[:len(words) - 1])
        self.assertTrue(typed_words[len(words) - 1].startswith(words[-1]), f"saved {words}")
        whole_words = len(words) if words[-1] == typed_words[len(words) - 1] else len(words) - 1
        # ... and holds every word typed more than 2 s (and a margin for the
        # save itself) before the kill.
        due = [w for w, at in typed if at < killed_at - 2.7]
        self.assertGreaterEqual(len(due), 20)
        self.assertGreaterEqual(whole_words, len(due), f"saved only {words}")

    def test_memos_sharing_an_id_both_survive(self):
        p = self.launch({"memos.json": memo_file(
            {"id": "d", "title": "첫째", "html": "하나"},
            {"id": "d", "title": "둘째", "html": "둘"},
            {"id": "e", "title": "보관 하나", "html": "", "archived": True},
            {"id": "e", "title": "보관 둘", "html": "", "archived": True},
            {"id": "d", "title": "보관 셋", "html": "", "archived": True},
        )})
        tabs = p.js("main", "Array.from(document.querySelectorAll('#tabs .tab .tab-label')).map((l) => l.textContent)")
        self.assertEqual(tabs, ["첫째", "둘째"])
        # The file gets the fresh ids at once: the first of each id keeps it.
        on_disk = wait_until(lambda: (f := p.read_json("memos.json")) and len({m["id"] for m in f}) == 5 and f,
                             what="fresh ids written")
        self.assertEqual([m["title"] for m in on_disk], ["첫째", "둘째", "보관 하나", "보관 둘", "보관 셋"])
        self.assertEqual([on_disk[0]["id"], on_disk[2]["id"]], ["d", "e"])
        self.assertEqual([m.get("archived") for m in on_disk], [None, None, True, True, True])

        # The second memo keeps its new id across a restart and saves under it.
        p.stop()
        p = self.launch(program=p)
        self.assertEqual(p.read_json("memos.json"), on_disk)
        twin = on_disk[1]["id"]
        self.assertEqual(p.js("main", "memos.map((m) => m.id)")[:2], ["d", twin])
        self.open_memo(p, 1)
        self.click(p, "#editor")
        self.display.xdotool("key", "End")
        self.type_keys(" 더")
        wait_until(lambda: [m["html"] for m in p.read_json("memos.json")][:2] == ["하나", "둘 더"],
                   timeout=5, what="second memo saved")
        self.assertEqual([m["id"] for m in p.read_json("memos.json")], [m["id"] for m in on_disk])

    # --- saves that send only the changes ------------------------------------------
    def stored(self, p):
        try:
            return p.read_json("memos.json")
        except (FileNotFoundError, json.JSONDecodeError):
            return None

    def wait_for_file(self, p, expected, what):
        """Waits until memos.json holds exactly `expected` (every memo, the
        untouched ones too), and answers how many memos the last save sent
        whole."""
        try:
            wait_until(lambda: self.stored(p) == expected, timeout=8, what=what)
        except AssertionError:
            self.assertEqual(self.stored(p), expected, what)
        return p.js("main", "window.__wholeSent[window.__wholeSent.length - 1]")

    def test_every_kind_of_change_lands_in_the_file_beside_the_untouched_memos(self):
        """A save names the memos that did not change and sends only the others
        whole; whatever changed a memo (typing, its title, colour, order,
        deleting and undoing, an edit from a floating note, the archive, a
        value changed inside a field, a reload), the file must end with it."""
        records = [memo_record("a", "첫째", "하나", color="#cbe0f7"), memo_record("b", "둘째", "둘"),
                   memo_record("c", "셋째", "셋"), memo_record("d", "넷째", "넷"),
                   memo_record("x", "안쪽", "", extra={"n": [1]}),
                   memo_record("e", "보관", "예전", archived=True)]
        p = self.launch({"memos.json": memo_file(*records)})
        p.eval("main", """
            window.__wholeSent = [];
            const send = memoAPI.saveChanges;
            memoAPI.saveChanges = (copy, changes) => {
              window.__wholeSent.push(changes.filter((e) => e.length === 3).length);
              return send(copy, changes);
            };
            return true;""")
        expected = [dict(r) for r in records]
        by_id = lambda mid: next(m for m in expected if m["id"] == mid)  # noqa: E731

        # Typing in the body, then in the title: only that memo goes whole
        # (and x, whose field holds an array, every time).
        self.open_memo(p, 0)
        self.click(p, "#editor")
        self.display.xdotool("key", "End")
        self.type_keys(" more")
        by_id("a")["html"] = "하나 more"
        self.assertEqual(self.wait_for_file(p, expected, "typed body saved"), 2)
        self.click(p, "#title")
        self.display.xdotool("key", "End")
        self.type_keys("!")
        by_id("a")["title"] = "첫째!"
        self.assertEqual(self.wait_for_file(p, expected, "title saved"), 2)

        # A colour from a swatch.
        self.click(p, "#colors .swatch:nth-child(3)")
        colour = p.js("main", "openMemoRecord().color")
        self.assertNotEqual(colour, "#cbe0f7")
        by_id("a")["color"] = colour
        self.wait_for_file(p, expected, "colour saved")

        # The tab of d dragged up above b: the order changes, no memo does.
        self.display.xdotool("key", "Escape")
        by_id("a")["pinned"] = False  # a memo left is no longer pinned
        self.wait_for_file(p, expected, "closing saved")
        x, y = self.screen_point(p, '#tabs .tab[data-id="d"]')
        _, by = self.screen_point(p, '#tabs .tab[data-id="b"]')
        self.drag_pointer((x, y), [(x, by - 6)], steps=20, p=p)
        order = wait_until(lambda: (ids := p.js("main", "memos.filter((m) => !m.draft).map((m) => m.id)"))
                           [:4] != ["a", "b", "c", "d"] and ids, what="reordered")
        self.assertEqual(order[:2], ["a", "d"])
        expected = [by_id(mid) for mid in order] + [by_id("e")]
        self.assertEqual(self.wait_for_file(p, expected, "new order saved"), 1)

        # Deleting c, then Ctrl+Z: the memo comes back where it was.
        self.open_memo(p, order.index("c"))
        self.click(p, "#btn-delete")
        wait_until(lambda: trash_ids(p) == ["c"], what="c in the trash")
        self.wait_for_file(p, [m for m in expected if m["id"] != "c"], "c gone from the file")
        wait_until(lambda: not p.js("main", "panelIsOpen()"), what="panel closed")
        self.display.xdotool("key", "ctrl+z")
        by_id("c")["pinned"] = False
        self.wait_for_file(p, expected, "c back in the file")

        # A floating note's edit arrives as an event.
        p.eval("main", """window.__PELBO__.emit('postit:edited',
            JSON.stringify({ id: 'b', html: '<b>메모 창에서</b>', width: 300 })); return true;""")
        by_id("b").update(html="<b>메모 창에서</b>", postitW=300)
        self.wait_for_file(p, expected, "note edit saved")

        # Archived: the same record, now saved with its mark after the tabs.
        p.eval("main", "archiveMemo('d'); return true;")
        expected = [m for m in expected if m["id"] != "d"][:-1] + [dict(by_id("d"), archived=True), by_id("e")]
        self.wait_for_file(p, expected, "d archived")

        # A value changed inside a field: that memo is always sent whole.
        p.eval("main", "memos.find((m) => m.id === 'x').extra.n.push(2); scheduleSave(); return true;")
        next(m for m in expected if m["id"] == "x")["extra"] = {"n": [1, 2]}
        self.wait_for_file(p, expected, "inner change saved")

        # The file replaced natively: later saves build on the new file only.
        restored = [memo_record("r", "복구됨", "되살림"), memo_record("s", "또 하나", "둘")]
        p.write_data_file("memos.json", memo_file(*restored))
        p.eval("main", "window.__PELBO__.emit('memos:reload'); return true;")
        wait_until(lambda: p.js("main", "Array.from(document.querySelectorAll('#tabs .tab')).map((b) => b.dataset.id)")
                   == ["r", "s"], what="reloaded")
        time.sleep(1)  # the rail shortens and the window is docked again
        self.open_memo(p, 1)
        self.click(p, "#editor")
        self.display.xdotool("key", "End")
        self.type_keys("!")
        restored[1]["html"] = "둘!"
        self.assertEqual(self.wait_for_file(p, restored, "edit after the reload saved"), 1)

    def test_a_save_of_changes_writes_the_bytes_a_whole_save_writes(self):
        """The memos named and not sent are held natively as the page would
        have sent them: numbers in the forms JavaScript gives them back."""
        numbers = {"whole": 300.0, "zero": -0.0, "tenth": 0.1, "big": 2 ** 60, "top": 2 ** 64 - 1,
                   "low": -(2 ** 63 - 1), "e21": 1e21, "e20": 1e20, "tiny": 1.5e-7, "far": 1e300}
        records = [
            dict(memo_record("n", "숫자", "<p>그대로</p>"), **numbers),
            memo_record("t", "글자", "한글 😀 \u2028 \"따옴표\" \\ <br>\t끝"),
            dict(memo_record("k", "보관", "", archived=True), opacity=0.5),
            memo_record("k1", "보관 표시가 1", "", archived=1),
            {"id": 7, "title": "숫자 id", "html": ""},
            {"id": "old", "text": "옛 형식\n본문"},
            memo_record("in", "안쪽", "", extra={"f": 2.0, "list": [1.0, None, True]}),
            memo_record("n", "같은 id", ""),
            None, "not a record",
        ]
        p = self.launch({"memos.json": json.dumps(records, ensure_ascii=False, indent=1)})
        self.open_memo(p, 1)
        self.click(p, "#editor")
        self.display.xdotool("key", "End")
        self.type_keys("!")
        wait_until(lambda: "끝!" in p.read_data_file("memos.json"), timeout=8, what="edit saved")
        by_changes = p.read_data_file("memos.json")
        self.assertTrue(p.eval("main", "return await memoAPI.save(allMemos());"))
        self.assertEqual(by_changes, p.read_data_file("memos.json"))
        self.assertIn('"whole": 300,', by_changes)
        self.assertIn('"big": 1152921504606847000,', by_changes)

    def test_switching_from_an_empty_memo_anchors_at_the_next_tab(self):
        """The empty memo left behind goes, the tabs after it move up, and the
        panel opens level with the tab of the memo switched to."""
        # Enough tabs that the window is long and the anchor is never cut short.
        records = [{"id": f"m{i}", "title": f"메모{i}", "html": "본문"} for i in range(16)]
        records[1] = {"id": "empty", "title": "", "html": ""}
        p = self.launch({"memos.json": memo_file(*records)})
        tab = "const tab = (id) => document.querySelector(`#tabs .tab[data-id=\"${id}\"]`).getBoundingClientRect().top;"
        self.open_memo(p, 1)
        before = p.eval("main", f"{tab} return [tab('empty'), tab('m2')];")
        self.click(p, '#tabs .tab[data-id="m2"]')
        wait_until(lambda: p.js("main", "openId") == "m2", what="m2 open")
        time.sleep(0.5)
        state = p.eval("main", f"""{tab} return {{
            ids: memos.filter((m) => !m.draft).map((m) => m.id),
            tab: tab('m2'),
            top: Number(getComputedStyle(document.documentElement).getPropertyValue('--panel-top')),
            room: window.innerHeight - Number(getComputedStyle(document.documentElement).getPropertyValue('--panel-h')),
        }};""")
        self.assertNotIn("empty", state["ids"])
        self.assertEqual(state["tab"], before[0], "the next tab moved up into the empty memo's place")
        self.assertGreater(before[1], before[0])
        self.assertGreater(state["room"], before[1], "the window leaves room below both places")
        self.assertEqual(state["top"], round(state["tab"]))

    def test_undo_works_in_the_open_memo_and_ends_when_another_is_shown(self):
        """Ctrl+Z takes back typing in the open memo; once the editor shows
        another memo, the history of the one that went is gone (the web view
        would otherwise keep every step, with its nodes, for the whole run)."""
        p = self.launch({"memos.json": memo_file({"id": "a", "title": "가", "html": "alpha"},
                                                 {"id": "b", "title": "나", "html": "beta"})})
        editor_text = "document.getElementById('editor').textContent"
        can_undo = "document.queryCommandEnabled('undo')"
        self.open_memo(p, 0)
        self.click(p, "#editor")
        self.display.xdotool("key", "End")
        self.type_keys(" one")
        wait_until(lambda: p.js("main", editor_text) == "alpha one", what="typed")
        for keys, text in (("ctrl+z", "alpha"), ("ctrl+y", "alpha one"), ("ctrl+z", "alpha")):
            self.display.xdotool("key", keys)
            wait_until(lambda: p.js("main", editor_text) == text, what=f"{keys} gives {text!r}")
        self.type_keys(" two")
        wait_until(lambda: p.js("main", editor_text) == "alpha two", what="typed again")
        self.assertTrue(p.js("main", can_undo))

        for index, text in ((1, "beta"), (0, "alpha two")):
            self.open_memo(p, index)
            self.assertEqual(p.js("main", editor_text), text)
            self.assertFalse(p.js("main", can_undo), f"history left after showing {text!r}")
        self.click(p, "#editor")
        self.display.xdotool("key", "ctrl+z")
        time.sleep(0.3)
        self.assertEqual(p.js("main", editor_text), "alpha two")
        wait_until(lambda: p.read_json("memos.json")[0]["html"] == "alpha two", what="saved")

    def test_leaving_the_editor_after_many_edits_ends_its_undo_history(self):
        """A memo edited for a long time keeps no endless history: leaving the
        editor after more than 500 edits ends it; after fewer it stays."""
        p = self.launch({"memos.json": memo_file({"id": "a", "title": "가", "html": "alpha"})})
        self.open_memo(p, 0)
        for edits, kept in ((20, True), (501, False)):
            self.click(p, "#editor")
            self.assertTrue(p.eval("main", f"""
                for (let i = 0; i < {edits}; i++) document.execCommand('insertText', false, 'x');
                return document.queryCommandEnabled('undo');"""))
            self.click(p, "#title")
            wait_until(lambda: p.js("main", "document.activeElement.id") == "title", what="the title focused")
            self.assertEqual(p.js("main", "document.queryCommandEnabled('undo')"), kept, f"after {edits} edits")
        saved = lambda: p.read_json("memos.json")[0]["html"]  # noqa: E731
        wait_until(lambda: saved().count("x") == 521, what="edits saved")
        self.assertEqual(saved().replace("x", ""), "alpha")

    def test_window_blur_keeps_a_pinned_memo_a_prompt_and_a_file_dialog(self):
        """When another program takes the focus the panel folds, unless the
        memo is pinned (then it saves at once), a prompt is open, or a file
        dialog of the memo is."""
        p = self.launch({"memos.json": memo_file({"id": "b", "title": "초점", "html": "<div>링크 글자</div>"})})
        other = subprocess.Popen(["xmessage", "-geometry", "+40+40", "-name", "blur-elsewhere", "다른 프로그램"],
                                 env=self.display.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.kill)
        elsewhere = wait_until(lambda: self.display.run("xdotool", "search", "--name", "blur-elsewhere",
                                                        check=False).split(), what="other window")[0]
        ed = "document.getElementById('editor')"

        def pin():
            self.click(p, "#btn-pin")

        def prompt():
            p.eval("main", "window.__asked = askText('이름을 입력하세요', ''); return true;")
            wait_until(lambda: p.js("main", "modalOpen"), what="prompt open")

        def file_dialog():
            self.select_text(p, f"[{ed}.firstChild.firstChild, 0]", f"[{ed}.firstChild.firstChild, 2]")
            self.click(p, "#btn-file-link")
            wait_until(lambda: self.display.run("xdotool", "search", "--name", "파일에 링크 걸기", check=False).split(),
                       what="file dialog")

        cases = [("plain", None, False), ("pinned", pin, True), ("prompt", prompt, True),
                 ("file dialog", file_dialog, True)]
        for name, arrange, stays in cases:
            with self.subTest(name):
                self.open_memo(p, 0)
                wait_until(lambda: p.js("main", "document.hasFocus()"), what="main focused")
                if arrange:
                    arrange()
                saves = self.saves(p)
                self.display.xdotool("windowactivate", "--sync", elsewhere)
                wait_until(lambda: not p.js("main", "document.hasFocus()"), what="focus elsewhere")
                time.sleep(0.8)  # a fold would be over
                panel = p.js("main", "[openId, document.body.classList.contains('panel-open')]")
                self.assertEqual(panel, ["b", True] if stays else [None, False])
                if name == "pinned":
                    self.assertEqual(self.saves(p), saves + 1, "the blur saved at once")
                    self.assertTrue(p.read_json("memos.json")[0]["pinned"])
                if name == "file dialog":
                    dialog = self.display.run("xdotool", "search", "--name", "파일에 링크 걸기").split()[0]
                    self.display.xdotool("windowactivate", "--sync", dialog)
                    self.display.xdotool("key", "Escape")
                    wait_until(lambda: not p.js("main", "modalOpen"), what="file dialog closed")
                # Back to a folded panel for the next case.
                p.eval("main", "if (openMemoRecord()) openMemoRecord().pinned = false; closePanel(); return true;")
                wait_until(lambda: p.js("main", "openId") is None, what="panel folded")
                time.sleep(0.5)

    def test_near_end_grip_lengthens_toward_the_start_and_shortens_away(self):
        """The grip at the panel's start along the rail: pulled 200 px toward
        the window's start with the panel at offset 120 and span 460 it
        stops where the panel reaches the window's start (span 580, offset 0);
        pulled 300 px the other way the span stops at 300 and the panel
        starts 280 px further on. The native side stores the span for the
        memo at each release."""
        p = self.launch({"memos.json": memo_file({"id": "g", "title": "손잡이", "html": "본문"})})
        self.open_memo(p, 0)
        p.eval("main", "applyPanelTop(120); return true;")
        panel = """[Number(getComputedStyle(document.documentElement).getPropertyValue('--panel-h')),
                     Number(getComputedStyle(document.documentElement).getPropertyValue('--panel-top'))]"""
        self.assertEqual(p.js("main", panel), [460, 120])

        def pull(by):
            left, top, w, h = self.rect(p, "#panel-resize-span-top")
            g = p.geometry("main")
            x, y = int(g["x"] + left + w / 2), int(g["y"] + top + h / 2)
            self.display.xdotool("mousemove", x, y)
            time.sleep(0.3)  # the hover poll lets the window take the press
            self.display.xdotool("mousedown", 1)
            for step in range(1, 11):
                self.display.xdotool("mousemove", x, max(0, y + by * step // 10))
                time.sleep(0.03)
            self.display.xdotool("mouseup", 1)
            time.sleep(0.3)

        pull(-200)
        self.assertEqual(p.js("main", panel), [580, 0])
        stored = lambda: p.read_json("settings.json")["viewSpans"].get("memo:g")
        wait_until(lambda: stored() == 580.0, what="span 580 stored")
        self.assertEqual(p.read_json("settings.json")["contentSpan"], 580.0)

        pull(300)
        self.assertEqual(p.js("main", panel), [300, 280])
        wait_until(lambda: stored() == 300.0, what="span 300 stored")

    # --- page tables ------------------------------------------------------------
    def test_titles_order_and_favourites_tables(self):
        p = self.launch()
        titles = p.js("main", """(() => {
            const cases = [
              [{ title: '  장보기  ' }, '장보기'],
              [{ title: '가나다라마바사아자' }, '가나다라마바사아…'],
              [{ title: '12345678' }, '12345678'],
              [{ title: '', html: '<div>가나다라마바사아자</div><div>둘</div>' }, '가나다라마바사아…'],
              [{ title: ' ', html: '\\n\\n  둘째 조각\\n셋째' }, '둘째 조각'],
              [{ title: '', html: '<img src="x.png">' }, '새 메모'],
              [{}, '새 메모'],
            ];
            return cases.map(([memo, want]) => [titleOf(memo), want]);
        })()""")
        for got, want in titles:
            self.assertEqual(got, want)

        # A nine-syllable title: "…" on a horizontal rail, "⋮" on a vertical one.
        p.eval("main", "memos.unshift({ id: 't9', title: '가나다라마바사아자', html: '' }); renderTabs(); return true;")
        label = "document.querySelector('#tabs .tab[data-id=\"t9\"] .tab-label').textContent"
        self.assertEqual(p.js("main", label), "가나다라마바사아⋮")
        p.eval("main", "applySide('top'); return true;")
        wait_until(lambda: p.js("main", label) == "가나다라마바사아…", what="horizontal title")
        p.eval("main", "applySide('right'); return true;")

        order = p.js("main", """(() => {
            memos = [{ id: 'a' }, { id: 'b', bookmarked: true }, { id: 'c' }, { id: 'd', bookmarked: true },
                     { id: 'e' }, { id: 'z', draft: true }];
            resortMemos();
            const first = memos.map((m) => m.id).join('');
            memos[0].bookmarked = false;
            resortMemos();
            return [first, memos.map((m) => m.id).join('')];
        })()""")
        self.assertEqual(order, ["bdacez", "dbacez"])

        favourites = p.js("main", """(() => {
            const out = [];
            const toast = () => document.getElementById('toast-text').textContent;
            memos = [{ id: 'f', title: 'f', html: '', color: '#123456' }];
            ensureDraft();
            openId = 'f';
            loadFavorites(['#fae5a0', '#cbe0f7', '#cfebd3', '#f8d8d0', '#e0d6f5', '#cdeae6']);
            out.push(favorites.join(' '));
            loadFavorites(null); out.push(favorites.join(' '));
            loadFavorites([]); out.push(favorites.join(' '));
            toggleFavorite(); out.push(favorites.join(' '));   // adds the memo colour
            toggleFavorite(); out.push(favorites.join(' '));   // takes it out again
            loadFavorites(['#123456']);
            toggleFavorite(); out.push(favorites.join(' ') + ' | ' + toast());
            loadFavorites(['#000001', '#000002', '#000003', '#000004', '#000005', '#000006', '#000007', '#000008']);
            toggleFavorite(); out.push(favorites.length + ' | ' + toast());
            addPickedToFavorites('#abcdef'); out.push(favorites.length + ' | ' + toast());
            loadFavorites(['#fae5a0']);
            addPickedToFavorites('#ABCDEF'); addPickedToFavorites('#ABCDEF'); addPickedToFavorites('red');
            out.push(favorites.join(' '));
            openId = null;
            return out;
        })()""")
        self.assertEqual(favourites, [
            "#fae5a0 #cbe0f7 #f8d8d0",
            "#fae5a0 #cbe0f7 #f8d8d0",
            "#fae5a0 #cbe0f7 #f8d8d0",
            "#fae5a0 #cbe0f7 #f8d8d0 #123456",
            "#fae5a0 #cbe0f7 #f8d8d0",
            "#123456 | '자주 쓰는 색'은 최소 하나는 남겨야 합니다",
            "8 | '자주 쓰는 색'이 가득 찼습니다 (8개).\n뺄 색을 고른 뒤 버튼을 눌러주세요",
            "8 | '자주 쓰는 색'이 가득 찼습니다 (8개). 버튼을 눌러 뺀 뒤 다시 골라주세요",
            "#fae5a0 #ABCDEF",
        ])
        # New memos take the favourites in turn.
        colours = p.js("main", """(() => {
            loadFavorites(['#111111', '#222222']);
            memos = [];
            const got = [];
            for (let i = 0; i < 3; i += 1) { const m = newMemo(); got.push(m.color); memos.push(m); }
            return got;
        })()""")
        self.assertEqual(colours, ["#111111", "#222222", "#111111"])

    def test_duplicate_keeps_the_lock_and_opacity_rules(self):
        p = self.launch({"memos.json": memo_file(
            {"id": "s", "title": "비밀", "html": "<b>x</b>", "color": "#cbe0f7", "locked": True, "bookmarked": True,
             "remindAt": 5, "opacity": 0.5, "postitW": 300},
            {"id": "t", "title": "다음", "html": ""},
        )})
        p.eval("main", "duplicateMemo('s'); return true;")
        state = p.js("main", "({ ids: memos.map((m) => m.id), copy: memos[1], toast: document.getElementById('toast-text').textContent })")
        copy = state["copy"]
        self.assertEqual(len(state["ids"]), 4)
        self.assertEqual([state["ids"][0], state["ids"][2]], ["s", "t"])
        self.assertEqual({k: copy[k] for k in ("title", "html", "color", "locked")},
                         {"title": "비밀", "html": "<b>x</b>", "color": "#cbe0f7", "locked": True})
        for key in ("bookmarked", "remindAt", "opacity", "postitW", "pinned"):
            self.assertNotIn(key, copy)
        self.assertEqual(state["toast"], "메모를 복제했습니다")
        wait_until(lambda: self.saves(p) == 1, what="duplicate saved at once")

        # The slider stores its value in the memo; the global default moves only the others.
        self.open_memo(p, 2)
        p.eval("main", """
            const s = document.getElementById('opacity-range');
            s.value = '40';
            s.dispatchEvent(new Event('input'));
            window.__PELBO__.emit('ui:opacity', '0.7');
            return true;""")
        self.assertEqual(p.js("main", "[memos[2].opacity, memoOpacity(memos[3]), memoOpacity(memos[0]), document.getElementById('panel').style.opacity]"),
                         [0.4, 0.7, 0.5, "0.4"])

    # --- the editor ----------------------------------------------------------------
    def test_lists_and_checklists(self):
        p = self.launch({"memos.json": memo_file({"id": "l", "title": "목록", "html": ""})})
        self.open_memo(p, 0)
        ed = "document.getElementById('editor')"
        self.set_editor(p, "<div>하나</div><div>둘</div><div>셋</div>")
        self.select_text(p, f"[{ed}.firstChild.firstChild, 0]", f"[{ed}.lastChild.firstChild, 1]")
        self.click(p, "#btn-todo")
        self.assertEqual(self.editor_html(p),
                         '<ul class="todo"><li>하나</li></ul><ul class="todo"><li>둘</li></ul><ul class="todo"><li>셋</li></ul>')
        self.select_text(p, f"[{ed}.firstChild.firstChild.firstChild, 0]", f"[{ed}.lastChild.firstChild.firstChild, 1]")
        self.click(p, "#btn-todo")
        self.assertEqual(self.editor_html(p), "<div>하나</div><div>둘</div><div>셋</div>")
        self.assertEqual(p.js("main", "memos[0].html"), "<div>하나</div><div>둘</div><div>셋</div>")

        # The middle item of a bullet list switched to a checklist.
        self.set_editor(p, "<ul><li>a</li><li>b</li><li>c</li></ul>")
        self.select_text(p, f"[{ed}.firstChild.children[1].firstChild, 0]", f"[{ed}.firstChild.children[1].firstChild, 1]")
        self.click(p, "#btn-todo")
        self.assertEqual(self.editor_html(p), '<ul><li>a</li></ul><ul class="todo"><li>b</li></ul><ul><li>c</li></ul>')

        # Loose text and br line breaks become lines before listing.
        self.set_editor(p, "첫째<br>둘째<br><br>")
        self.select_text(p, f"[{ed}.firstChild, 0]", f"[{ed}.firstChild, 1]")
        self.click(p, "#btn-list")
        self.assertEqual(self.editor_html(p), "<ul><li>첫째</li></ul><div>둘째</div><div><br></div>")

        # The box zone: 10 px from the item's left edge toggles, 30 px only places the caret.
        self.set_editor(p, '<ul class="todo"><li>우유</li></ul>')
        self.click(p, "#editor ul.todo li", dx=10)
        self.assertEqual(self.editor_html(p), '<ul class="todo"><li class="done">우유</li></ul>')
        self.click(p, "#editor ul.todo li", dx=30)
        self.assertEqual(self.editor_html(p), '<ul class="todo"><li class="done">우유</li></ul>')

        # Enter at the end of a done item starts an item that is not done.
        self.click(p, "#editor ul.todo li", dx=60)
        self.display.xdotool("key", "End")
        self.display.xdotool("key", "Return")
        self.type_keys("bread")
        wait_until(lambda: "bread" in self.editor_html(p), what="typed item")
        self.assertEqual(self.editor_html(p), '<ul class="todo"><li class="done">우유</li><li>bread</li></ul>')
        self.assertEqual(p.js("main", "memos[0].html"), self.editor_html(p))

    def test_size_then_clear_format(self):
        p = self.launch({"memos.json": memo_file({"id": "f", "title": "글자", "html": "<div>크게 쓰기</div>"})})
        self.open_memo(p, 0)
        ed = "document.getElementById('editor')"
        self.select_text(p, f"[{ed}.firstChild.firstChild, 0]", f"[{ed}.firstChild.firstChild, 2]")
        p.eval("main", "const s = document.getElementById('size'); s.value = '22'; s.dispatchEvent(new Event('change')); return true;")
        self.assertEqual(self.editor_html(p), '<div><span style="font-size: 22px;">크게</span> 쓰기</div>')
        self.assertNotIn("<font", p.js("main", "memos[0].html"))
        self.select_text(p, f"[{ed}.firstChild.firstChild.firstChild, 0]", f"[{ed}.firstChild.firstChild.firstChild, 2]")
        self.click(p, "#btn-clear-format")
        self.assertEqual(self.editor_html(p), "<div>크게 쓰기</div>")

        # A family from the font select ends up as a face attribute.
        self.select_text(p, f"[{ed}.firstChild.firstChild, 0]", f"[{ed}.firstChild.firstChild, 2]")
        p.eval("main", "const f = document.getElementById('font'); f.value = 'Batang'; f.dispatchEvent(new Event('change')); return true;")
        self.assertIn('<font face="Batang">크게</font>', self.editor_html(p))
        groups = p.js("main", "Array.from(document.querySelectorAll('#font optgroup')).map((g) => g.label + ':' + g.children.length)")
        # The favourites come first; the installed families follow in a group of their own.
        self.assertEqual(groups[0], "자주 쓰는 글씨체:6")
        self.assertEqual([g.split(":")[0] for g in groups[1:]], ["그 밖의 글씨체"])
        self.assertGreater(int(groups[1].split(":")[1]), 0)
        self.assertEqual(p.js("main", "Array.from(document.getElementById('size').options).map((o) => o.value)"),
                         ["12", "14", "16", "18", "22", "28"])

    def test_font_select_draws_its_families_from_its_first_use_on(self):
        p = self.launch({"memos.json": memo_file({"id": "f", "title": "글씨체", "html": "<div>가나다</div>"})})
        self.open_memo(p, 0)
        families = """Array.from(document.getElementById('font').options)
            .map((o) => [o.value, o.style.fontFamily.replace(/"/g, '')])"""
        wait_until(lambda: len(p.js("main", families)) > 6, what="installed families in the font select")
        time.sleep(1)  # whatever the page lays out at rest
        # Until the select is used, no option asks for a face of its own, so
        # the web process holds none of the installed fonts.
        self.assertEqual({family for _, family in p.js("main", families)}, {""})
        faces_at_rest = p.web_process_font_files()

        self.click(p, "#font")
        self.display.xdotool("key", "Escape")
        wait_until(lambda: all(value == family for value, family in p.js("main", families)),
                   what="every option drawn in its family")
        self.assertIn(["Batang", "Batang"], p.js("main", families))
        wait_until(lambda: len(p.web_process_font_files() - faces_at_rest) > 0, what="the families' faces loaded")

    def test_web_links_and_paste(self):
        p = self.launch({"memos.json": memo_file({"id": "w", "title": "링크", "html": "<div>하나 둘 셋</div>"})})
        self.open_memo(p, 0)
        ed = "document.getElementById('editor')"

        # Nothing selected: a toast, no prompt.
        p.eval("main", f"placeCaretEnd({ed}.firstChild); return true;")
        self.click(p, "#btn-link")
        self.assertEqual(p.js("main", "document.getElementById('toast-text').textContent"),
                         "먼저 링크를 걸 글자를 드래그해서 선택하세요")
        self.assertFalse(p.js("main", "document.getElementById('modal').classList.contains('show')"))

        cases = [("example.com/시작", "https://example.com/시작"),
                 ("ftp://files.example.com/a", "ftp://files.example.com/a"),
                 ("javascript:alert(1)", "https://javascript:alert(1)")]
        for typed, href in cases:
            self.set_editor(p, "<div>하나 둘 셋</div>")
            self.select_text(p, f"[{ed}.firstChild.firstChild, 0]", f"[{ed}.firstChild.firstChild, 2]")
            self.click(p, "#btn-link")
            wait_until(lambda: p.js("main", "document.activeElement.id") == "modal-input", what="link prompt")
            self.assertEqual(p.js("main", "[document.getElementById('modal-msg').textContent, document.getElementById('modal-ok').hidden, document.getElementById('modal-input').type]"),
                             ["링크 주소를 입력하세요", False, "text"])
            self.type_keys(typed)
            self.display.xdotool("key", "Return")
            wait_until(lambda: not p.js("main", "modalOpen"), what="prompt closed")
            self.assertEqual(p.js("main", f"{ed}.querySelector('a').getAttribute('href')"), href)
            self.assertEqual(p.js("main", "document.getElementById('modal-input').type"), "password")

        # A click on a link opens it through open_url, never by navigating.
        self.set_editor(p, '<div><a href="https://example.com/page">열기</a> <a href="ftp://example.com/x">ftp</a></div>')
        self.click(p, "#editor a")
        self.click(p, "#editor a:nth-of-type(2)")
        self.assertEqual(p.js("main", "[window.__opened, location.protocol]"),
                         [["https://example.com/page", "ftp://example.com/x"], "pelbo:"])
        wait_until(lambda: self.system_opened() == ["https://example.com/page"], what="https handed to the system")
        time.sleep(0.5)
        self.assertEqual(self.system_opened(), ["https://example.com/page"], "ftp is refused")

        # Paste: a lone address becomes a link, anything else plain text.
        pasted = p.js("main", f"""(() => {{
            const out = [];
            for (const text of ['www.example.com', '  https://a.example.org/x?y=1&z=<b>  ', '여기 www.example.com 봐',
                                '<b>굵게</b>', 'www.example']) {{
              {ed}.innerHTML = '<div>x</div>';
              placeCaretEnd({ed}.firstChild);
              const data = new DataTransfer();
              data.setData('text/plain', text);
              data.setData('text/html', '<span style="color:red">' + text + '</span>');
              {ed}.dispatchEvent(new ClipboardEvent('paste', {{ clipboardData: data, bubbles: true, cancelable: true }}));
              out.push({{
                links: Array.from({ed}.querySelectorAll('a')).map((a) => [a.getAttribute('href'), a.textContent]),
                text: {ed}.textContent.replace(/\u00a0/g, ' '),
                markup: {ed}.querySelectorAll('b, span, font, [style]').length,
              }});
            }}
            return out;
        }})()""")
        self.assertEqual(pasted, [
            {"links": [["https://www.example.com", "www.example.com"]], "text": "xwww.example.com", "markup": 0},
            {"links": [["https://a.example.org/x?y=1&z=<b>", "https://a.example.org/x?y=1&z=<b>"]],
             "text": "xhttps://a.example.org/x?y=1&z=<b>", "markup": 0},
            {"links": [], "text": "x여기 www.example.com 봐", "markup": 0},
            {"links": [], "text": "x<b>굵게</b>", "markup": 0},
            {"links": [], "text": "xwww.example", "markup": 0},
        ])

    def test_hangul_file_link_reaches_open_url_unchanged(self):
        p = self.launch({"memos.json": memo_file({"id": "h", "title": "파일", "html": "<div>회의록 보기</div>"})})
        folder = os.path.join(p.home, "문서 모음")
        os.makedirs(folder)
        path = os.path.join(folder, "회의 메모.txt")
        with open(path, "w") as f:
            f.write("안건\n")
        self.open_memo(p, 0)
        ed = "document.getElementById('editor')"
        self.select_text(p, f"[{ed}.firstChild.firstChild, 0]", f"[{ed}.firstChild.firstChild, 3]")
        self.click(p, "#btn-file-link")
        dialog = wait_until(lambda: self.display.run("xdotool", "search", "--name", "파일에 링크 걸기", check=False).split(),
                            what="file dialog")[0]
        self.assertTrue(p.js("main", "modalOpen"))
        self.display.xdotool("windowactivate", "--sync", dialog)
        time.sleep(0.8)  # the dialog settles (its first folder loads) before typing
        self.display.xdotool("key", "ctrl+l")
        time.sleep(0.5)
        self.type_keys(path, delay=120)
        time.sleep(0.6)
        self.display.screenshot(os.path.join(SCREENSHOTS, "memos-file-dialog.png"))
        self.display.xdotool("key", "Return")
        wait_until(lambda: p.js("main", f"!!{ed}.querySelector('a')"), what="file link made")
        self.assertEqual(p.js("main", f"{ed}.querySelector('a').getAttribute('href')"), "pelbofile:" + path)
        self.assertIn('href="pelbofile:' + path + '"', p.js("main", "memos[0].html"))
        self.assertFalse(p.js("main", "modalOpen"))

        self.click(p, "#editor a")
        self.assertEqual(p.js("main", "window.__opened"), [path])
        # The handler gets the file itself (GIO hands a local file over as its path).
        wait_until(lambda: self.system_opened() == [path], what="file handed to the system")

    def test_enter_ignores_composition_and_keeps_hangul(self):
        p = self.launch({"memos.json": memo_file({"id": "k", "title": "", "html": '<ul class="todo"><li class="done">끝</li></ul>'})})
        self.open_memo(p, 0)
        self.click(p, "#title")
        self.type_keys("한글 제목")
        # An Enter that belongs to a composition neither moves nor breaks anything.
        composed = p.js("main", """(() => {
            const t = document.getElementById('title');
            t.focus();
            const e = new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true });
            t.dispatchEvent(e);
            return [document.activeElement.id, e.defaultPrevented];
        })()""")
        self.assertEqual(composed, ["title", False])
        self.display.xdotool("key", "Return")
        wait_until(lambda: p.js("main", "document.activeElement.id") == "editor", what="editor focused")
        self.assertEqual(p.js("main", "memos[0].title"), "한글 제목")

        done_enter = p.js("main", """(async () => {
            const ed = document.getElementById('editor');
            placeCaretEnd(ed.querySelector('li'));
            const e = new KeyboardEvent('keydown', { key: 'Enter', keyCode: 229, bubbles: true, cancelable: true });
            ed.dispatchEvent(e);
            ed.querySelector('ul').insertAdjacentHTML('beforeend', '<li class="done">copy</li>');
            placeCaretEnd(ed.querySelectorAll('li')[1]);
            await new Promise((r) => setTimeout(r, 50));
            return ed.innerHTML;
        })()""")
        self.assertEqual(done_enter, '<ul class="todo"><li class="done">끝</li><li class="done">copy</li></ul>')

    def test_colour_chooser_previews_live_and_stays_above(self):
        p = self.launch({"memos.json": memo_file({"id": "c", "title": "색", "html": "", "color": "#ffffff"})})
        self.open_memo(p, 0)
        main_xid = p.xid("main")

        def open_chooser():
            self.click(p, "#custom-color")
            return wait_until(lambda: self.display.run("xdotool", "search", "--name", "원하는 색 고르기",
                                                       check=False).split(), what="colour chooser")[0]

        def origin(wid):
            info = self.display.run("xwininfo", "-id", wid)
            return (int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1)),
                    int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1)))

        wid = open_chooser()
        state = self.display.run("xprop", "-id", wid, "_NET_WM_STATE", "WM_TRANSIENT_FOR")
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertEqual(int(re.search(r"WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)", state).group(1), 16),
                         main_xid)
        x, y = origin(wid)
        self.display.xdotool("mousemove", x + 40, y + 40)
        self.display.xdotool("click", 1)
        # The memo takes the colour while the chooser is still open.
        wait_until(lambda: p.js("main", "memos[0].color") != "#ffffff", what="live preview")
        picked = p.js("main", "memos[0].color")
        self.display.screenshot(os.path.join(SCREENSHOTS, "memos-colour-chooser.png"))
        self.display.xdotool("key", "Return")  # choose the selected swatch
        wait_until(lambda: p.js("main", f"favorites.includes({json.dumps(picked)})"), what="picked colour kept")
        self.assertEqual(p.js("main", "favorites.length"), 4)

        # Cancelled: the memo goes back to its colour and no favourite is added.
        wid = open_chooser()
        x, y = origin(wid)
        self.display.xdotool("mousemove", x + 80, y + 40)
        self.display.xdotool("click", 1)
        wait_until(lambda: p.js("main", "memos[0].color") != picked, what="second preview")
        self.display.xdotool("key", "Escape")
        wait_until(lambda: p.js("main", "memos[0].color") == picked, what="colour restored")
        time.sleep(0.5)
        self.assertEqual(p.js("main", "favorites.length"), 4)
        wait_until(lambda: p.read_json("memos.json")[0]["color"] == picked, what="colour saved")


if __name__ == "__main__":
    unittest.main()
