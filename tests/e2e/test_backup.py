"""The settings window's memo-file buttons: a backup copy, the HTML export and
the restore, through the real GTK file and message dialogs."""
import base64
import json
import os
import tempfile
import time
import unittest

from harness import DisplayTestCase, Program, memo_file_text, memo_record, wait_until


class Backup(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.p = Program(cls.display)
        cls.out = tempfile.mkdtemp(prefix="pelbo-out-")
        os.makedirs(cls.p.data_file("images"))
        with open(cls.p.data_file("images/100.png"), "wb") as f:
            f.write(b"\x89PNG inside")
        cls.outside = os.path.join(cls.out, "outside.png")
        with open(cls.outside, "wb") as f:
            f.write(b"\x89PNG outside")
        picture = "asset://localhost/" + cls.p.data_file("images/100.png")
        cls.memos = memo_file_text([
            memo_record("a", "사진 메모", f'<p>in</p><img src="{picture}"><img src="file://{cls.outside}">'),
            memo_record("b", "두 번째", "<p>둘</p>"),
        ])
        cls.p.write_data_file("memos.json", cls.memos)
        cls.p.start()
        cls.p.tray_item().choose("설정")
        cls.p.wait_for_page("settings")

    @classmethod
    def tearDownClass(cls):
        cls.p.cleanup()
        super().tearDownClass()

    # --- dialogs, as a person answers them ---------------------------------------
    def visible_windows(self):
        return set(self.display.run("xdotool", "search", "--onlyvisible", "--name", ".*", check=False).split())

    def new_window(self, title=None):
        """A window shown since the button was pressed (with this title)."""
        for wid in sorted(self.visible_windows() - self.before, key=int):
            if title is None or self.display.run("xdotool", "getwindowname", wid, check=False).strip() == title:
                return wid
        return None

    def press(self, button_id):
        self.p.js("settings", f"document.getElementById('{button_id}').scrollIntoView({{block: 'center'}}) || true")
        time.sleep(0.1)
        self.before = self.visible_windows()
        self.p.click("settings", "#" + button_id)

    def answer_file_dialog(self, path, save):
        """Types the whole path: over the suggested name of a save dialog,
        into the location field of an open dialog."""
        wid = wait_until(lambda: self.new_window(), what="the file dialog")
        self.display.xdotool("windowactivate", "--sync", wid)
        time.sleep(0.3)
        self.display.xdotool("key", "ctrl+a" if save else "ctrl+l")
        self.display.xdotool("type", "--delay", "20", path)
        time.sleep(0.5)
        # The location field's completion may take the first Return.
        for _ in range(3):
            self.display.xdotool("key", "Return")
            try:
                wait_until(lambda: wid not in self.visible_windows(), timeout=4, what="the file dialog closed")
                return
            except AssertionError:
                pass
        self.fail("the file dialog stayed open")

    def press_ok(self, title="Pelbo"):
        wid = wait_until(lambda: self.new_window(title), what=f"the {title} message")
        self.display.xdotool("windowactivate", "--sync", wid)
        time.sleep(0.3)
        self.display.xdotool("key", "Return")
        wait_until(lambda: wid not in self.visible_windows(), what="the message closed")

    # --- cases --------------------------------------------------------------------
    def test_backup_is_a_byte_copy(self):
        target = os.path.join(self.out, "backup-copy.json")
        self.press("s-bksave")
        self.answer_file_dialog(target, save=True)
        self.press_ok()
        with open(target, encoding="utf-8") as f:
            self.assertEqual(f.read(), self.p.read_data_file("memos.json"))

    def test_export_inlines_only_the_pictures_folder(self):
        target = os.path.join(self.out, "memos.html")
        self.press("s-bkexport")
        self.answer_file_dialog(target, save=True)
        self.press_ok()
        with open(target, encoding="utf-8") as f:
            doc = f.read()
        self.assertIn("<h1>메모 2개 · ", doc)
        self.assertIn('src="data:image/png;base64,' + base64.b64encode(b"\x89PNG inside").decode() + '"', doc)
        self.assertIn(f'src="file://{self.outside}"', doc)
        self.assertNotIn(base64.b64encode(b"\x89PNG outside").decode(), doc)

    def test_restore_refuses_a_file_that_is_no_backup(self):
        target = os.path.join(self.out, "object.json")
        with open(target, "w") as f:
            f.write('{"memos": []}')
        before = self.p.read_data_file("memos.json")
        copies = sorted(os.listdir(self.p.data_file("backups")))
        self.press("s-bkrestore")
        self.answer_file_dialog(target, save=False)
        self.press_ok()
        self.assertEqual(self.p.read_data_file("memos.json"), before)
        self.assertEqual(sorted(os.listdir(self.p.data_file("backups"))), copies)
        self.assertIsNone(self.new_window("복구"))

    def test_restore_brings_the_backup_into_the_main_page(self):
        backup = os.path.join(self.out, "restore.json")
        with open(backup, "w", encoding="utf-8") as f:
            f.write(memo_file_text([memo_record("r", "복구된 메모", "<p>되살림</p>")]))
        old = self.p.read_data_file("memos.json")
        # The page is slow to reload, and sends its older array meanwhile:
        # that save must not land on the restored file.
        self.p.eval("main", """
            const load = memoAPI.load;
            memoAPI.load = () => new Promise((r) => setTimeout(r, 2000)).then(() => load());
            memoAPI.onReload(() => {
              window.staleSave = memoAPI.save([{id: 'stale', title: 'stale', html: ''}]);
            });
            return true;""")
        self.press("s-bkrestore")
        self.answer_file_dialog(backup, save=False)
        self.press_ok("복구")
        self.press_ok()
        wait_until(lambda: self.p.js("main", "memos.some(m => m.title === '복구된 메모')"), what="the restored memos")
        self.assertFalse(self.p.eval("main", "return await window.staleSave;"))
        self.assertNotIn("stale", self.p.read_data_file("memos.json"))
        self.assertIn("복구된 메모", self.p.read_data_file("memos.json"))
        copies = [n for n in os.listdir(self.p.data_file("backups")) if n.startswith("memos-복구전-")]
        self.assertIn(old, [open(self.p.data_file("backups/" + n), encoding="utf-8").read() for n in copies])


if __name__ == "__main__":
    unittest.main()
