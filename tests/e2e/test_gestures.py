"""Pointer gestures on the docked window, with real pointer drags: the panel's
width and length grips, the tab drag along the rail with its trash and
archive zones, and a tab peeled off the rail into a floating note."""
import json
import re
import time
import unittest

from harness import (DisplayTestCase, OverADesktop, PageActions, Program, WindowBehind, memo_file_text, memo_record,
                     wait_until)

SCREEN_W, SCREEN_H = 1920, 1080

# Every memo the trash and archive hooks are handed, and whether the parts
# that own those hooks are in the program.
RECORD_ZONE_HOOKS = """
window.__deleted = [];
window.__archived = [];
window.__zoneOwners = typeof deleteMemo === 'function' && typeof archiveMemo === 'function';
const del = hooks.deleteMemo, arc = hooks.archiveMemo;
hooks.deleteMemo = (id) => { window.__deleted.push(id); return del(id); };
hooks.archiveMemo = (id) => { window.__archived.push(id); return arc(id); };
return window.__zoneOwners;
"""


def work_area(display):
    out = display.run("xprop", "-root", "_NET_WORKAREA")
    return [int(n) for n in re.findall(r"-?\d+", out.split("=", 1)[1])][:4]


class PanelResize(PageActions, DisplayTestCase):
    """Right-docked; the class runs at GDK_SCALE 1, the subclass at 2."""
    SCALE = 1

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.program = Program(cls.display, env={"GDK_SCALE": str(cls.SCALE)})
        cls.program.write_data_file("memos.json", memo_file_text([memo_record("a", "크기", "본문")]))
        # At the top of the screen, so the length grip has room to go down.
        cls.program.write_data_file("settings.json", json.dumps({"x": SCREEN_W - 100.0, "y": 0.0}))
        cls.program.start()

    @classmethod
    def tearDownClass(cls):
        cls.program.cleanup()
        super().tearDownClass()

    def setUp(self):
        p = self.program
        if p.js("main", "openId") != "a":
            self.open_memo(p, 0)
        # The grips take presses only once the unfold has finished.
        self.wait_for_unfolded(p)

    def settings(self):
        return self.program.read_json("settings.json")

    def css_width(self):
        return self.program.js("main", "Number(getComputedStyle(document.documentElement).getPropertyValue('--panel-w'))")

    def test_cross_grip_widens_by_the_pointer_over_the_scale_and_stops_at_720(self):
        p, s = self.program, self.SCALE
        start = self.settings().get("panelWidth", 320.0)
        x, y = self.screen_point(p, "#panel-resize")
        self.drag_pointer((x, y), [(x - 100, y)], p=p)
        want = start + 100 / s
        wait_until(lambda: self.settings().get("panelWidth") == want, what=f"panelWidth {want} stored")
        self.assertEqual(self.settings()["viewWidths"]["memo:a"], want)
        wait_until(lambda: self.css_width() == round(want), what="panel drawn wider")

        x, y = self.screen_point(p, "#panel-resize")
        self.drag_pointer((x, y), [(x - 900, y)], p=p)
        wait_until(lambda: self.settings().get("panelWidth") == 720.0, what="clamped at 720")
        self.assertEqual(self.settings()["viewWidths"]["memo:a"], 720.0)
        self.assertEqual(self.css_width(), 720)

    def test_span_grip_lengthens_the_window_within_the_work_area(self):
        p = self.program
        before = p.geometry("main")
        x, y = self.screen_point(p, "#panel-resize-span")
        self.drag_pointer((x, y), [(x, SCREEN_H - 2)], steps=15, p=p)
        wait_until(lambda: self.settings().get("viewSpans", {}).get("memo:a", 0) > 460, what="span stored")
        area = work_area(self.display)
        after = wait_until(lambda: (g := p.geometry("main"))["h"] > before["h"] and g, what="window longer")
        self.assertLessEqual(after["h"], 0.98 * area[3])
        self.assertGreater(after["h"], 0.9 * area[3])
        span = self.settings()["viewSpans"]["memo:a"]
        self.assertEqual(self.settings()["contentSpan"], span)

    def test_a_release_the_page_never_sees_ends_the_resize(self):
        p, s = self.program, self.SCALE
        # The page misses the next release, as it does when the pointer lets
        # go outside every window.
        p.eval("main", """window.addEventListener('mouseup', (e) => e.stopImmediatePropagation(),
                                                  { capture: true, once: true }); return true;""")
        width = self.settings().get("panelWidth", 320.0)
        x, y = self.screen_point(p, "#panel-resize")
        self.drag_pointer((x, y), [(x + 20, y), (x + 20, SCREEN_H - 5)], release=False, p=p)
        self.display.xdotool("mouseup", 1)
        wait_until(lambda: any("cross resize: left button up without a release from the page" in l
                               for l in p.log_lines()), what="the native side ended the resize")
        ended = max(300.0, width - 20 / s)
        # Within a step of the pointer: the start command reads the pointer when it arrives.
        wait_until(lambda: abs(self.settings().get("panelWidth") - ended) <= 1,
                   what=f"width {ended} stored at the release (now {self.settings().get('panelWidth')})")
        ended = self.settings()["panelWidth"]
        # Back over the panel: the width no longer follows the pointer, and
        # the page let go of its gesture.
        for step in range(1, 6):
            self.display.xdotool("mousemove", x + 30 * step, y)
            time.sleep(0.05)
        wait_until(lambda: p.js("main", "resizingPanel") is False, what="the page let go")
        time.sleep(0.2)
        self.assertEqual(self.settings()["panelWidth"], ended)
        self.assertEqual(self.css_width(), round(ended))

    def test_reset_returns_the_defaults_and_empties_the_maps(self):
        p = self.program
        x, y = self.screen_point(p, "#panel-resize")
        self.drag_pointer((x, y), [(x - 60, y)], p=p)
        wait_until(lambda: self.settings().get("viewWidths", {}).get("memo:a") not in (None, 320.0),
                   what="a width stored")
        # The settings window's reset button, opened from the tray.
        p.tray_item().choose("설정")
        p.wait_for_page("settings")
        p.js("settings", "document.getElementById('s-size-reset').scrollIntoView({block: 'center'}) || true")
        time.sleep(0.2)
        p.click("settings", "#s-size-reset")
        wait_until(lambda: (self.settings()["panelWidth"], self.settings()["contentSpan"]) == (320.0, 300.0),
                   what="defaults stored")
        self.assertEqual(self.settings()["viewWidths"], {})
        self.assertEqual(self.settings()["viewSpans"], {})
        self.assertTrue(any(l.endswith("] panel_size_reset") for l in p.log_lines()))
        p.eval("settings", "window.__PELBO__.currentWindow.close(); return true;")
        wait_until(lambda: "settings" not in p.windows(), what="settings closed")


class PanelResizeAtScaleTwo(PanelResize):
    SCALE = 2


class SpanGripOverADesktop(PageActions, OverADesktop):
    """The length grip over a desktop: while it is dragged the window is as
    long as the work area lets it get (it is resized once, not at every
    move), the panel shows whole and nothing beyond it (the desktop there,
    with or without a compositor), and after the release the window has its
    own length again, so a click below the panel reaches the window behind."""
    compositor = False

    def colours(self, area, name):
        """The distinct colours of a part of the screen."""
        out = self.display.run("convert", self.region(area, name), "-unique-colors", "txt:-")
        return set(re.findall(r"#[0-9A-Fa-f]{6}", out))

    def panel_edges(self, p, g):
        top, bottom = p.js("main", "(() => { const r = document.getElementById('panel').getBoundingClientRect();"
                                   " return [r.top, r.bottom]; })()")
        return g["y"] + int(top), g["y"] + int(bottom)

    def test_the_panel_shows_whole_and_nothing_beyond_it_and_clicks_below_go_through_after(self):
        shot = f"span-{'composited' if self.compositor else 'shaped'}-"
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        p.write_data_file("memos.json", memo_file_text([memo_record("a", "길이", "본문")]))
        p.write_data_file("settings.json", json.dumps({"x": SCREEN_W - 100.0, "y": 0.0}))
        p.start()
        self.open_memo(p, 0)  # waits for the unfold
        time.sleep(0.5)
        g = p.geometry("main")
        top, start_end = self.panel_edges(p, g)
        # The panel's upper part, which a longer panel draws the same.
        upper = (g["x"] + g["w"] - 300, top, 300, 200)
        before = self.region(upper, shot + "upper-before.png")
        desktop = self.colours((0, SCREEN_H - 20, 20, 20), shot + "desktop.png")
        self.assertEqual(len(desktop), 1)

        x, y = self.screen_point(p, "#panel-resize-span")
        self.drag_pointer((x, y), [(x, y + 240), (x, y + 160)], steps=8, release=False, p=p)
        wait_until(lambda: abs(self.panel_edges(p, g)[1] - (start_end + 160)) <= 2, what="the panel follows the grip")
        time.sleep(0.5)
        end = self.panel_edges(p, g)[1]
        area = work_area(self.display)
        held_length = p.geometry("main")["h"]
        held = self.region(upper, shot + "upper-held.png")
        beyond = self.colours((g["x"] + 60, end + 12, g["w"] - 60, 240), shot + "beyond-held.png")
        self.display.xdotool("mouseup", 1)
        self.assertEqual(held_length, min(int(0.98 * area[3]), area[1] + area[3] - g["y"]))
        self.assertEqual(self.differing(before, held), 0, "the panel's upper part changed")
        self.assertEqual(beyond, desktop, "something showed beyond the panel")

        span = wait_until(lambda: p.read_json("settings.json").get("viewSpans", {}).get("memo:a"), what="span stored")
        self.assertEqual(p.read_json("settings.json")["contentSpan"], span)
        self.assertAlmostEqual(span, end - top, delta=2)
        # The window's own length, the span's, as the layout gives it.
        wait_until(lambda: p.geometry("main")["h"] == round(span), what=f"window {round(span)} long")
        self.assertEqual(p.geometry("main")["y"], g["y"])

        behind = WindowBehind(self.display, g["x"] + 60, end + 20, g["w"] - 100, 120, name="span-behind")
        self.addCleanup(behind.close)
        p.eval("main", "window.__presses = 0; document.addEventListener('mousedown', () => window.__presses++, true);"
                       " return true;")
        self.display.xdotool("mousemove", g["x"] + g["w"] // 2, end + 60)
        time.sleep(0.5)  # the hover poll lets the click through
        self.display.xdotool("click", 1)
        wait_until(lambda: behind.presses() == 1, timeout=5, what="the click below the panel went through")
        self.assertEqual(p.js("main", "window.__presses"), 0)


class SpanGripOverACompositedDesktop(SpanGripOverADesktop):
    compositor = True


class TabDrag(PageActions, DisplayTestCase):
    MEMOS = [memo_record(mid, title) for mid, title in
             (("a", "첫째"), ("b", "둘째"), ("c", "셋째"), ("d", "넷째"), ("e", "다섯째"))]

    def setUp(self):
        self.program = Program(self.display)
        self.addCleanup(self.program.cleanup)
        self.program.write_data_file("memos.json", memo_file_text(self.MEMOS))
        self.program.start()

    def tab(self, mid):
        return f'#tabs .tab[data-id="{mid}"]'

    def saved_ids(self):
        return [m["id"] for m in self.program.read_json("memos.json") if not m.get("archived")]

    def test_dragged_two_places_down_the_tab_reorders_the_memo_file(self):
        p = self.program
        x, y = self.screen_point(p, self.tab("a"))
        _, cy = self.screen_point(p, self.tab("c"))
        self.drag_pointer((x, y), [(x, cy + 6)], steps=20, p=p)
        wait_until(lambda: self.saved_ids()[:5] == ["b", "c", "a", "d", "e"], what="new order saved")
        self.assertEqual(p.js("main", "hooks.tabDragActive()"), False)
        self.assertFalse(p.js("main", "document.body.classList.contains('dragging')"))

    def test_a_drop_on_the_zones_hands_the_memo_to_the_trash_and_the_archive(self):
        p = self.program
        owners = p.eval("main", RECORD_ZONE_HOOKS)
        for zone, mid, seen in (("#trash", "b", "__deleted"), ("#archive", "c", "__archived")):
            x, y = self.screen_point(p, self.tab(mid))
            # Start the drag, then find the zone where it shows while dragging.
            self.drag_pointer((x, y), [(x, y + 14)], release=False, p=p)
            wait_until(lambda: p.js("main", "document.body.classList.contains('dragging')"), what="zones shown")
            time.sleep(0.3)  # the zones slide in
            zx, zy = self.screen_point(p, zone)
            for step in range(1, 21):
                self.display.xdotool("mousemove", int(x + (zx - x) * step / 20), int(y + 14 + (zy - y - 14) * step / 20))
                time.sleep(0.03)
            wait_until(lambda: p.js("main", f"document.querySelector('{zone}').classList.contains('hot')"),
                       what=f"{zone} hot")
            self.display.xdotool("mouseup", 1)
            wait_until(lambda: p.js("main", f"window.{seen}") == [mid], what=f"{zone} took {mid}")
        if owners:
            wait_until(lambda: any(e.get("memo", {}).get("id") == "b" for e in p.read_json("trash.json")),
                       what="b in the trash file")
            wait_until(lambda: any(m["id"] == "c" and m.get("archived") for m in p.read_json("memos.json")),
                       what="c archived")

    def peel_out(self, mid, to=None):
        """Presses the tab, starts the drag along the rail, then pulls it
        sideways off the rail to `to` (300 px straight out) with the button
        still down."""
        p = self.program
        x, y = self.screen_point(p, self.tab(mid))
        to = to or (x - 300, y + 10)
        self.drag_pointer((x, y), [(x, y + 10), to], steps=15, release=False, p=p)
        return wait_until(lambda: (g := p.geometry("peel"))["mapped"] and g, what="peel card shown")

    def test_a_peeled_tab_follows_as_a_card_and_drops_into_a_floating_note_there(self):
        p = self.program
        card = self.peel_out("c", (1200, 400))
        # Card 260 x 240 (a short memo), the pointer at its top-right tag.
        wait_until(lambda: (g := p.geometry("peel")) and (g["x"], g["y"]) == (1200 - 240, 400 - 19),
                   what="card under the pointer")
        self.assertEqual((card["w"], card["h"]), (260, 240))
        self.assertEqual(p.js("peel", "document.getElementById('tag').textContent"), "셋째")
        self.assertTrue(p.js("peel", "document.getElementById('frame').classList.contains('side-right')"))
        self.assertTrue(p.js("main", "drag !== null && drag.peeled === true"))

        self.display.xdotool("mousemove", 1100, 450)
        wait_until(lambda: (g := p.geometry("peel")) and (g["x"], g["y"]) == (1100 - 240, 450 - 19),
                   what="card followed")
        self.display.xdotool("mouseup", 1)
        p.wait_for_page("postit-c")
        note = wait_until(lambda: (g := p.geometry("postit-c"))["mapped"] and g, what="note shown")
        self.assertEqual((note["x"], note["y"]), (1100 - 240, 450 - 19))
        wait_until(lambda: not p.geometry("peel")["mapped"], what="card hidden")
        self.assertEqual(p.js("main", "drag"), None)

    def test_back_over_the_rail_cancels_and_the_tab_drag_goes_on(self):
        p = self.program
        x, y = self.screen_point(p, self.tab("a"))
        _, dy = self.screen_point(p, self.tab("d"))
        self.peel_out("a")
        time.sleep(0.2)  # well away from the rail for a few polls
        main = p.geometry("main")
        rail_x = main["x"] + main["w"] - 15
        for step in range(1, 16):
            self.display.xdotool("mousemove", int(x - 300 + (rail_x - x + 300) * step / 15), y + 10)
            time.sleep(0.03)
        wait_until(lambda: not p.geometry("peel")["mapped"], what="card hidden")
        wait_until(lambda: p.js("main", "drag !== null && drag.peeled === false"), what="the drag goes on")
        # Along the rail to below "d", then let go in the page: the order changes.
        for step in range(1, 16):
            self.display.xdotool("mousemove", rail_x, int(y + 10 + (dy + 6 - y - 10) * step / 15))
            time.sleep(0.03)
        time.sleep(0.15)
        self.display.xdotool("mouseup", 1)
        wait_until(lambda: self.saved_ids()[:5] == ["b", "c", "d", "a", "e"], what="reordered after the cancel")
        self.assertNotIn("postit-a", p.windows())


if __name__ == "__main__":
    unittest.main()
