"""The docked main window: where the layout puts it, the panel opening and
folding on the page, and the toast."""
import json
import os
import re
import subprocess
import time
import unittest

from harness import SCREENSHOTS, DisplayTestCase, OverADesktop, Program, wait_for_folded, wait_for_unfolded, wait_until

# Records, in the page, what the rail and panel send and receive. memoAPI is
# a plain object, so its methods can be wrapped; the shell global is frozen.
RECORD = """
if (!window.__rec) {
  window.__rec = { events: [], calls: [] };
  for (const name of ['ui:panelCross', 'ui:panelSpan', 'ui:panelTop']) {
    window.__PELBO__.listen(name, (e) => window.__rec.events.push([name, e.payload]));
  }
  for (const m of ['setView', 'setPanelOffset', 'setRailExtent', 'setToastOpen', 'setIgnoreMouse']) {
    const original = memoAPI[m];
    memoAPI[m] = (...args) => { window.__rec.calls.push([m, ...args]); return original(...args); };
  }
}
return true;
"""


def work_area(display):
    """The first work area of the root window (x, y, w, h), physical."""
    out = display.run("xprop", "-root", "_NET_WORKAREA")
    numbers = [int(n) for n in re.findall(r"-?\d+", out.split("=", 1)[1])]
    return numbers[:4]


def expected_window(area, scale, rail_extent, content_span=300.0, offset=0.0, tab_scale=1.0, panel_width=320.0,
                    side="right"):
    """The docked window (x, w, h) in physical pixels, worked out independently."""
    def rnd(v):  # halves away from zero
        return int(v + 0.5) if v >= 0 else -int(-v + 0.5)
    wx, wy, ww, wh = (v / scale for v in area)
    max_span = rnd(0.98 * (wh if side in ("left", "right") else ww))
    span = min(max(content_span, 300), max_span)
    off = min(max(offset, 0), max(max_span - span, 0))
    cross = rnd(34 * tab_scale) + max(panel_width, 720)
    length = min(max(span + off, rail_extent), max_span)
    x = wx + ww - cross if side == "right" else wx
    return rnd(scale * x), rnd(scale * cross), rnd(scale * length)


class DockedWindow(DisplayTestCase):
    def setUp(self):
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.cleanup()

    def start(self, env=None):
        self.program = Program(self.display, env=env).start()
        self.program.eval("main", RECORD)
        return self.program

    def rail_extent_reported(self, p):
        """Reports the rail length again and answers what the page sent."""
        return p.eval("main", """
            window.__rec.calls = window.__rec.calls.filter((c) => c[0] !== 'setRailExtent');
            reportSpan();
            return window.__rec.calls.find((c) => c[0] === 'setRailExtent')[1];""")

    def assert_docked_right(self, p, scale):
        area = work_area(self.display)
        rail = self.rail_extent_reported(p)
        x, w, h = expected_window(area, scale, rail)
        g = wait_until(lambda: (g := p.geometry("main")) and (g["x"], g["w"], g["h"]) == (x, w, h) and g,
                       timeout=5, what=f"main at x={x} size {w}x{h} (last: {p.geometry('main')})")
        self.assertTrue(g["mapped"])
        self.assertGreaterEqual(g["y"], area[1])
        self.assertLessEqual(g["y"] + g["h"], area[1] + area[3])
        # The page lays itself out in logical pixels inside that window.
        inner = p.js("main", "[window.innerWidth, window.innerHeight, window.devicePixelRatio]")
        self.assertEqual(inner, [w / scale, h / scale, scale])

    def test_default_start_docks_on_the_right_edge(self):
        p = self.start()
        self.assert_docked_right(p, 1)
        self.assertEqual(p.js("main", "document.body.className"), "")  # the base layout is the right side

    def test_default_start_at_scale_two(self):
        p = self.start(env={"GDK_SCALE": "2"})
        self.assert_docked_right(p, 2)

    def test_opening_and_folding_the_panel(self):
        p = self.start()
        p.eval("main", """
            const id = (typeof memos !== 'undefined' && memos.length && memos[0].id) || 'e2e';
            window.__rec.events = [];
            window.__rec.calls = [];
            openPanel(id);
            return id;""")
        state = """({
            body: document.body.className,
            panel: document.getElementById('panel').className,
            clip: document.getElementById('panel').style.clipPath,
            w: getComputedStyle(document.documentElement).getPropertyValue('--panel-w').trim(),
            h: getComputedStyle(document.documentElement).getPropertyValue('--panel-h').trim(),
            top: getComputedStyle(document.documentElement).getPropertyValue('--panel-top').trim(),
            events: window.__rec.events,
            calls: window.__rec.calls,
        })"""
        # The first frame after the window grew may take about a second
        # without a GPU; the unfold ends with the clip fully open.
        opened = wait_until(lambda: (s := p.js("main", state)) and "panel-animating" not in s["body"]
                            and "is-open" in s["panel"] and "100%" not in s["clip"] and s,
                            timeout=8, what="panel open")
        self.assertIn("panel-open", opened["body"].split())
        self.assertNotIn("100%", opened["clip"])
        self.assertEqual((opened["w"], opened["h"]), ("320", "460"))
        # The view switch re-docks: the layout pass announces cross, span and
        # offset in that order.
        self.assertEqual(opened["events"][:3], [["ui:panelCross", 320], ["ui:panelSpan", 460], ["ui:panelTop", 0]])
        views = [c for c in opened["calls"] if c[0] == "setView"]
        self.assertEqual(len(views), 1)
        self.assertTrue(views[0][1].startswith("memo:"))
        # The anchored offset went to the native side when it changed.
        offsets = [c[1] for c in opened["calls"] if c[0] == "setPanelOffset"]
        self.assertEqual(opened["top"], str(offsets[-1] if offsets else 0))
        wait_until(lambda: "set_panel_open open=true" in "\n".join(p.log_lines()), what="open reported")
        self.assertEqual(p.geometry("main")["h"], max(460, self.rail_extent_reported(p)))

        p.js("main", "closePanel()")
        folded = wait_until(lambda: (s := p.js("main", state)) and "panel-animating" not in s["body"]
                            and "100%" in s["clip"] and s, timeout=8, what="fold finished")
        self.assertNotIn("panel-open", folded["body"].split())
        self.assertNotIn("is-open", folded["panel"])
        self.assertRegex(folded["clip"], r"inset\(.*100%")
        wait_until(lambda: [l.split("] ", 1)[1] for l in p.log_lines() if "set_panel_open open=" in l][-1]
                   == "set_panel_open open=false", what="fold reported")

    def test_a_toast_hides_after_six_seconds_and_a_second_replaces_the_first(self):
        p = self.start()
        toast = """({
            shown: document.getElementById('toast').classList.contains('show'),
            text: document.getElementById('toast-text').textContent,
            button: !document.getElementById('toast-undo').hidden,
            opens: window.__rec.calls.filter((c) => c[0] === 'setToastOpen').map((c) => c[1]),
        })"""
        p.js("main", "showUndo('첫 번째 알림', null)")
        first = time.monotonic()
        s = p.js("main", toast)
        self.assertEqual((s["shown"], s["text"], s["button"], s["opens"]), (True, "첫 번째 알림", False, [True]))

        time.sleep(3)
        p.js("main", "showUndo('두 번째 알림', null)")
        second = time.monotonic()
        time.sleep(max(0, first + 6.8 - time.monotonic()))
        s = p.js("main", toast)
        self.assertEqual((s["shown"], s["text"], s["opens"]), (True, "두 번째 알림", [True, True]))

        wait_until(lambda: not p.js("main", toast)["shown"], timeout=8, interval=0.1, what="toast hidden")
        hidden_after = time.monotonic() - second
        self.assertGreater(hidden_after, 5.5)
        self.assertLess(hidden_after, 7.5)
        self.assertEqual(p.js("main", toast)["opens"], [True, True, False])

    def test_a_toast_forces_the_panel_open_state_until_it_hides(self):
        p = self.start()
        p.js("main", "(forceOpenForToast(), showUndo('알림', null))")
        self.assertIn("panel-open", p.js("main", "document.body.className").split())
        wait_until(lambda: "set_panel_open open=true" in "\n".join(p.log_lines()), what="open reported")
        self.assertEqual(p.js("main", "window.__rec.calls.filter((c) => c[0] === 'setIgnoreMouse')"),
                         [["setIgnoreMouse", False]])
        p.js("main", "hideToast()")
        self.assertNotIn("panel-open", p.js("main", "document.body.className").split())

        # A memo opened while the toast shows keeps the panel open after it.
        p.eval("main", """
            forceOpenForToast(); showUndo('알림', null);
            openPanel((typeof memos !== 'undefined' && memos.length && memos[0].id) || 'e2e');
            hideToast();
            return true;""")
        self.assertIn("panel-open", p.js("main", "document.body.className").split())


# The main page's boxes on one side, measured in page pixels: the rail, the
# open panel, its cross grip, the shown toast, the drop zones while a tab is
# dragged, and the first tab's rounded corners and bookmark dot.
MEASURE_SIDE = """
const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const $ = (id) => document.getElementById(id);
memos[0].bookmarked = true; renderTabs();
const tab = document.querySelector('#tabs .tab');
const corners = ['top-left', 'top-right', 'bottom-right', 'bottom-left']
  .map((c) => getComputedStyle(tab).getPropertyValue(`border-${c}-radius`) !== '0px');
const dot = getComputedStyle(tab, '::after');
const out = { W: innerWidth, H: innerHeight, rail: box($('rail')), panel: box($('panel')), grip: box($('panel-resize')),
              toast: box($('toast')), corners,
              dot: { top: dot.top, right: dot.right, bottom: dot.bottom, left: dot.left } };
document.body.classList.add('dragging');
await new Promise((r) => setTimeout(r, 500));
out.trash = box($('trash')); out.archive = box($('archive'));
document.body.classList.remove('dragging');
return out;
"""


class SideLayouts(DisplayTestCase):
    """Each side lays the rail, panel, toast and drop zones out along its own
    screen edge (left mirrors right; top and bottom lay the rail flat)."""

    def measure(self, side):
        program = Program(self.display)
        self.addCleanup(program.cleanup)
        program.write_data_file("settings.json", json.dumps({"side": side}))
        p = program.start()
        wait_until(lambda: p.js("main", "document.body.className.split(' ')[0]") == f"side-{side}" or side == "right",
                   what="side applied")
        p.eval("main", "document.body.classList.add('no-anim'); openPanel(memos[0].id); "
                       "showUndo('알림', null, undefined, { persist: true }); return true;")
        wait_until(lambda: p.js("main", "document.getElementById('panel').classList.contains('is-open')"),
                   what="panel open")
        time.sleep(0.3)
        return p.eval("main", MEASURE_SIDE)

    def test_each_side_lays_out_along_its_edge(self):
        rail, cross = 34, 320 + 34
        # left, top, right, bottom of each box as a function of the window (W, H)
        # and the panel box (P); None where the side leaves it free.
        cases = {
            "right": dict(rail=lambda W, H, P: [W - rail, 0, W, H],
                          panel=lambda W, H, P: [W - cross, None, W, None],
                          grip=lambda W, H, P: [P[0], P[1], P[0] + 6, P[3]],
                          toast=lambda W, H, P: [None, P[1] + 44, W - 10 - rail, None],
                          trash=lambda W, H, P: [W - 22, H - 8 - 32, W, H - 8],
                          archive=lambda W, H, P: [W - 22, None, W, H - 11 - 32],
                          corners=[True, False, False, True], dot=("top", "left")),
            "left": dict(rail=lambda W, H, P: [0, 0, rail, H],
                         panel=lambda W, H, P: [0, None, cross, None],
                         grip=lambda W, H, P: [P[2] - 6, P[1], P[2], P[3]],
                         toast=lambda W, H, P: [10 + rail, P[1] + 44, None, None],
                         trash=lambda W, H, P: [0, H - 8 - 32, 22, H - 8],
                         archive=lambda W, H, P: [0, None, 22, H - 11 - 32],
                         corners=[False, True, True, False], dot=("top", "right")),
            "top": dict(rail=lambda W, H, P: [0, 0, W, rail],
                        panel=lambda W, H, P: [None, 0, None, cross],
                        grip=lambda W, H, P: [P[0], P[3] - 6, P[2], P[3]],
                        toast=lambda W, H, P: [None, P[1] + 10 + rail, P[2] - 14, None],
                        trash=lambda W, H, P: [W - 8 - 32, 0, W - 8, 22],
                        archive=lambda W, H, P: [W - 46 - 32, 0, W - 46, 22],
                        corners=[False, False, True, True], dot=("top", "left")),
            "bottom": dict(rail=lambda W, H, P: [0, H - rail, W, H],
                           panel=lambda W, H, P: [None, H - cross, None, H],
                           grip=lambda W, H, P: [P[0], P[1], P[2], P[1] + 6],
                           toast=lambda W, H, P: [None, None, P[2] - 14, P[3] - 44],
                           trash=lambda W, H, P: [W - 8 - 32, H - 22, W - 8, H],
                           archive=lambda W, H, P: [W - 46 - 32, H - 22, W - 46, H],
                           corners=[True, True, False, False], dot=("bottom", "left")),
        }
        for side, want in cases.items():
            with self.subTest(side):
                got = self.measure(side)
                W, H, P = got["W"], got["H"], got["panel"]
                for name in ("rail", "panel", "grip", "toast", "trash", "archive"):
                    expected = want[name](W, H, P)
                    for edge, (g, e) in zip(("left", "top", "right", "bottom"), zip(got[name], expected)):
                        if e is not None:
                            self.assertAlmostEqual(g, e, delta=0.5, msg=f"{side}: {name} {edge} ({got[name]})")
                self.assertEqual(got["corners"], want["corners"], f"{side}: rounded corners of a tab")
                # The dot sits 4 px in from the two edges of its corner.
                self.assertEqual([got["dot"][edge] for edge in want["dot"]], ["4px", "4px"],
                                 f"{side}: bookmark dot near {want['dot']} ({got['dot']})")


class Screenshots(OverADesktop):
    """The docked rail with the panel open, drawn over a desktop."""

    def shoot(self, side, name):
        program = Program(self.display)
        try:
            if side != "right":
                program.write_data_file("settings.json", json.dumps({"side": side}))
            p = program.start()
            if side != "right":
                wait_until(lambda: p.js("main", f"document.body.classList.contains('side-{side}')"),
                           what="side applied")
            p.eval("main", """
                const id = (typeof memos !== 'undefined' && memos.length && memos[0].id) || 'e2e';
                openPanel(id);
                return true;""")
            wait_until(lambda: p.js("main", "document.getElementById('panel').classList.contains('is-open')"
                                            " && !document.body.classList.contains('panel-animating')"),
                       what="panel open")
            g = p.geometry("main")
            if side == "left":
                self.assertEqual(g["x"], 0)
            else:
                self.assertEqual(g["x"] + g["w"], 1920)
            time.sleep(0.5)
            path = self.display.screenshot(os.path.join(SCREENSHOTS, name))
            self.assertTrue(os.path.getsize(path) > 0)
        finally:
            program.cleanup()

    def test_right(self):
        self.shoot("right", "panel-right.png")

    def test_left(self):
        self.shoot("left", "panel-left.png")

    def test_folded_panel_leaves_nothing_behind(self):
        """Where the panel was, the desktop shows again once it has folded
        (a transparent view must repaint what turned transparent)."""
        program = Program(self.display)
        try:
            p = program.start()
            opened = lambda: p.js("main", "document.getElementById('panel').classList.contains('is-open')")
            settled = lambda: not p.js("main", "document.body.classList.contains('panel-animating')")
            p.eval("main", "openPanel(memos[0].id); return true;")
            wait_until(lambda: opened() and settled(), what="panel open")
            wait_for_unfolded(p)
            time.sleep(0.5)
            g = p.geometry("main")
            # The window without its rail strip: only the panel draws there.
            area = (g["x"], g["y"], g["w"] - 60, g["h"])
            with_panel = self.region(area, "fold-open.png")
            p.eval("main", "closePanel(); return true;")
            wait_until(lambda: not opened(), what="panel closed")
            wait_for_folded(p)
            time.sleep(0.5)
            folded = self.region(area, "fold-folded.png")
            p.stop()
            time.sleep(0.5)
            desktop = self.region(area, "fold-desktop.png")
            self.assertGreater(self.differing(with_panel, desktop), area[2] * area[3] // 4, "the panel showed")
            self.assertEqual(self.differing(folded, desktop), 0, "the folded panel left pixels behind")
        finally:
            program.cleanup()



class WithoutACompositor(OverADesktop):
    """Without a compositing manager nothing blends the transparent part of
    "main" with the desktop, so it would show black: the window is shaped to
    the rail and the open panel, and keeps no shape while a compositor runs."""

    compositor = False

    def shape(self, p):
        """The bounding shape's extents (x, y, w, h) from the window's top-left,
        or None for a window without one."""
        out = self.display.run("xwininfo", "-shape", "-id", str(p.xid("main")))
        found = re.search(r"Window shape extents:\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", out)
        if not found:
            return None
        w, h, x, y = (int(v) for v in found.groups())
        return x, y, w, h

    def test_the_desktop_shows_beside_the_rail(self):
        program = Program(self.display)
        self.addCleanup(program.cleanup)
        p = program.start()
        g = p.geometry("main")
        rail_only = lambda: (s := self.shape(p)) and s[:3] == (g["w"] - 34, 0, 34) and s
        rail = wait_until(rail_only, timeout=5, what="shaped to the rail")
        self.assertGreater(rail[3], 100, "as long as the rail's tabs")
        beside = (g["x"], g["y"], g["w"] - 34, g["h"])
        shaped = self.region(beside, "shape-rail.png")

        p.eval("main", "openPanel(memos[0].id); return true;")
        wait_until(lambda: p.js("main", "document.getElementById('panel').classList.contains('is-open')"
                                        " && !document.body.classList.contains('panel-animating')"),
                   what="panel open")
        time.sleep(0.5)
        opened = self.region(beside, "shape-panel.png")
        p.eval("main", "closePanel(); return true;")
        wait_until(rail_only, timeout=5, what="shaped to the rail again")

        # A compositor takes over the transparency, and the shape goes.
        compositor = subprocess.Popen(["xcompmgr"], env=self.display.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: self.shape(p) is None, timeout=5, what="no shape")
            time.sleep(0.5)
            composited = self.region(beside, "shape-composited.png")
            # The compositor paints the desktop its own way: compare with a
            # part of the screen far from the window.
            away = self.region((0, beside[1], beside[2], beside[3]), "shape-composited-away.png")
        finally:
            compositor.terminate()
            compositor.wait(5)
        wait_until(rail_only, timeout=5, what="shaped again without the compositor")

        p.stop()
        time.sleep(0.5)
        desktop = self.region(beside, "shape-desktop.png")
        self.assertEqual(self.differing(shaped, desktop), 0, "the desktop shows beside the rail")
        self.assertEqual(self.differing(composited, away), 0, "the compositor shows the desktop")
        self.assertGreater(self.differing(opened, desktop), beside[2] * 300 // 4, "the open panel shows")


if __name__ == "__main__":
    unittest.main()
