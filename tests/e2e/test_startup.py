import json
import os
import time
import unittest

from harness import Display, DisplayTestCase, Program, wait_until


class StartUp(DisplayTestCase):
    def setUp(self):
        self.program = Program(self.display)

    def tearDown(self):
        self.program.cleanup()

    def test_first_start_writes_settings_and_log(self):
        p = self.program.start()
        settings = p.read_json("settings.json")
        self.assertEqual(settings["lastSeenVersion"], "1.1.1")
        self.assertEqual(settings["side"], "right")
        self.assertIn("viewWidths", settings)
        lines = p.log_lines()
        self.assertRegex(lines[0], r"^\[\d+\] === app start ===$")
        start = [l for l in lines if "=== 시작 v1.1.1 · " in l]
        self.assertEqual(len(start), 1)
        size = os.path.getsize(os.environ.get("PELBO_BIN"))
        self.assertRegex(start[0], rf"=== 시작 v1\.1\.1 · pelbo {size}바이트 mtime=\d+$")
        self.assertFalse(any("업데이트 내역" in l for l in lines))
        self.assertEqual(os.stat(p.data_dir).st_mode & 0o777, 0o700)

    def test_main_window_is_on_top_and_skips_the_taskbar(self):
        p = self.program.start()
        wait_until(lambda: p.geometry("main")["mapped"], what="main mapped")
        state = wait_until(lambda: (s := p.xprop("main", "_NET_WM_STATE")) and "ABOVE" in s and s,
                           what="keep-above state")
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        self.assertIn("Icon (32 x 32)", p.xprop("main", "_NET_WM_ICON"))
        self.assertIn('"Pelbo"', p.xprop("main", "_NET_WM_NAME"))

    def test_the_helper_windows_wait_for_their_first_use(self):
        p = self.program.start()
        p.tray_item()  # the tray comes after the main page's first paint
        time.sleep(0.5)
        # The dock preview, the peel card and (with auto-hide off) the hint
        # strip are built when a gesture first needs them.
        self.assertEqual(sorted(p.windows()), ["main"])

    def test_main_window_comes_back_on_top_unless_paused(self):
        p = self.program.start()
        wait_until(lambda: p.geometry("main")["mapped"], what="main mapped")
        above = lambda: "_NET_WM_STATE_ABOVE" in p.xprop("main", "_NET_WM_STATE")
        wait_until(above, what="keep-above state")

        # Taken out of the top layer by another client: back on top.
        p.display.change_wm_state(p.xid("main"), add=False)
        wait_until(above, timeout=3, what="back on top")

        # Paused for a native popup: it stays an ordinary window, even after
        # another client's removal, until the page resumes.
        self.assertEqual(p.invoke("main", "top_pause"), {"ok": None})
        wait_until(lambda: not above(), timeout=3, what="top layer left")
        seen = "always-on-top thread sees top_paused=true"
        wait_until(lambda: any(seen in l for l in p.log_lines()), timeout=2, what="the keeper's note")
        p.display.change_wm_state(p.xid("main"), add=False)
        time.sleep(1.0)
        self.assertFalse(above())
        self.assertEqual(p.invoke("main", "top_resume"), {"ok": None})
        wait_until(above, timeout=3, what="on top again")
        keeper = [l.split("] ", 1)[1] for l in p.log_lines() if "always-on-top thread" in l]
        self.assertEqual(keeper, [seen, "always-on-top thread sees top_paused=false"])

    def test_older_version_logs_the_update(self):
        self.program.write_data_file("settings.json", json.dumps({"lastSeenVersion": "1.0.9", "side": "left"}))
        p = self.program.start()
        self.assertIn("업데이트 내역: 1.0.9 -> 1.1.1", "\n".join(p.log_lines()))
        settings = p.read_json("settings.json")
        self.assertEqual(settings["lastSeenVersion"], "1.1.1")
        self.assertEqual(settings["side"], "left")
        lines = p.log_lines()
        self.assertIn("=== app start ===", lines[0])
        self.assertIn("업데이트 내역", lines[1])

    def test_missing_version_key_counts_as_empty(self):
        self.program.write_data_file("settings.json", "{}")
        p = self.program.start()
        self.assertIn("업데이트 내역:  -> 1.1.1", "\n".join(p.log_lines()))

    def test_damaged_settings_are_replaced_by_a_complete_record(self):
        self.program.write_data_file("settings.json", '{"side": "left", "tabScale": ')
        self.program.write_data_file("debug.log", "[1] from the last run\n")
        p = self.program.start()
        settings = p.read_json("settings.json")
        self.assertEqual(settings["side"], "right")
        self.assertEqual(sorted(settings), sorted([
            "anim", "autoHide", "calHeight", "calWidth", "contentSpan", "editorFont", "editorSize", "hotkey",
            "lastSeenVersion", "opacity", "panelWidth", "side", "tabFont", "tabOpacity", "tabScale",
            "themeLight", "viewSpans", "viewWidths"]))
        self.assertNotIn("from the last run", p.read_data_file("debug.log"))


# What the page shows of the appearance values it read at start.
PAGE_LOOK = """({
    side: document.body.className,
    rail: RAIL_WIDTH,
    editorSize: getComputedStyle(document.documentElement).getPropertyValue('--editor-size').trim(),
    opacity: globalOpacity,
    tabOpacity: getComputedStyle(document.getElementById('rail')).opacity,
})"""


class AbsurdSettings(DisplayTestCase):
    """Stored values that would leave nothing usable on screen start as their
    defaults, docked and on screen, and the start writes the defaults back;
    values a person could have chosen stay."""

    def test_absurd_values_start_docked_and_on_screen(self):
        # (stored, the key, what the file holds after the start, window width)
        cases = [
            ({"tabScale": 1e300}, "tabScale", 1.0, 754),
            ({"tabScale": 0}, "tabScale", 1.0, 754),
            ({"tabScale": -2}, "tabScale", 1.0, 754),
            ({"tabScale": 7}, "tabScale", 7.0, 958),
            ({"panelWidth": 1e308}, "panelWidth", 320.0, 754),
            ({"panelWidth": -5}, "panelWidth", 320.0, 754),
            ({"contentSpan": 1e308}, "contentSpan", 300.0, 754),
            ({"editorSize": -30}, "editorSize", 14.0, 754),
            ({"editorSize": 1e300}, "editorSize", 14.0, 754),
            ({"opacity": 0}, "opacity", 1.0, 754),
            ({"tabOpacity": 0.05}, "tabOpacity", 1.0, 754),
            ({"side": "Right"}, "side", "right", 754),
            ({"side": "middle"}, "side", "right", 754),
            ({"calWidth": 0, "calHeight": 1e9}, "calHeight", 540.0, 754),
        ]
        for stored, key, written, width in cases:
            with self.subTest(stored=stored):
                program = Program(self.display)
                try:
                    program.write_data_file("settings.json", json.dumps(stored))
                    p = program.start()
                    g = wait_until(lambda: (g := p.geometry("main")) and g["w"] == width and g,
                                   timeout=5, what=f"docked {width} wide (last {p.geometry('main')})")
                    self.assertTrue(g["mapped"])
                    self.assertEqual(g["x"] + g["w"], 1920, "docked at the right edge")
                    self.assertGreaterEqual(g["y"], 0)
                    self.assertLessEqual(g["y"] + g["h"], 1080)
                    self.assertGreaterEqual(g["h"], 300)
                    self.assertEqual(p.read_json("settings.json")[key], written)
                    look = p.js("main", PAGE_LOOK)
                    classes = look["side"].split()
                    self.assertFalse([c for c in classes if c.startswith("side-") or c == "horizontal"],
                                     "the page lays out the right side")
                    self.assertEqual(look["rail"], round(34 * (written if key == "tabScale" else 1)))
                    self.assertEqual(look["editorSize"], "14px")
                    self.assertEqual(look["opacity"], 1)
                    self.assertEqual(look["tabOpacity"], "1")
                finally:
                    program.cleanup()


class StoredPosition(unittest.TestCase):
    """With openbox and a compositor the window manager may apply the move
    to the saved place after the start-up has re-docked the window."""

    @classmethod
    def setUpClass(cls):
        cls.display = Display(window_manager=True, compositor=True)

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def test_the_saved_place_comes_back_at_every_start(self):
        program = Program(self.display)
        self.addCleanup(program.cleanup)
        places = []
        for _ in range(10):
            program.write_data_file("settings.json", json.dumps({"x": 1166.0, "y": 600.0}))
            p = program.start()
            g = p.geometry("main")
            places.append((g["x"], g["y"], p.read_json("settings.json")["y"]))
            p.stop()
        self.assertEqual(places, [(1166, 600, 600.0)] * 10)


if __name__ == "__main__":
    unittest.main()
