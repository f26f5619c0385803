"""The memo file and the other data files under bad luck: damaged files, very
deep nesting, a second start, termination signals, a display that goes away
and files that are links into another folder."""
import json
import os
import re
import signal
import time
import unittest

from harness import Display, DisplayTestCase, PageActions, Program, wait_until

MEMO = {"id": "m1", "title": "원래", "html": "본문"}


def copies(folder, stem):
    """The set-aside copies of one data file, e.g. memos.damaged-<n>.json."""
    pattern = re.compile(re.escape(stem) + r"\.damaged-\d+\.json$")
    return sorted(n for n in os.listdir(folder) if pattern.match(n))


def staging_files(*folders):
    return [os.path.join(f, n) for f in folders for n in os.listdir(f) if n.endswith(".tmp")]


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class DataSafety(PageActions, DisplayTestCase):
    def program(self, files=None):
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        for name, data in (files or {}).items():
            p.write_data_file(name, data)
        return p

    def launch(self, files=None):
        p = self.program(files).start()
        wait_until(lambda: p.js("main", "memosLoaded === true"), what="memos loaded")
        return p

    def toast(self, p):
        return wait_until(lambda: p.js("main", """document.getElementById('toast').classList.contains('show')
            && document.getElementById('toast-text').textContent"""), timeout=5, what="toast")

    def close_toast(self, p):
        """Closes the toast with its button, as it covers the top of the panel."""
        self.click(p, "#toast-close")
        wait_until(lambda: not p.js("main", "document.getElementById('toast').classList.contains('show')"),
                   timeout=3, what="toast closed")

    def type_new_memo(self, p, title):
        """Writes a new memo with real keys and waits until the file has it."""
        self.open_memo(p, "draftIndex()")
        self.click(p, "#title")
        self.type_keys(title)
        wait_until(lambda: os.path.exists(p.data_file("memos.json"))
                   and any(m.get("title") == title for m in p.read_json("memos.json")),
                   timeout=5, what="the new memo saved")

    # --- damaged files -----------------------------------------------------------
    def test_damaged_memo_files_are_kept_aside_and_the_next_edit_saves(self):
        cases = [
            ("cut short", b'[{"id": "a", "title": "\xec\x9e\xa5\xeb\xb3\xb4', "ab"),
            ("random bytes", bytes([0x8F, 0x01, 0xFE, 0x7F, 0x00, 0x33, 0xC0]), "rb"),
            ("an object", b'{"id": "a", "title": "one memo"}', "ob"),
            ("a number", b"42", "nu"),
            ("null", b"null", "nl"),
            ("empty", b"", "em"),
            ("invalid UTF-8", b'[{"id": "a", "html": "\xc3\x28"}]', "iu"),
            ("two byte-order marks", b"\xef\xbb\xbf\xef\xbb\xbf[]", "bo"),
            ("deep nesting", b"[" * 2000 + b"]" * 2000, "dn"),
        ]
        for name, data, word in cases:
            with self.subTest(name):
                p = self.launch({"memos.json": data})
                kept = copies(p.data_dir, "memos")
                self.assertEqual(len(kept), 1)
                self.assertEqual(read_bytes(p.data_file(kept[0])), data)
                self.assertFalse(os.path.exists(p.data_file("memos.json")))
                self.assertEqual(self.toast(p), f"메모 파일을 읽을 수 없어 {kept[0]}으로 따로 보관했습니다")
                self.assertIn(f"손상된 파일 보관: memos.json -> {kept[0]}", "\n".join(p.log_lines()))
                self.assertEqual(p.js("main", "memos[0].title"), "펠보", "the welcome memo")

                self.close_toast(p)
                self.type_new_memo(p, word)
                self.assertEqual([m["title"] for m in p.read_json("memos.json")], ["펠보", word])
                self.assertEqual(copies(p.data_dir, "memos"), kept)
                self.assertEqual(read_bytes(p.data_file(kept[0])), data)
                p.cleanup()

    def test_damaged_settings_and_store_are_kept_aside(self):
        settings = b'{"side": "left", "tabScale": '
        favourites = b'["#f8d8d0", "#fae'
        p = self.launch({"settings.json": settings, "favorites.json": favourites})
        kept_settings = copies(p.data_dir, "settings")
        kept_favourites = copies(p.data_dir, "favorites")
        self.assertEqual([read_bytes(p.data_file(n)) for n in kept_settings + kept_favourites],
                         [settings, favourites])
        # One toast names both copies.
        self.assertEqual(self.toast(p).split("\n"), [
            f"설정 파일을 읽을 수 없어 {kept_settings[0]}으로 따로 보관했습니다",
            f"자주 쓰는 색 파일을 읽을 수 없어 {kept_favourites[0]}으로 따로 보관했습니다"])
        # The start wrote a complete record with the defaults.
        self.assertEqual(p.read_json("settings.json")["side"], "right")
        self.assertEqual(p.read_json("settings.json")["lastSeenVersion"], "1.1.1")

        # The user's next change of the favourites is written as usual.
        self.close_toast(p)
        self.open_memo(p, 0)
        before = p.js("main", "favorites.slice()")
        self.click(p, "#btn-fav")
        wait_until(lambda: os.path.exists(p.data_file("favorites.json")), timeout=5, what="favourites written")
        after = p.read_json("favorites.json")
        self.assertNotEqual(after, before)
        self.assertEqual(after, p.js("main", "favorites"))
        self.assertEqual(copies(p.data_dir, "favorites"), kept_favourites)

    def test_a_hundred_thousand_levels_of_nesting_start_fine(self):
        deep = b"[" * 100000 + b"]" * 100000
        p = self.launch({"memos.json": deep, "settings.json": b'{"a":' * 100000})
        self.assertEqual(p.js("main", "memos[0].title"), "펠보")
        kept = copies(p.data_dir, "memos")
        self.assertEqual(read_bytes(p.data_file(kept[0])), deep)
        self.assertEqual(len(copies(p.data_dir, "settings")), 1)
        self.assertIn(kept[0], self.toast(p))

        # Nor can a page send such a value: a clear refusal, nothing written.
        # (Far deeper values never leave the web process: WebKit drops them.)
        for depth in (600, 20000):
            answer = p.eval("main", f"""
                let v = 1;
                for (let i = 0; i < {depth}; i++) v = [v];
                try {{ await window.__PELBO__.invoke('save_memos', {{ memos: v }}); return 'accepted'; }}
                catch (e) {{ return String(e.message); }}""")
            self.assertRegex(answer, r"nested deeper than \d+ levels")
        self.assertFalse(os.path.exists(p.data_file("memos.json")))
        self.assertEqual(p.invoke("main", "current_side"), {"ok": "right"}, "the program goes on")

    # --- a second start -----------------------------------------------------------
    def test_a_second_start_shows_the_first_and_touches_nothing(self):
        p = self.launch({"memos.json": json.dumps([MEMO], ensure_ascii=False)})
        # Without a bus the lock alone keeps the second program out; with it,
        # the first one is asked to show its (hidden) main window.
        cases = [("without a session bus", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}),
                 ("with the session bus", {})]
        for name, env in cases:
            with self.subTest(name):
                if not env:
                    p.hide("main")
                    wait_until(lambda: not p.windows()["main"]["visible"], what="main hidden")
                before = {n: (read_bytes(p.data_file(n)), os.stat(p.data_file(n)).st_mtime_ns)
                          for n in os.listdir(p.data_dir) if os.path.isfile(p.data_file(n))}
                saved_env = p.extra_env
                p.extra_env = dict(saved_env, **env)
                started = time.monotonic()
                run = p.start_another()
                p.extra_env = saved_env
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertLess(time.monotonic() - started, 10)
                if not env:
                    wait_until(lambda: p.windows()["main"]["visible"] and p.geometry("main")["mapped"],
                               timeout=5, what="the first program shows its main window")
                after = {n: (read_bytes(p.data_file(n)), os.stat(p.data_file(n)).st_mtime_ns)
                         for n in os.listdir(p.data_dir) if os.path.isfile(p.data_file(n))}
                self.assertEqual(sorted(after), sorted(before), "no file made or removed")
                for n, (data, mtime) in before.items():
                    if n == "debug.log":  # the first program's own log may grow
                        self.assertTrue(after[n][0].startswith(data))
                    else:
                        self.assertEqual(after[n], (data, mtime), n)
                self.assertEqual(p.read_json("memos.json"), [MEMO])
        # The first program goes on as before.
        self.type_new_memo(p, "still")

    # --- ending -------------------------------------------------------------------
    def test_termination_signals_save_the_last_typing_first(self):
        cases = [("SIGTERM", signal.SIGTERM, True), ("SIGHUP", signal.SIGHUP, True),
                 ("SIGINT", signal.SIGINT, True), ("a page that never confirms", signal.SIGTERM, False)]
        for name, sig, confirms in cases:
            with self.subTest(name):
                p = self.launch({"memos.json": json.dumps([MEMO], ensure_ascii=False)})
                if not confirms:
                    p.eval("main", "memoAPI.quitConfirm = () => Promise.resolve(null); return true;")
                self.open_memo(p, 0)
                self.click(p, "#editor")
                self.display.xdotool("key", "End")
                self.type_keys(" typed", delay=20)
                time.sleep(0.1)
                self.assertNotIn("typed", p.read_json("memos.json")[0]["html"], "not saved before the signal")
                sent = time.monotonic()
                self.assertEqual(p.send_signal(sig), 0)
                took = time.monotonic() - sent
                self.assertEqual(p.read_json("memos.json")[0]["html"], "본문 typed")
                if confirms:
                    self.assertLess(took, 1.4, "the page's confirmation ends it before the timer")
                else:
                    self.assertGreaterEqual(took, 1.4)
                    self.assertLess(took, 4)
                self.assertEqual(staging_files(p.data_dir), [])
                p.cleanup()

    def test_a_lost_display_saves_what_it_can_and_ends(self):
        display = Display(window_manager=False)
        self.addCleanup(display.close)
        p = Program(display)
        self.addCleanup(p.cleanup)
        p.write_data_file("memos.json", json.dumps([MEMO], ensure_ascii=False))
        p.start()
        display.close()  # the X server goes away
        self.assertEqual(p.proc.wait(10), 0)
        self.assertIn("X 연결 끊김: 저장 후 종료", "\n".join(p.log_lines()))
        self.assertEqual(p.read_json("settings.json")["lastSeenVersion"], "1.1.1")
        self.assertEqual(p.read_json("memos.json"), [MEMO])

    # --- links --------------------------------------------------------------------
    def test_linked_data_files_stay_links_and_their_targets_get_the_edits(self):
        p = self.program()
        synced = os.path.join(p.home, "synced")
        os.makedirs(synced)
        os.makedirs(p.data_dir, exist_ok=True)
        targets = {}
        coloured = dict(MEMO, color="#dde8f8")
        for name, data in (("memos.json", json.dumps([coloured], ensure_ascii=False)),
                           ("settings.json", json.dumps({"side": "right"})),
                           ("favorites.json", json.dumps(["#f8d8d0", "#fae5a0"]))):
            targets[name] = os.path.join(synced, name)
            with open(targets[name], "w", encoding="utf-8") as f:
                f.write(data)
            os.symlink(os.path.join("..", "..", "synced", name), p.data_file(name))
        p.start()
        wait_until(lambda: p.js("main", "memosLoaded === true"), what="memos loaded")
        self.type_new_memo(p, "linked")
        self.open_memo(p, 0)
        self.click(p, "#btn-fav")
        wait_until(lambda: read_bytes(targets["favorites.json"]) != b'["#f8d8d0", "#fae5a0"]', timeout=5,
                   what="favourites written through the link")
        with open(targets["favorites.json"], encoding="utf-8") as f:
            self.assertEqual(json.load(f), p.js("main", "favorites"))

        for name, target in targets.items():
            with self.subTest(name):
                self.assertTrue(os.path.islink(p.data_file(name)))
                self.assertEqual(os.path.realpath(p.data_file(name)), os.path.realpath(target))
                self.assertFalse(os.path.islink(target))
        with open(targets["memos.json"], encoding="utf-8") as f:
            self.assertEqual([m["title"] for m in json.load(f)], ["원래", "linked"])
        with open(targets["settings.json"], encoding="utf-8") as f:
            self.assertEqual(json.load(f)["lastSeenVersion"], "1.1.1")
        self.assertEqual(staging_files(p.data_dir, synced), [])
        self.assertEqual(copies(p.data_dir, "memos"), [])


if __name__ == "__main__":
    unittest.main()
