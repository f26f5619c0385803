"""Floating notes: a memo popped out of the rail into a window of its own,
edited there with real input, saved through the main page, moved with the
window manager and reopened where it was left."""
import json
import os
import signal
import time
import unittest

from harness import ARTIFACTS, ClipboardSource, DisplayTestCase, Program, wait_for_unfolded, wait_until
from test_input_method import KEYS
from test_pictures import png_bytes

MEMOS = [
    {"id": "a1", "title": "장보기", "html": "우유<br><b>빵</b>", "color": "#cbe0f7"},
    {"id": "b2", "title": "할 일", "html": "<ul class=\"todo\"><li>전화</li></ul>", "color": "#333333"},
]

# Every "postit:edited" and "postit:list" the main page hears.
RECORD_NOTE_EVENTS = """
  window.__edited = [];
  window.__lists = [];
  memoAPI.onPostitEdited((d) => window.__edited.push(d));
  memoAPI.onPostitList((ids) => window.__lists.push(ids));
  return true;
"""


def note(mid):
    return "postit-" + mid


class NoteActions:
    """Popping memos out and typing into their notes, with real input."""
    input_method = False

    def launch(self, memos=None, program=None):
        p = program or Program(self.display, input_method=self.input_method)
        if program is None:
            self.addCleanup(p.cleanup)
            p.write_data_file("memos.json", json.dumps(memos or MEMOS, ensure_ascii=False))
        p.start()
        p.eval("main", RECORD_NOTE_EVENTS)
        return p

    def pop_out(self, p, mid):
        """Opens the memo in the panel with a click on its tab, then pops it out."""
        p.click("main", f'#tabs .tab[data-id="{mid}"]')
        wait_until(lambda: p.js("main", "openId") == mid, what="memo open")
        wait_for_unfolded(p)
        p.click("main", "#btn-popout")
        return self.wait_for_note(p, mid)

    def wait_for_note(self, p, mid):
        p.wait_for_page(note(mid))
        wait_until(lambda: p.js(note(mid), "document.getElementById('title').value !== ''"
                                           " || document.getElementById('note-body').innerHTML !== ''"),
                   what="note filled")
        return wait_until(lambda: (g := p.geometry(note(mid)))["mapped"] and g, what="note shown")

    def saved_memo(self, p, mid):
        try:
            return next((m for m in p.read_json("memos.json") if m["id"] == mid), None)
        except (FileNotFoundError, json.JSONDecodeError):
            return None

    def type_in_note(self, p, mid, text, selector="#note-body"):
        p.click(note(mid), selector)
        self.display.xdotool("key", "ctrl+End")
        self.display.xdotool("type", "--delay", "40", text)


class FloatingNotes(NoteActions, DisplayTestCase):
    def test_a_popped_memo_shows_and_saves_what_is_typed_in_it(self):
        p = self.launch()
        g = self.pop_out(p, "a1")
        label = note("a1")
        self.assertEqual(p.js(label, "document.getElementById('title').value"), "장보기")
        self.assertEqual(p.js(label, "document.getElementById('note-body').innerHTML"), "우유<br><b>빵</b>")
        self.assertEqual(p.js(label, "getComputedStyle(document.body).backgroundColor"), "rgb(203, 224, 247)")
        self.assertFalse(p.js(label, "document.body.classList.contains('dark')"))
        self.assertEqual(p.js(label, "document.getElementById('opacity').value"), "100")
        self.assertEqual(p.js(label, "document.title"), "메모")
        self.assertEqual((g["w"], g["h"]), (260, 240))
        self.assertIn("_NET_WM_STATE_ABOVE", wait_until(lambda: (s := p.xprop(label, "_NET_WM_STATE")) and
                                                      "ABOVE" in s and s, what="note on top"))
        # The panel folded; the memo's tab shows as popped.
        wait_until(lambda: "popped" in p.js("main", "document.querySelector('#tabs .tab[data-id=\"a1\"]').className"),
                   what="tab marked popped")
        self.assertIsNone(p.js("main", "openId"))
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.display.screenshot(os.path.join(ARTIFACTS, "note-open.png"), (g["x"], g["y"], g["w"], g["h"]))

        self.type_in_note(p, "a1", " and jam")
        self.type_in_note(p, "a1", "!", selector="#title")
        wait_until(lambda: (m := self.saved_memo(p, "a1")) and " and jam" in m["html"] and
                   m["title"] == "장보기!", timeout=10, what="typing saved to memos.json")
        p.stop()

        p2 = self.launch(program=p)
        memo = p2.js("main", "memos.find((m) => m.id === 'a1')")
        self.assertEqual(memo["html"], "우유<br><b>빵 and jam</b>")
        self.assertEqual(memo["title"], "장보기!")
        self.assertEqual(p2.js("main", "document.querySelector('#tabs .tab[data-id=\"a1\"] .tab-label').textContent"),
                         "장보기!")

    def test_two_notes_cascade_and_a_moved_note_reopens_where_it_was(self):
        p = self.launch()
        first = self.pop_out(p, "a1")
        second = self.pop_out(p, "b2")
        self.assertEqual((second["x"] - first["x"], second["y"] - first["y"]), (26, 26))
        self.assertTrue(p.js(note("b2"), "document.body.classList.contains('dark')"), "#333333 is dark")

        # Drag the first note by its bar, with the real pointer.
        x, y = first["x"] + 60, first["y"] + 10
        self.display.xdotool("mousemove", x, y)
        self.display.xdotool("mousedown", 1)
        time.sleep(0.4)  # the page asks the shell, which hands the drag to the window manager
        for step in range(1, 11):
            self.display.xdotool("mousemove", x - 30 * step, y + 20 * step)
            time.sleep(0.03)
        time.sleep(0.2)
        self.display.xdotool("mouseup", 1)
        moved = wait_until(lambda: (g := p.geometry(note("a1")))["x"] == first["x"] - 300 and
                           g["y"] == first["y"] + 200 and g, what="note dragged to where the pointer let go")
        wait_until(lambda: (m := self.saved_memo(p, "a1")) and (m.get("postitX"), m.get("postitY")) ==
                   (moved["x"], moved["y"]), timeout=10, what="place saved")
        self.assertIn({"id": "a1", "x": moved["x"], "y": moved["y"]}, p.js("main", "window.__edited"))

        # Closed with its button, the note goes and the tab is a plain tab again.
        p.click(note("a1"), "#close")
        wait_until(lambda: note("a1") not in p.windows(), what="note closed")
        wait_until(lambda: p.js("main", "window.__lists.at(-1)") == ["b2"], what="list without the note")
        p.stop()

        p2 = self.launch(program=p)
        again = self.pop_out(p2, "a1")
        self.assertEqual((again["x"], again["y"]), (moved["x"], moved["y"]))

    def test_closing_right_after_typing_or_resizing_keeps_the_change(self):
        p = self.launch()
        self.pop_out(p, "a1")
        # The close button, at once after the last key.
        # Never smaller than 160 x 140.
        self.display.xdotool("windowsize", p.xid(note("a1")), 50, 50)
        small = wait_until(lambda: (g := p.geometry(note("a1")))["w"] != 260 and g, what="note resized")
        self.assertEqual((small["w"], small["h"]), (160, 140))
        self.type_in_note(p, "a1", "xyz")
        self.display.xdotool("windowsize", p.xid(note("a1")), 300, 280)
        time.sleep(0.1)
        p.click(note("a1"), "#close", settle=0)
        # Closed by the main page (as a deletion or a lock does), at once after the last key.
        self.pop_out(p, "b2")
        self.type_in_note(p, "b2", "qrs")
        p.invoke("main", "postit_close_id", {"id": "b2"})
        wait_until(lambda: not {note("a1"), note("b2")} & set(p.windows()), what="both notes closed")
        wait_until(lambda: (a := self.saved_memo(p, "a1")) and "xyz" in a["html"] and
                   (b := self.saved_memo(p, "b2")) and "qrs" in b["html"], timeout=10, what="last keys saved")
        a = self.saved_memo(p, "a1")
        self.assertEqual((a.get("postitW"), a.get("postitH")), (300, 280), "the pending size is sent too")

    def test_text_typed_into_a_note_is_saved_when_the_program_quits(self):
        p = self.launch()
        self.pop_out(p, "a1")
        self.pop_out(p, "b2")
        # Two notes open, the last keys in one of them typed just before the quit.
        self.display.xdotool("windowmove", p.xid(note("b2")), 1200, 100)
        wait_until(lambda: p.geometry(note("b2"))["x"] >= 1200, what="second note moved aside")
        self.type_in_note(p, "b2", "!", selector="#title")
        self.type_in_note(p, "a1", " bye")
        self.assertEqual(p.send_signal(signal.SIGTERM), 0)
        saved = {m["id"]: m for m in p.read_json("memos.json")}
        self.assertEqual(saved["a1"]["html"], "우유<br><b>빵 bye</b>")
        self.assertEqual(saved["b2"]["title"], "할 일!")

    def test_a_note_cannot_edit_another_memo(self):
        p = self.launch()
        self.pop_out(p, "a1")
        self.pop_out(p, "b2")
        time.sleep(0.3)
        before = len(p.js("main", "window.__edited"))
        self.assertEqual(p.invoke(note("a1"), "postit_edit", {"data": {"id": "b2", "title": "가로챔"}}), {"ok": None})
        self.assertEqual(p.invoke(note("a1"), "postit_edit", {"data": {"title": "no id"}}), {"ok": None})
        # Its own memo it may edit.
        self.assertEqual(p.invoke(note("a1"), "postit_edit", {"data": {"id": "a1", "title": "제 것"}}), {"ok": None})
        wait_until(lambda: p.js("main", "memos.find((m) => m.id === 'a1').title") == "제 것", what="own edit")
        edited = p.js("main", "window.__edited")[before:]
        self.assertEqual([e for e in edited if "title" in e], [{"id": "a1", "title": "제 것"}])
        self.assertEqual(p.js("main", "memos.find((m) => m.id === 'b2').title"), "할 일")
        data = p.invoke(note("b2"), "postit_get_data")["ok"]
        self.assertEqual(data["title"], "할 일")
        wait_until(lambda: (m := self.saved_memo(p, "a1")) and m["title"] == "제 것", what="own edit saved")
        self.assertEqual(self.saved_memo(p, "b2")["title"], "할 일")

    def test_a_place_off_every_monitor_opens_at_the_default_place(self):
        memos = [dict(MEMOS[0], postitX=5000, postitY=300), dict(MEMOS[1], postitX=-30, postitY=400)]
        p = self.launch(memos)
        off = self.pop_out(p, "a1")
        p.click(note("a1"), "#close")
        wait_until(lambda: note("a1") not in p.windows(), what="note closed")
        partly = self.pop_out(p, "b2")
        self.assertLess(off["x"] + off["w"], 1920)
        self.assertGreaterEqual(off["x"], 0)
        # A note partly on screen keeps its place (openbox then pulls a new
        # window's left edge onto the screen).
        self.assertEqual(partly["y"], 400)
        self.assertIn(partly["x"], range(-30, 1))

    def test_reopening_a_floating_memo_brings_its_note_forward(self):
        p = self.launch()
        g = self.pop_out(p, "a1")
        p.js(note("a1"), "window.__marker = 1")
        p.js("main", "memos.find((m) => m.id === 'a1').title = 'newer'")
        p.click("main", '#tabs .tab[data-id="a1"]')
        time.sleep(0.5)
        self.assertIsNone(p.js("main", "openId"), "the panel stays folded")
        self.assertEqual(p.js(note("a1"), "window.__marker"), 1)
        self.assertEqual(p.js(note("a1"), "document.getElementById('title').value"), "장보기")
        active = int(self.display.xdotool("getactivewindow").strip())
        self.assertEqual(active, p.xid(note("a1")))
        self.assertEqual(p.geometry(note("a1"))["x"], g["x"])

    def test_the_opacity_slider_dims_at_once_and_sends_one_change(self):
        memos = [dict(MEMOS[0], opacity=0.8), MEMOS[1]]
        p = self.launch(memos)
        self.pop_out(p, "a1")
        label = note("a1")
        self.assertEqual(p.js(label, "document.getElementById('opacity').value"), "80")
        self.assertEqual(p.js(label, "document.documentElement.style.opacity"), "0.8")
        before = len(p.js("main", "window.__edited"))
        # Drag the thumb from its place to beyond the slider's left end.
        left, top, width, height = p.js(label, """(() => { const r = document.getElementById('opacity')
            .getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()""")
        g = p.geometry(label)
        x, y = int(g["x"] + left + width * 0.66), int(g["y"] + top + height / 2)
        self.display.xdotool("mousemove", x, y)
        time.sleep(0.2)
        self.display.xdotool("mousedown", 1)
        for step in range(1, 9):
            self.display.xdotool("mousemove", x - 8 * step, y)
            time.sleep(0.02)
        self.assertEqual(p.js(label, "document.documentElement.style.opacity"), "0.4", "dims while dragging")
        self.display.xdotool("mouseup", 1)
        time.sleep(0.8)
        sent = [e for e in p.js("main", "window.__edited")[before:] if "opacity" in e]
        self.assertEqual(sent, [{"id": "a1", "opacity": 0.4}])
        wait_until(lambda: (m := self.saved_memo(p, "a1")) and m.get("opacity") == 0.4, what="opacity saved")

    def test_script_errors_show_in_a_red_box_one_entry_each(self):
        p = self.launch()
        self.pop_out(p, "a1")
        label = note("a1")
        p.eval(label, "setTimeout(() => { throw new Error('첫째'); }); setTimeout(() => { null.x; }); return true;")
        box = wait_until(lambda: (t := p.js(label, "(document.getElementById('errbox') || {}).textContent || ''"))
                         .count("[오류] ") == 2 and t, what="two error entries")
        self.assertIn("[오류] Error: 첫째\n(", box)
        self.assertEqual(p.js(label, "getComputedStyle(document.getElementById('errbox')).backgroundColor"),
                         "rgb(204, 0, 0)")

    def test_an_archived_memo_floats_and_its_edits_are_saved_in_the_archive(self):
        memos = [MEMOS[0], dict(MEMOS[1], archived=True)]
        p = self.launch(memos)
        fields = p.js("main", "postitFields(archived.find((m) => m.id === 'b2'))")
        p.invoke("main", "postit_open", {"memo": fields})
        self.wait_for_note(p, "b2")
        self.type_in_note(p, "b2", "abc", selector="#title")
        wait_until(lambda: (m := self.saved_memo(p, "b2")) and m["title"] == "할 일abc", what="archive edit saved")
        self.assertTrue(self.saved_memo(p, "b2")["archived"])

    def test_memo_html_is_cleaned_before_the_note_shows_it(self):
        p = self.launch()
        raw = {"id": "a1", "title": "t", "html": '<style>body{display:none}</style><b class="close">굵게</b>',
               "color": "#cbe0f7"}
        p.invoke("main", "postit_open", {"memo": raw})
        self.wait_for_note(p, "a1")
        self.assertEqual(p.js(note("a1"), "document.getElementById('note-body').innerHTML"), "<b>굵게</b>")
        self.assertEqual(p.js(note("a1"), "getComputedStyle(document.body).display"), "flex")

    def test_the_size_a_note_opens_with(self):
        p = self.launch()
        cases = [
            ({"html": "가" * 901}, {"width": 460, "height": 520}),
            ({"html": "가" * 900}, {"width": 380, "height": 420}),
            ({"html": "가" * 401}, {"width": 380, "height": 420}),
            ({"html": "가" * 121}, {"width": 320, "height": 320}),
            ({"html": "<b>" + "가" * 120 + "</b>"}, {"width": 260, "height": 240}),
            ({"html": "x", "postitW": 300, "postitH": 280}, {"width": 300, "height": 280}),
            ({"html": "x", "postitW": 0, "postitH": 280}, {"width": 260, "height": 240}),
            ({"html": "x", "postitX": 0, "postitY": 0}, {"width": 260, "height": 240, "x": 0, "y": 0}),
            ({"html": "x", "postitX": 10, "postitY": None}, {"width": 260, "height": 240}),
        ]
        for memo, want in cases:
            self.assertEqual(p.js("main", f"pickPostitSize({json.dumps(memo)})"), want, memo)



class NoteEditor(NoteActions, DisplayTestCase):
    """The note's body is the panel's editor: Korean through the real input
    method lands once, lists and pastes follow the panel's rules."""
    input_method = True

    def hangul(self, p, word):
        p.select_hangul()
        self.display.xdotool("type", "--delay", "60", KEYS[word])
        time.sleep(0.2)

    def click_at(self, p, label, selector, dx):
        left, top, w, h = p.js(label, f"""(() => {{ const r = document.querySelector({json.dumps(selector)})
            .getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }})()""")
        g = p.geometry(label)
        self.display.xdotool("mousemove", int(g["x"] + left + dx), int(g["y"] + top + h / 2))
        time.sleep(0.2)
        self.display.xdotool("click", 1)
        time.sleep(0.15)

    def assert_saved(self, p, mid, **fields):
        want = dict(fields)
        try:
            wait_until(lambda: (m := self.saved_memo(p, mid)) and all(m.get(k) == v for k, v in want.items()),
                       timeout=10, what="note text in memos.json")
        except AssertionError:
            m = self.saved_memo(p, mid) or {}
            self.assertEqual({k: m.get(k) for k in want}, want)

    def test_korean_typed_into_a_note_lands_once_in_its_field(self):
        p = self.launch([{"id": "k1", "title": "t", "html": "", "color": "#cbe0f7"}])
        self.pop_out(p, "k1")
        label = note("k1")
        p.click(label, "#title")
        self.display.xdotool("key", "End")
        self.hangul(p, "제목")
        # A click into the body mid-syllable: the syllable stays in the title.
        p.click(label, "#note-body")
        self.hangul(p, "안녕")
        self.display.xdotool("key", "Return")
        self.hangul(p, "하세요")
        # Closed mid-syllable, at once.
        p.click(label, "#close", settle=0)
        wait_until(lambda: label not in p.windows(), what="note closed")
        self.assert_saved(p, "k1", title="t제목", html="안녕<div>하세요</div>")

    def test_lists_links_and_pastes_follow_the_panel(self):
        p = self.launch([{"id": "c1", "title": "할 일", "html": '<ul class="todo"><li>전화</li></ul>'}])
        self.pop_out(p, "c1")
        label = note("c1")
        p.eval(label, """window.__opened = [];
            memoAPI.openUrl = (url) => { window.__opened.push(url); return Promise.resolve(null); };
            return true;""")
        body = "document.getElementById('note-body')"
        # The checkbox zone toggles "done"; further right the click only places the caret.
        self.click_at(p, label, "#note-body li", 30)
        self.assertEqual(p.js(label, f"{body}.innerHTML"), '<ul class="todo"><li>전화</li></ul>')
        self.click_at(p, label, "#note-body li", 10)
        wait_until(lambda: p.js(label, f"{body}.querySelector('li').className") == "done", what="item done")
        # Enter at the end of a done item starts an item that is not done.
        p.eval(label, f"placeCaretEnd({body}.querySelector('li')); return true;")
        self.display.xdotool("key", "Return")
        self.hangul(p, "우유")
        # A lone address pastes as a link; lines of text paste as lines.
        for data, _ in ((b"www.example.com", "link"), ("\n하나\n둘".encode(), "lines")):
            src = ClipboardSource(self.display, data)
            self.addCleanup(src.close)
            self.display.xdotool("key", "ctrl+v")
            time.sleep(0.3)
            src.close()
        want = ('<ul class="todo"><li class="done">전화</li><li>우유<a href="https://www.example.com">www.example.com'
                '</a></li><li>하나</li><li>둘</li></ul>')
        try:
            wait_until(lambda: p.js(label, f"{body}.innerHTML") == want, timeout=5, what="pasted")
        except AssertionError:
            self.assertEqual(p.js(label, f"{body}.innerHTML"), want)
        # A click on a link opens it, never by navigating.
        p.click(label, "#note-body a")
        self.assertEqual(p.js(label, "[window.__opened, location.protocol]"), [["https://www.example.com/"], "pelbo:"])
        self.assert_saved(p, "c1", html=want)

    def test_a_picture_in_a_note_is_resized_by_its_corner_and_moved(self):
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        picture = os.path.join(p.data_dir, "images", "pic.png")
        os.makedirs(os.path.dirname(picture), exist_ok=True)
        with open(picture, "wb") as f:
            f.write(png_bytes(120, 80))
        p.write_data_file("memos.json", json.dumps([{"id": "d1", "title": "사진", "color": "#fae5a0",
            "html": f'<div>첫 줄</div><img src="asset://localhost{picture}">'}], ensure_ascii=False))
        self.launch(program=p)
        self.pop_out(p, "d1")
        label = note("d1")
        wait_until(lambda: p.js(label, "(() => { const i = document.querySelector('#note-body img');"
                                       " return !!i && i.complete && i.naturalWidth === 120; })()"), what="picture shown")
        p.click(label, "#note-body img")
        wait_until(lambda: p.js(label, "getComputedStyle(document.querySelector('.img-handle.corner-se')).display")
                   == "block", what="handles shown")
        self.drag_in(p, label, ".img-handle.corner-se", 40, 0)
        wait_until(lambda: "width: 160px" in (self.saved_memo(p, "d1") or {}).get("html", ""), timeout=10,
                   what="resized width stored")
        self.drag_in(p, label, "#note-body img", 30, 40)
        wait_until(lambda: 'class="free"' in (self.saved_memo(p, "d1") or {}).get("html", ""), timeout=10,
                   what="moved picture stored")
        self.assertRegex(self.saved_memo(p, "d1")["html"], r'<img [^>]*style="[^"]*left: \d+px; top: \d+px;')

    def drag_in(self, p, label, selector, dx, dy, steps=6):
        """A real left-button drag from an element's centre in a window, by dx, dy."""
        x0, y0 = p.element_center(label, selector)
        self.display.xdotool("mousemove", x0, y0)
        time.sleep(0.25)
        self.display.xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            self.display.xdotool("mousemove", int(x0 + dx * i / steps), int(y0 + dy * i / steps))
            time.sleep(0.05)
        self.display.xdotool("mouseup", 1)


if __name__ == "__main__":
    unittest.main()
