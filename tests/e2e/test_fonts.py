"""Fonts: the editor and tab fonts chosen from the settings window change the
main page live, the installed families are listed, and the clean-up of font
overrides counts, backs up, rewrites memos.json and reloads the main page;
a backups folder that cannot be written changes nothing."""
import json
import os
import subprocess
import unittest

from harness import DisplayTestCase, Program, memo_record, wait_until

OVERRIDES = [
    memo_record("a", "하나", '<div><font face="Noto Sans CJK KR">가</font> <font color="#c0392b" face=Gulim>나</font></div>'),
    memo_record("b", "둘", "<div>그냥 글</div>"),
    memo_record("c", "셋", '<div><FONT FACE="Batang">다</FONT></div>'),
]


def open_settings(p):
    p.tray_item().choose("설정")
    p.wait_for_page("settings")


class Fonts(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.p = Program(cls.display)
        cls.p.write_data_file("memos.json", json.dumps(OVERRIDES, ensure_ascii=False))
        cls.p.start()
        wait_until(lambda: cls.p.js("main", "memosLoaded === true"), what="memos loaded")
        open_settings(cls.p)

    @classmethod
    def tearDownClass(cls):
        cls.p.cleanup()
        super().tearDownClass()

    def main_var(self, name):
        return self.p.js("main", f"document.documentElement.style.getPropertyValue('{name}')")

    def test_editor_and_tab_fonts_change_live(self):
        p = self.p
        self.assertEqual(p.invoke("settings", "settings_set_editor_font", {"name": "Noto Sans CJK KR"}), {"ok": None})
        wait_until(lambda: self.main_var("--editor-font") == '"Noto Sans CJK KR"', what="editor font applied")
        # The tabs follow the memo font until a tab font is set.
        self.assertEqual(self.main_var("--tab-font"), '"Noto Sans CJK KR"')
        self.assertIn("Noto Sans CJK KR", p.js("main", "getComputedStyle(document.getElementById('editor')).fontFamily"))
        p.invoke("settings", "settings_set_tab_font", {"name": "DejaVu Sans"})
        wait_until(lambda: self.main_var("--tab-font") == '"DejaVu Sans"', what="tab font applied")
        p.invoke("settings", "settings_set_editor_font", {"name": "   "})
        wait_until(lambda: self.main_var("--editor-font") == "", what="editor font removed")
        s = p.read_json("settings.json")
        self.assertIsNone(s.get("editorFont"))
        self.assertEqual(s["tabFont"], "DejaVu Sans")
        p.invoke("settings", "settings_set_tab_font", {"name": ""})

    def test_installed_families_are_listed(self):
        fonts = self.p.invoke("main", "list_fonts")["ok"]
        self.assertIn("Noto Sans CJK KR", fonts)
        self.assertEqual(fonts, sorted(set(fonts)))
        fc = subprocess.run(["fc-list", "--format", "%{family[0]}\n"], capture_output=True, text=True).stdout.split("\n")
        self.assertTrue({f for f in fc if f} <= set(fonts))
        # The editor's font select offers them in its groups.
        groups = self.p.js("main", "[...document.querySelectorAll('#font optgroup')].map((g) => g.label)")
        self.assertIn("그 밖의 글씨체", groups)

    def test_clean_up_counts_backs_up_rewrites_and_reloads(self):
        p = self.p
        backups = os.path.join(p.data_dir, "backups")
        # A backups folder that cannot be written: nothing changes.
        os.makedirs(backups, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", backups],
                                 capture_output=True).returncode == 0
        self.assertTrue(mounted or os.geteuid() != 0, "a read-only folder is needed")
        if not mounted:
            os.chmod(backups, 0o500)
        before = p.read_data_file("memos.json")
        try:
            self.assertEqual(p.invoke("settings", "font_override_clear")["ok"], {"ok": False, "reason": "backup"})
            self.assertEqual(p.read_data_file("memos.json"), before)
        finally:
            if mounted:
                subprocess.run(["umount", backups], check=True)
            else:
                os.chmod(backups, 0o700)

        self.assertEqual(p.invoke("settings", "font_override_count")["ok"], {"memos": 2, "spots": 3})
        p.eval("main", "window.__reloaded = false; memoAPI.onReload(() => { window.__reloaded = true; }); return true;")
        self.assertEqual(p.invoke("settings", "font_override_clear")["ok"], {"ok": True, "memos": 2, "spots": 3})
        saved = json.loads(p.read_data_file("memos.json"))
        self.assertEqual([m["html"] for m in saved], [
            '<div><font>가</font> <font color="#c0392b">나</font></div>', "<div>그냥 글</div>", "<div><FONT>다</FONT></div>"])
        # Beside the daily copy that the start-up keeps, one copy from before the clean-up.
        copies = [name for name in os.listdir(backups) if name.startswith("memos-글씨체통일전-")]
        self.assertEqual(len(copies), 1)
        self.assertRegex(copies[0], r"^memos-글씨체통일전-\d+\.json$")
        with open(os.path.join(backups, copies[0]), encoding="utf-8") as f:
            self.assertEqual(f.read(), before)
        wait_until(lambda: p.js("main", "window.__reloaded"), what="main page reloaded")
        wait_until(lambda: p.js("main", "memos.every((m) => !/face=/i.test(m.html))"), what="memos reloaded")
        wait_until(lambda: "메모 2개 · 3곳을 기본 글씨체로 바꿨어요" in p.js("main", "document.getElementById('toast').textContent"),
                   what="toast")
        self.assertEqual(p.invoke("settings", "font_override_count")["ok"], {"memos": 0, "spots": 0})


if __name__ == "__main__":
    unittest.main()
