import json
import os
import unittest

from harness import DisplayTestCase, Program, wait_until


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


if __name__ == "__main__":
    unittest.main()
