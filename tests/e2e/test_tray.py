"""The tray icon as a desktop's tray sees it (a StatusNotifierItem with a
dbusmenu menu on the session bus), the primary click and the global hotkey
that show and hide the docked window, and quitting from the tray."""
import json
import os
import subprocess
import time
import unittest

from harness import DisplayTestCase, PageActions, Program, wait_until

MEMO = {"id": "m1", "title": "원래", "html": "본문"}
MENU = ["설정", "기능 설명서", "-", "업데이트 확인", "업데이트 내역", "-", "종료"]


class TrayHost:
    """A stand-in StatusNotifierWatcher on the program's bus."""

    def __init__(self, program):
        env = dict(program.display.env, DBUS_SESSION_BUS_ADDRESS=program.bus[0])
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "sni_host.py")],
                                     env=env, stdout=subprocess.PIPE, text=True)
        self.lines = []
        assert self.proc.stdout.readline().strip() == "owned"

    def registered(self, timeout=15):
        """The first item that registered with this host."""
        os.set_blocking(self.proc.stdout.fileno(), False)
        def read():
            line = self.proc.stdout.readline()
            if line:
                self.lines.append(line.strip())
            return self.lines[0] if self.lines else None
        return wait_until(read, timeout=timeout, what="an item registering")

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.proc.stdout.close()


class TrayAndHotkey(DisplayTestCase, PageActions):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.p = Program(cls.display)
        cls.p.write_data_file("memos.json", json.dumps([MEMO], ensure_ascii=False))
        cls.p.start()
        cls.item = cls.p.tray_item()

    @classmethod
    def tearDownClass(cls):
        cls.p.cleanup()
        super().tearDownClass()

    def main_shown(self):
        return self.p.windows()["main"]["visible"]

    def close_window(self, label):
        self.p.eval(label, "window.__PELBO__.currentWindow.close(); return true;")
        wait_until(lambda: label not in self.p.windows(), what=f"{label} closed")

    def test_the_item_registers_with_a_tray_host_that_appears_later(self):
        host = TrayHost(self.p)
        self.addCleanup(host.close)
        self.assertEqual(host.registered(), self.item.name)
        self.assertEqual(self.item.prop("Id"), "tk-tray")
        self.assertEqual(self.item.prop("ToolTip")[2], "Pelbo")
        self.assertFalse(self.item.prop("ItemIsMenu"), "a primary click is no menu")
        # The picture is the window icon, 32 x 32 ARGB.
        w, h, pixels = self.item.prop("IconPixmap")[0]
        self.assertEqual((w, h, len(pixels)), (32, 32, 32 * 32 * 4))

    def test_the_menu_reads_top_to_bottom_and_stays_after_a_rebuild(self):
        self.assertEqual([label for _, label in self.item.menu()], MENU)
        # A theme change rebuilds the menu (twice, back to the start theme).
        self.item.choose("설정")
        self.p.wait_for_page("settings")
        for _ in range(2):
            self.p.invoke("settings", "settings_toggle_theme")
        time.sleep(0.3)
        self.assertEqual([label for _, label in self.item.menu()], MENU)
        self.close_window("settings")

    def test_menu_items_open_their_windows(self):
        for label, window, title in (("설정", "settings", "설정"), ("기능 설명서", "manual", "기능 설명서"),
                                     ("업데이트 내역", "patchnotes", "업데이트 내역")):
            with self.subTest(label):
                self.item.choose(label)
                self.p.wait_for_page(window)
                self.assertEqual(self.p.js(window, "document.title"), title)
                if window == "patchnotes":
                    # The running version, from the settings snapshot, is marked.
                    wait_until(lambda: self.p.js(window, "(document.querySelector('.ver[data-v=\"1.1.1\"] h2 .now') || {}).textContent")
                               == "사용 중", what="running version marked")
                wait_until(lambda: self.p.geometry(window)["mapped"], what=f"{window} shown")
                self.close_window(window)

    def test_the_update_check_reaches_the_main_page(self):
        self.p.eval("main", """window.__checks = 0;
            memoAPI.checkUpdate = () => { window.__checks += 1; return Promise.resolve(null); };
            return true;""")
        self.item.choose("업데이트 확인")
        wait_until(lambda: self.p.js("main", "window.__checks") == 1, what="update check")

    def test_the_primary_click_and_the_hotkey_show_and_hide_the_window(self):
        for how, toggle in (("primary click", self.item.activate),
                            ("hotkey", lambda: self.display.xdotool("key", "alt+space"))):
            with self.subTest(how):
                self.assertTrue(self.main_shown())
                toggle()
                wait_until(lambda: not self.main_shown(), what="main hidden")
                toggle()
                wait_until(self.main_shown, what="main shown again")
                wait_until(lambda: self.p.geometry("main")["mapped"], what="main mapped")
                # Shown on top, and the keyboard focus stays where it was.
                self.assertIn("_NET_WM_STATE_ABOVE", self.p.xprop("main", "_NET_WM_STATE"))
                # Pressing and releasing toggles once: it stays shown.
                time.sleep(0.5)
                self.assertTrue(self.main_shown())


class QuitFromTheTray(DisplayTestCase, PageActions):
    def test_quit_saves_what_was_just_typed_then_ends(self):
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        p.write_data_file("memos.json", json.dumps([MEMO], ensure_ascii=False))
        p.start()
        item = p.tray_item()
        self.open_memo(p, 0)
        self.click(p, "#editor")
        self.display.xdotool("key", "End")
        self.type_keys(" typed", delay=20)
        sent = time.monotonic()
        item.choose("종료")
        self.assertEqual(p.proc.wait(10), 0)
        self.assertLess(time.monotonic() - sent, 1.4, "the page's save ends it before the timer")
        self.assertEqual(p.read_json("memos.json")[0]["html"], "본문 typed")


if __name__ == "__main__":
    unittest.main()
