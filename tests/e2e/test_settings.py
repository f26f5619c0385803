"""The settings window: every control changes its setting (settings.json and
the main page), changes made elsewhere move the controls, the hotkey
recorder, a hotkey that cannot be had, and start at login."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import BIN, DisplayTestCase, Program, wait_until


def process_ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split()[2] == "Z"
    except FileNotFoundError:
        return True


def click(p, selector):
    """A real click at an element of the settings page, scrolled into view first."""
    p.js("settings", f"document.querySelector({json.dumps(selector)}).scrollIntoView({{block: 'center'}}) || true")
    time.sleep(0.1)
    p.click("settings", selector)


def open_settings(p):
    p.tray_item().choose("설정")
    p.wait_for_page("settings")
    wait_until(lambda: p.js("settings", "document.getElementById('s-version').textContent") != "Version : ",
               what="snapshot shown")


class SettingsWindow(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.p = Program(cls.display)
        # openbox keeps Alt+Space for its window menu.
        cls.p.write_data_file("settings.json", json.dumps({"x": 1700.0, "y": 200.0, "hotkey": "ctrl+alt+j"}))
        cls.p.start()
        open_settings(cls.p)

    @classmethod
    def tearDownClass(cls):
        cls.p.cleanup()
        super().tearDownClass()

    def setting(self, key):
        return self.p.read_json("settings.json").get(key)

    def main(self, expression):
        return self.p.js("main", expression)

    def text(self, element_id):
        return self.p.js("settings", f"document.getElementById('{element_id}').textContent")

    def click(self, selector):
        click(self.p, selector)

    def wait_setting(self, key, value):
        wait_until(lambda: self.setting(key) == value, timeout=5, what=f"{key} = {value}")

    def test_the_window_and_its_linux_wording(self):
        g = self.p.geometry("settings")
        self.assertEqual((g["w"], g["h"]), (380, 560))
        self.assertEqual(self.p.js("settings", "document.title"), "설정")
        self.assertEqual(self.text("s-version"), "Version : 1.1.1")
        self.assertEqual(self.p.js("settings", "document.querySelector('#s-autostart').parentElement.textContent.trim()"),
                         "로그인할 때 자동 실행")
        self.assertEqual(self.p.js("settings", "document.getElementById('s-editor-font').options[0].text"),
                         "기본 (Noto Sans CJK KR)")
        self.assertEqual(self.text("s-hotkey"), "Ctrl+Alt+J")

    def test_switches_change_their_settings_and_the_main_page(self):
        cases = [("#s-theme", "themeLight", True, "document.body.classList.contains('theme-light')"),
                 ("#s-anim", "anim", False, "!document.body.classList.contains('no-anim')"),
                 ("#s-autohide", "autoHide", True, None)]
        for selector, key, turned, on_main in cases:
            with self.subTest(key):
                self.click(selector)
                self.wait_setting(key, turned)
                if on_main:
                    wait_until(lambda: self.main(on_main) == (key == "themeLight"), what=f"main follows {key}")
                self.click(selector)
                self.wait_setting(key, not turned)
                if on_main:
                    wait_until(lambda: self.main(on_main) == (key != "themeLight"), what=f"main back for {key}")
                wait_until(lambda: self.p.js("settings", f"document.querySelector('{selector}').checked") == (not turned)
                           if key != "anim" else True, what="switch shows the stored value")

    def test_the_font_lists_draw_their_families_from_their_first_use_on(self):
        def drawn(select_id):
            return self.p.js("settings", f"""Array.from(document.getElementById('{select_id}').options).slice(1)
                .map((o) => o.style.fontFamily.replace(/"/g, '') === o.value)""")
        wait_until(lambda: len(drawn("s-editor-font")) > 0, what="installed families in the lists")
        self.assertEqual((set(drawn("s-editor-font")), set(drawn("s-tab-font"))), ({False}, {False}))
        self.click("#s-editor-font")
        self.p.display.xdotool("key", "Escape")
        wait_until(lambda: set(drawn("s-editor-font")) == {True}, what="the editor list drawn in its families")
        self.assertEqual(set(drawn("s-tab-font")), {False})
        self.click("#s-tab-font")
        self.p.display.xdotool("key", "Escape")
        wait_until(lambda: set(drawn("s-tab-font")) == {True}, what="the tab list drawn in its families")
        # The first entry is no family of its own.
        self.assertEqual(self.p.js("settings", "document.getElementById('s-tab-font').options[0].style.fontFamily"), "")

    def test_the_manual_follows_a_theme_change(self):
        self.p.tray_item().choose("기능 설명서")
        self.p.wait_for_page("manual")
        light = "document.body.classList.contains('theme-light')"
        self.assertFalse(self.p.js("manual", light))
        # Both open centred: the manual moves aside so the settings show.
        self.display.xdotool("windowmove", self.p.xid("manual"), 0, 0)
        wait_until(lambda: self.p.geometry("manual")["x"] < 100, what="manual aside")
        for turned in (True, False):
            self.click("#s-theme")
            wait_until(lambda: self.p.js("manual", light) == turned, what=f"manual light {turned}")
            self.wait_setting("themeLight", turned)
        self.p.eval("manual", "window.__PELBO__.currentWindow.close(); return true;")
        wait_until(lambda: "manual" not in self.p.windows(), what="manual closed")

    def test_segments_set_the_tab_scale_and_the_font_size(self):
        self.click("#s-scale [data-v='125']")
        self.wait_setting("tabScale", 1.25)
        wait_until(lambda: self.main("document.body.classList.contains('tab-lg')"), what="large tabs")
        self.click("#s-font [data-v='17']")
        self.wait_setting("editorSize", 17.0)
        wait_until(lambda: self.main("getComputedStyle(document.documentElement).getPropertyValue('--editor-size').trim()")
                   == "17px", what="editor size")
        self.assertEqual(self.p.js("settings", "document.querySelector('#s-scale .on').dataset.v"), "125")
        self.click("#s-scale [data-v='100']")
        self.click("#s-font [data-v='14']")
        self.wait_setting("tabScale", 1.0)
        self.wait_setting("editorSize", 14.0)

    def test_the_slider_sets_the_tab_opacity(self):
        x, y = self.p.element_center("settings", "#s-tab-opacity")
        width = self.p.js("settings", "document.getElementById('s-tab-opacity').getBoundingClientRect().width")
        self.display.xdotool("mousemove", int(x - width / 2 + 3), y)
        self.display.xdotool("click", 1)
        value = wait_until(lambda: (v := int(self.p.js("settings", "document.getElementById('s-tab-opacity').value"))) < 60
                           and v, what="slider moved")
        self.wait_setting("tabOpacity", value / 100)
        self.assertEqual(self.text("s-tab-opacity-val"), f"{value}%")
        wait_until(lambda: float(self.main("document.getElementById('rail').style.opacity")) == value / 100,
                   what="rail opacity")

    def test_buttons_reach_their_commands(self):
        # The rail back in its default place: the saved position goes.
        self.assertEqual(self.setting("x"), 1700.0)
        self.click("#s-reset-pos")
        wait_until(lambda: "x" not in self.p.read_json("settings.json"), what="position dropped")
        # The password change runs on the main page.
        self.p.eval("main", "window.__lock = 0; window.__PELBO__.listen('lock:change', () => { window.__lock += 1; }); return true;")
        self.click("#s-lock")
        wait_until(lambda: self.main("window.__lock") == 1, what="lock:change on the main page")
        self.click("#s-refresh-fonts")
        wait_until(lambda: self.text("s-refresh-fonts").endswith("개"), what="font count")
        self.assertTrue(self.p.js("settings", "document.getElementById('s-refresh-fonts').disabled"))
        wait_until(lambda: self.text("s-refresh-fonts") == "갱신", timeout=5, what="button back")
        # The page carries on; the backup buttons' dialogs are tested with the backups.
        for button in ("#s-size-reset", "#s-bkfolder"):
            self.click(button)
        self.assertIn("settings", self.p.windows())
        self.assertEqual(self.text("s-version"), "Version : 1.1.1")

    def test_a_change_made_elsewhere_moves_the_controls(self):
        self.assertEqual(self.text("s-lastbackup"), "아직 없음")
        self.assertFalse(self.p.js("settings", "document.getElementById('s-autostart').checked"))
        entry = os.path.join(self.p.home, "config", "autostart", "com.pelbo.memo.desktop")
        os.makedirs(os.path.dirname(entry), exist_ok=True)
        with open(entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Pelbo\nExec=pelbo\n")
        self.p.write_data_file("backups/memos-2026-01-31.json", "[]")
        self.p.write_data_file("backups/memos-2026-01-05.json", "[]")
        self.addCleanup(os.remove, entry)
        # The main page's default-opacity reset announces a settings change.
        self.assertEqual(self.p.invoke("main", "settings_set_opacity", {"pct": 100}), {"ok": None})
        wait_until(lambda: self.p.js("settings", "document.getElementById('s-autostart').checked"), what="switch on")
        self.assertEqual(self.text("s-lastbackup"), "마지막: 2026-01-31")
        self.assertEqual(self.setting("opacity"), 1.0)

    def test_the_recorder_takes_keys_and_lets_go_of_the_hotkey_meanwhile(self):
        def record(keys):
            self.click("#s-hotkey")
            wait_until(lambda: self.text("s-hotkey") == "아무 키나 눌러주세요…", what="recording")
            self.display.xdotool("key", keys)

        def main_shown():
            return self.p.windows()["main"]["visible"]

        # The current hotkey, pressed while recording, is recorded, not obeyed.
        record("ctrl+alt+j")
        wait_until(lambda: self.text("s-hotkey") == "Ctrl+Alt+J", what="recorded")
        self.wait_setting("hotkey", "ctrl+alt+J")
        self.assertTrue(main_shown())

        record("ctrl+alt+k")
        wait_until(lambda: self.text("s-hotkey") == "Ctrl+Alt+K", what="recorded")
        self.wait_setting("hotkey", "ctrl+alt+K")
        self.display.xdotool("key", "ctrl+alt+k")
        wait_until(lambda: not main_shown(), what="new hotkey hides")
        self.display.xdotool("key", "ctrl+alt+k")
        wait_until(main_shown, what="new hotkey shows")

        # A key alone records nothing; Escape gives the old text back and the
        # hotkey works again.
        record("a")
        wait_until(lambda: self.text("s-hotkey") == "Ctrl/Alt/Super/Shift와 같이 눌러주세요", what="modifier hint")
        wait_until(lambda: self.text("s-hotkey") == "Ctrl+Alt+K", timeout=5, what="text back")
        record("Escape")
        wait_until(lambda: self.text("s-hotkey") == "Ctrl+Alt+K", what="cancelled")
        self.assertIn("settings", self.p.windows(), "Escape while recording keeps the window")
        self.display.xdotool("key", "ctrl+alt+k")
        wait_until(lambda: not main_shown(), what="hotkey back after cancel")
        self.display.xdotool("key", "ctrl+alt+k")
        wait_until(main_shown, what="shown")

        # A key another program holds (openbox keeps Super+D) is refused and
        # the old one stays.
        self.assertEqual(self.p.invoke("settings", "settings_set_hotkey", {"combo": "super+d"}), {"ok": False})
        self.assertEqual(self.setting("hotkey"), "ctrl+alt+K")
        self.display.xdotool("key", "ctrl+alt+k")
        wait_until(lambda: not main_shown(), what="old hotkey still works")
        self.display.xdotool("key", "ctrl+alt+k")
        wait_until(main_shown, what="shown")
        self.assertEqual(self.p.invoke("settings", "settings_set_hotkey", {"combo": "ctrl+alt+j"}), {"ok": True})


class TakenHotkey(DisplayTestCase):
    def test_a_stored_hotkey_that_is_taken_is_told_and_marked(self):
        # The built-in Alt+Space, which openbox keeps, is only marked.
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        p.start()
        open_settings(p)
        self.assertFalse(p.js("settings", "document.getElementById('s-hotkey-note').hidden"))
        self.assertFalse(p.js("main", "document.getElementById('toast').classList.contains('show')"))
        p.cleanup()

        p = Program(self.display)
        self.addCleanup(p.cleanup)
        p.write_data_file("settings.json", json.dumps({"hotkey": "super+d"}))
        p.start()
        toast = wait_until(lambda: p.js("main", """document.getElementById('toast').classList.contains('show')
            && document.getElementById('toast-text').textContent"""), timeout=10, what="toast")
        self.assertIn("Super+D", toast)
        self.assertIn("단축키", toast)
        open_settings(p)
        self.assertEqual(p.js("settings", "document.getElementById('s-hotkey').textContent"), "Super+D")
        self.assertFalse(p.js("settings", "document.getElementById('s-hotkey-note').hidden"))
        self.assertEqual(p.read_json("settings.json")["hotkey"], "super+d")


class StartAtLogin(DisplayTestCase):
    def test_the_switch_writes_an_entry_that_starts_this_program_and_removes_it(self):
        # A folder name a launcher has to be told exactly: blanks, quotes, $ and Korean.
        folder = tempfile.mkdtemp(prefix="pelbo bin ")
        self.addCleanup(shutil.rmtree, folder, True)
        odd = os.path.join(folder, "펠보 \"앱\" 'x' $HOME")
        os.makedirs(odd)
        binary = os.path.join(odd, "pelbo")
        shutil.copy2(BIN, binary)

        p = Program(self.display)
        self.addCleanup(p.cleanup)
        p.binary = binary
        p.start()
        open_settings(p)
        entry = os.path.join(p.home, "config", "autostart", "com.pelbo.memo.desktop")
        click(p, "#s-autostart")
        wait_until(lambda: os.path.exists(entry), what="entry written")
        wait_until(lambda: p.js("settings", "document.getElementById('s-autostart').checked"), what="switch on")
        self.assertEqual([n for n in os.listdir(os.path.dirname(entry)) if n.endswith(".tmp")], [])
        with open(entry, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("[Desktop Entry]", text)
        self.assertIn("Type=Application", text)

        # The entry starts exactly this program, as the session would at login.
        env = p.launch_env()
        p.stop()
        env["DBUS_SESSION_BUS_ADDRESS"] = p.launch_env()["DBUS_SESSION_BUS_ADDRESS"]
        # The program keeps the launcher's output open: read it from a file.
        with tempfile.TemporaryFile("w+") as said, tempfile.TemporaryFile("w+") as errors:
            out = subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "launch_entry.py"),
                                  entry], env=env, stdout=said, stderr=errors, timeout=30)
            errors.seek(0)
            self.assertEqual(out.returncode, 0, errors.read())
            said.seek(0)
            pid = int(said.read().strip())
        try:
            wait_until(lambda: os.path.exists(p.socket), timeout=20, what="started from the entry")
            self.assertEqual(os.readlink(f"/proc/{pid}/exe"), binary)
            wait_until(lambda: any("=== app start ===" in l for l in p.log_lines()), what="running")
        finally:
            os.kill(pid, signal.SIGTERM)
            wait_until(lambda: process_ended(pid), timeout=10, what="ended")

        # Started again, the switch shows the entry and turns it off.
        p.start()
        open_settings(p)
        self.assertTrue(p.js("settings", "document.getElementById('s-autostart').checked"))
        click(p, "#s-autostart")
        wait_until(lambda: not os.path.exists(entry), what="entry removed")
        wait_until(lambda: not p.js("settings", "document.getElementById('s-autostart').checked"), what="switch off")


class QuitButton(DisplayTestCase):
    def test_quit_ends_the_program_after_the_main_page_saved(self):
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        p.start()
        open_settings(p)
        # Held by the page only: the quit's save writes it.
        p.eval("main", "memos[0].html = 'last words'; return true;")
        click(p, "#s-quit")
        self.assertEqual(p.proc.wait(10), 0)
        self.assertEqual(p.read_json("memos.json")[0]["html"], "last words")


if __name__ == "__main__":
    unittest.main()
