"""The lock password on the real main page: setting it on a memo, the
hidden memo's tab and placeholder, wrong and right passwords typed with
real keys, what the settings file holds, and old hashes."""
import hashlib
import json
import time
import unittest

from harness import DisplayTestCase, PageActions, Program, memo_file_text, memo_record, wait_until

SECRET_HTML = "<div>숨긴 내용</div>"
HINT_TEXT = "🔒 잠긴 메모탭을 다시 누르면 비밀번호를 물어봅니다"


class LockSteps(PageActions):
    def modal_message(self, p):
        return p.js("main", "document.getElementById('modal').classList.contains('show')"
                    " ? document.getElementById('modal-msg').textContent : null")

    def wait_prompt(self, p, message):
        wait_until(lambda: self.modal_message(p) == message, timeout=30, what=f"prompt {message!r}")
        time.sleep(0.2)  # the prompt focuses its field

    def ask_change_from_settings(self, p):
        p.js("settings", "document.getElementById('s-lock').scrollIntoView({block: 'center'}) || true")
        time.sleep(0.1)
        p.click("settings", "#s-lock")

    def focus_prompt(self, p):
        """Clicks into the prompt's field until the window has the keyboard
        (the window takes clicks once the native side learnt of the prompt)."""
        def focused():
            self.click(p, "#modal-input")
            return p.js("main", "document.hasFocus() && document.activeElement.id === 'modal-input'")
        wait_until(focused, timeout=15, interval=0.3, what="prompt field focused")

    def answer_prompt(self, p, message, text, enter=True):
        self.wait_prompt(p, message)
        self.type_keys(text)
        if enter:
            self.display.xdotool("key", "Return")

    def tab_text(self, p, mid):
        return p.js("main", f"document.querySelector('#tabs .tab[data-id=\"{mid}\"]').textContent")

    def click_tab(self, p, mid):
        self.click(p, f'#tabs .tab[data-id="{mid}"]')

    def shows_placeholder(self, p):
        return p.js("main", """(() => {
            const ed = document.getElementById('editor');
            const title = document.getElementById('title');
            return ed.classList.contains('locked-placeholder') && ed.isContentEditable === false &&
              ed.textContent === %s && title.value === '' && title.readOnly;
        })()""" % json.dumps(HINT_TEXT))

    def stored_memo(self, p, mid):
        return next(m for m in p.read_json("memos.json") if m["id"] == mid)


class LockPassword(LockSteps, DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.p = Program(cls.display)
        cls.p.write_data_file("memos.json", memo_file_text([
            memo_record("secret", "비밀 메모", SECRET_HTML),
            memo_record("plain", "보통 메모", "<div>보이는 내용</div>"),
        ]))
        cls.p.start()

    @classmethod
    def tearDownClass(cls):
        cls.p.cleanup()
        super().tearDownClass()

    def test_1_set_a_password_then_wrong_and_right_ones(self):
        p = self.p
        self.click_tab(p, "secret")
        wait_until(lambda: p.js("main", "openId") == "secret", what="memo open")
        self.click(p, "#btn-lock")
        self.answer_prompt(p, "잠금 비밀번호를 정하세요.\n(잊어버리면 잠긴 메모를 열 수 없으니 주의하세요)", "4321")
        self.answer_prompt(p, "한 번 더 입력하세요", "4321")
        wait_until(lambda: self.stored_memo(p, "secret").get("locked") is True, what="locked memo saved")
        stored = p.read_json("settings.json")["lockHash"]
        self.assertTrue(stored.startswith("$argon2id$v=19$m=65536,t=2,p=1$"), stored)
        self.assertNotIn("4321", p.read_data_file("settings.json"))
        # Shown until it closes: the real text, the lock button on.
        self.assertEqual(p.js("main", "document.getElementById('editor').textContent"), "숨긴 내용")
        self.assertTrue(p.js("main", "document.getElementById('btn-lock').classList.contains('on')"))
        self.assertEqual(self.tab_text(p, "secret"), "비밀 메모")

        self.display.xdotool("key", "Escape")
        wait_until(lambda: p.js("main", "openId") is None, what="panel closed")
        wait_until(lambda: self.tab_text(p, "secret") == "🔒", what="lock on the tab")

        # A wrong password: the toast, and the placeholder stays.
        self.click_tab(p, "secret")
        self.wait_prompt(p, "잠금 비밀번호를 입력하세요")
        self.assertTrue(self.shows_placeholder(p))
        self.type_keys("9999")
        self.display.xdotool("key", "Return")
        wait_until(lambda: self.toast(p) == "비밀번호가 맞지 않습니다", what="wrong-password toast")
        self.assertEqual(p.js("main", "openId"), "secret")
        self.assertTrue(self.shows_placeholder(p))
        self.assertEqual(self.tab_text(p, "secret"), "🔒")
        # Typing into the placeholder never reaches the memo.
        self.click(p, "#editor")
        self.type_keys("xyz")
        time.sleep(0.8)
        self.assertEqual(p.js("main", "memos.find((m) => m.id === 'secret').html"), SECRET_HTML)

        # The right one, without Enter: the prompt closes by itself.
        self.click_tab(p, "secret")
        self.answer_prompt(p, "잠금 비밀번호를 입력하세요", "4321", enter=False)
        wait_until(lambda: p.js("main", "document.getElementById('editor').textContent") == "숨긴 내용",
                   what="memo shown")
        self.assertIsNone(self.modal_message(p))
        self.assertEqual(p.js("main", "document.getElementById('title').value"), "비밀 메모")
        self.assertEqual(self.tab_text(p, "secret"), "비밀 메모")

        # Another memo opened: hidden again.
        self.click_tab(p, "plain")
        wait_until(lambda: p.js("main", "openId") == "plain", what="other memo open")
        wait_until(lambda: self.tab_text(p, "secret") == "🔒", what="locked again")
        self.assertEqual(self.stored_memo(p, "secret")["html"], SECRET_HTML)

        # A press on another tab ends the prompt and leaves that memo open.
        self.click_tab(p, "secret")
        self.wait_prompt(p, "잠금 비밀번호를 입력하세요")
        self.click_tab(p, "plain")
        wait_until(lambda: p.js("main", "openId") == "plain" and self.modal_message(p) is None,
                   what="other memo open, prompt gone")
        time.sleep(0.5)
        self.assertEqual(p.js("main", "openId"), "plain")

        # Escape in the unlock prompt closes the panel.
        self.click_tab(p, "secret")
        self.wait_prompt(p, "잠금 비밀번호를 입력하세요")
        self.display.xdotool("key", "Escape")
        wait_until(lambda: p.js("main", "openId") is None, what="panel closed by Escape")

    def test_2_pages_never_get_the_hash(self):
        p = self.p
        wait_until(lambda: "lockHash" in p.read_json("settings.json"), what="a password")
        keys = p.eval("main", "return Object.keys(await memoAPI.storeRead('settings'))")
        self.assertIn("side", keys)
        self.assertNotIn("lockHash", keys)
        log = "\n".join(p.log_lines())
        self.assertNotIn("4321", log)
        self.assertNotIn(p.read_json("settings.json")["lockHash"], log)
        self.assertNotIn("lock_check", log)  # nothing per key

    def test_3_check_runs_off_the_main_thread(self):
        """lock_check takes the Argon2id time, but the native side answers
        other commands meanwhile."""
        p = self.p
        timing = p.eval("main", """
            const times = [];
            for (let i = 0; i < 5; i += 1) {
              const t0 = performance.now();
              await memoAPI.lockCheck('not it');
              times.push(performance.now() - t0);
            }
            const order = [];
            const check = memoAPI.lockCheck('4321').then((ok) => order.push('check ' + ok));
            const status = memoAPI.lockStatus().then((s) => order.push('status ' + s.hasPassword));
            await Promise.all([check, status]);
            return { times, order };""")
        print("lock_check ms:", ", ".join(f"{t:.1f}" for t in timing["times"]))
        self.assertEqual(timing["order"], ["status true", "check true"])
        self.assertLess(sorted(timing["times"])[2], 1500)


class OldLockHash(LockSteps, DisplayTestCase):
    def test_an_old_hash_unlocks_with_its_password_and_is_upgraded(self):
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        old = hashlib.sha256("qemar:2580".encode()).hexdigest()
        p.write_data_file("settings.json", json.dumps({"lockHash": old}))
        p.write_data_file("memos.json", memo_file_text([memo_record("old", "옛 메모", SECRET_HTML, locked=True)]))
        p.start()
        self.assertEqual(self.tab_text(p, "old"), "🔒")
        self.click_tab(p, "old")
        self.answer_prompt(p, "잠금 비밀번호를 입력하세요", "2580", enter=False)
        wait_until(lambda: p.js("main", "document.getElementById('editor').textContent") == "숨긴 내용",
                   what="memo shown")
        upgraded = wait_until(lambda: p.read_json("settings.json").get("lockHash", old) != old and
                              p.read_json("settings.json")["lockHash"], what="hash upgraded")
        self.assertTrue(upgraded.startswith("$argon2id$"), upgraded)
        self.assertNotIn(old, "\n".join(p.log_lines()))

        # The upgraded hash still takes the same password.
        self.display.xdotool("key", "Escape")
        wait_until(lambda: p.js("main", "openId") is None, what="panel closed")
        self.assertTrue(p.js("main", "memoAPI.lockCheck('2580')"))
        self.assertFalse(p.js("main", "memoAPI.lockCheck('0852')"))


class PasswordChange(LockSteps, DisplayTestCase):
    def test_change_then_remove_every_lock(self):
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        old = hashlib.sha256("qemar:1111".encode()).hexdigest()
        p.write_data_file("settings.json", json.dumps({"lockHash": old}))
        p.write_data_file("memos.json", memo_file_text([
            memo_record("a", "가", "<div>1</div>", locked=True),
            memo_record("b", "나", "<div>2</div>", locked=True, archived=True),
        ]))
        p.start()
        # The settings window's button starts it on the main page; the user
        # clicks into the prompt there.
        p.tray_item().choose("설정")
        p.wait_for_page("settings")
        self.ask_change_from_settings(p)
        self.wait_prompt(p, "현재 비밀번호를 입력하세요")
        self.focus_prompt(p)
        self.answer_prompt(p, "현재 비밀번호를 입력하세요", "1111", enter=False)
        self.answer_prompt(p, "새 비밀번호를 입력하세요\n(비워서 확인하면 잠금을 모두 없앱니다)", "2222")
        self.answer_prompt(p, "한 번 더 입력하세요", "2222")
        wait_until(lambda: self.toast(p) == "비밀번호를 바꿨습니다", what="changed toast")
        self.assertTrue(p.js("main", "memoAPI.lockCheck('2222')"))
        self.assertFalse(p.js("main", "memoAPI.lockCheck('1111')"))

        self.ask_change_from_settings(p)
        self.wait_prompt(p, "현재 비밀번호를 입력하세요")
        self.focus_prompt(p)
        self.answer_prompt(p, "현재 비밀번호를 입력하세요", "2222", enter=False)
        self.wait_prompt(p, "새 비밀번호를 입력하세요\n(비워서 확인하면 잠금을 모두 없앱니다)")
        self.display.xdotool("key", "Return")
        wait_until(lambda: self.toast(p) == "잠금을 모두 없앴습니다", what="removed toast")
        wait_until(lambda: all("locked" not in m for m in p.read_json("memos.json")), what="locks removed")
        self.assertNotIn("lockHash", p.read_json("settings.json"))
        self.assertEqual(self.tab_text(p, "a"), "가")
        # The flow made the window take clicks only while it ran.
        self.assertFalse(p.js("main", "document.body.classList.contains('panel-open')"))


if __name__ == "__main__":
    unittest.main()
