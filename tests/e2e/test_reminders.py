"""Reminders on the real main page with a real notification server (dunst)
on the program's session bus: reminders that fire, the page's own date and
time picker driven with real clicks and keys, reminders of locked memos,
the wall-clock check after a sleep, and reminders missed while the program
was off."""
import hashlib
import json
import time
import unittest

from harness import DisplayTestCase, PageActions, Program, memo_file_text, memo_record, wait_until

MARKUP_TITLE = "a<b>&c"


class ReminderSteps(PageActions):
    def wait_notification(self, p, summary, body, seen=0):
        """The first notification after the `seen` earlier ones."""
        def arrived():
            new = p.notifications()[seen:]
            return next((n for n in new if n["summary"] == summary and n["body"] == body), None) or (
                new and new)
        found = wait_until(arrived, timeout=40, interval=0.3, what=f"notification {summary!r} {body!r}")
        self.assertIsInstance(found, dict, found)
        return found

    def stored_memo(self, p, mid):
        return next(m for m in p.read_json("memos.json") if m["id"] == mid)


class Reminders(ReminderSteps, DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.p = Program(cls.display, notifications=True)
        cls.p.write_data_file("settings.json", json.dumps({"lockHash": hashlib.sha256(b"qemar:1234").hexdigest()}))
        cls.p.write_data_file("memos.json", memo_file_text([
            memo_record("mark", MARKUP_TITLE, "<div>내용</div>"),
            memo_record("locked", "금고 번호", "<div>비밀</div>", locked=True),
            memo_record("pick", "고르기", "<div>시간 고르기</div>"),
            memo_record("sleep", "잠든 사이", "<div>깨어나면</div>"),
        ]))
        cls.p.start()

    @classmethod
    def tearDownClass(cls):
        cls.p.cleanup()
        super().tearDownClass()

    def close_panel_by_its_tab(self, mid):
        """A memo a reminder opened: the window may not have the keyboard."""
        time.sleep(1.0)  # the unfold, and the window re-docked at the new panel offset
        self.click(self.p, f'#tabs .tab[data-id="{mid}"]')
        wait_until(lambda: self.p.js("main", "openId") is None, what="panel closed")

    def remind_in(self, mid, ms):
        self.p.js("main", f"""(() => {{
            const m = memos.find((x) => x.id === {json.dumps(mid)});
            m.remindAt = Date.now() + {ms};
            scheduleReminder(m);
            saveNow();
            return true;
        }})()""")

    def test_a_reminder_reaches_the_server_and_opens_the_memo(self):
        p = self.p
        seen = len(p.notifications())
        self.remind_in("mark", 3000)
        wait_until(lambda: "remindAt" in self.stored_memo(p, "mark"), what="reminder saved")
        n = self.wait_notification(p, "Pelbo 알림", "a&lt;b&gt;&amp;c", seen)
        self.assertEqual(n["appname"], "Pelbo")
        wait_until(lambda: p.js("main", "openId") == "mark", what="memo opened")
        wait_until(lambda: "remindAt" not in self.stored_memo(p, "mark"), what="reminder removed")
        self.assertEqual(len(p.notifications()), seen + 1)
        self.close_panel_by_its_tab("mark")

    def test_a_locked_memos_reminder_names_no_memo_and_opens_nothing(self):
        p = self.p
        seen = len(p.notifications())
        self.remind_in("locked", 2000)
        self.wait_notification(p, "Pelbo 알림", "잠긴 메모", seen)
        time.sleep(0.5)
        self.assertIsNone(p.js("main", "openId"))
        self.assertFalse(p.js("main", "document.getElementById('modal').classList.contains('show')"))
        wait_until(lambda: "remindAt" not in self.stored_memo(p, "locked"), what="reminder removed")

    def test_the_picker_sets_and_the_button_cancels(self):
        p = self.p
        self.click(p, '#tabs .tab[data-id="pick"]')
        wait_until(lambda: p.js("main", "openId") == "pick", what="memo open")
        time.sleep(0.4)
        self.click(p, "#btn-remind")
        wait_until(lambda: p.js("main", "document.getElementById('remind-picker').classList.contains('show')"),
                   what="picker shown")
        self.assertTrue(p.js("main", "document.querySelector('.rp-month').textContent.endsWith('월')"))
        tomorrow = p.js("main", """(() => {
            const d = new Date(); d.setDate(d.getDate() + 1);
            return [d.getFullYear(), d.getMonth(), d.getDate()];
        })()""")
        key = f"{tomorrow[0]}-{tomorrow[1] + 1:02d}-{tomorrow[2]:02d}"
        if not p.js("main", f"!!document.querySelector('.rp-day[data-date=\"{key}\"]')"):
            self.click(p, ".rp-next")
        self.click(p, f'.rp-day[data-date="{key}"]')
        self.assertTrue(p.js("main", f"document.querySelector('.rp-day[data-date=\"{key}\"]').classList.contains('on')"))
        for field, value in ((".rp-hour", "9"), (".rp-minute", "30")):
            self.click(p, field)
            self.display.xdotool("key", "ctrl+a")
            self.type_keys(value)
        self.click(p, ".rp-ok")
        expected = p.js("main", f"new Date({tomorrow[0]}, {tomorrow[1]}, {tomorrow[2]}, 9, 30).getTime()")
        wait_until(lambda: self.stored_memo(p, "pick").get("remindAt") == expected, what="reminder stored")
        text = p.js("main", f"reminderTimeText({expected})")
        self.assertIn("30", text)
        self.assertEqual(self.toast(p), "알림을 맞췄습니다: " + text)
        self.assertTrue(p.js("main", "document.getElementById('btn-remind').classList.contains('on')"))
        self.assertEqual(p.js("main", "document.getElementById('btn-remind').dataset.tip"),
                         "알림: " + text + " (다시 누르면 취소)")
        self.assertFalse(p.js("main", "document.getElementById('remind-picker').classList.contains('show')"))

        # Pressed again: cancelled without the picker.
        self.click(p, "#btn-remind")
        wait_until(lambda: self.toast(p) == "알림을 취소했습니다", what="cancel toast")
        self.assertFalse(p.js("main", "document.getElementById('remind-picker').classList.contains('show')"))
        wait_until(lambda: "remindAt" not in self.stored_memo(p, "pick"), what="reminder removed")
        self.assertEqual(p.js("main", "document.getElementById('btn-remind').dataset.tip"), "알림 설정")

        # The current minute has begun already: refused.
        now = p.js("main", "(() => { const d = new Date(); return [d.getFullYear(), d.getMonth(), d.getDate(),"
                           " d.getHours(), d.getMinutes()]; })()")
        self.click(p, "#btn-remind")
        wait_until(lambda: p.js("main", "document.getElementById('remind-picker').classList.contains('show')"),
                   what="picker shown")
        self.click(p, f'.rp-day[data-date="{now[0]}-{now[1] + 1:02d}-{now[2]:02d}"]')
        for field, value in ((".rp-hour", str(now[3])), (".rp-minute", str(now[4]))):
            self.click(p, field)
            self.display.xdotool("key", "ctrl+a")
            self.type_keys(value)
        self.display.xdotool("key", "Return")
        wait_until(lambda: self.toast(p) == "지난 시간은 정할 수 없습니다", what="past-time toast")
        self.assertNotIn("remindAt", p.js("main", "memos.find((m) => m.id === 'pick')"))

        # Escape closes the picker only.
        self.click(p, "#btn-remind")
        wait_until(lambda: p.js("main", "document.getElementById('remind-picker').classList.contains('show')"),
                   what="picker shown")
        self.display.xdotool("key", "Escape")
        wait_until(lambda: not p.js("main", "document.getElementById('remind-picker').classList.contains('show')"),
                   what="picker closed")
        self.assertEqual(p.js("main", "openId"), "pick")
        self.display.xdotool("key", "Escape")
        wait_until(lambda: p.js("main", "openId") is None, what="panel closed")

    def test_the_wall_clock_check(self):
        p = self.p
        cases = p.eval("main", """
            const armed = new Set(['a', 'b', 'c']);
            const list = [{ id: 'a', remindAt: 1000 }, { id: 'b', remindAt: 5000 }, { id: 'c' },
                          { id: 'd', remindAt: 10 }, { id: 'e', remindAt: 'soon' }];
            return {
              due999: dueReminderIds(list, armed, 999),
              due1000: dueReminderIds(list, armed, 1000),
              due9000: dueReminderIds(list, armed, 9000),
              onTime: clockJumped(100000, 100000 + REMIND_CLOCK_CHECK_MS + 50),
              slept: clockJumped(100000, 100000 + 3600000),
              setBack: clockJumped(100000, 99000),
            };""")
        self.assertEqual(cases["due999"], [])
        self.assertEqual(cases["due1000"], ["a"])
        self.assertEqual(cases["due9000"], ["a", "b"])  # never the unarmed or the malformed
        self.assertFalse(cases["onTime"])
        self.assertTrue(cases["slept"])
        self.assertTrue(cases["setBack"])

        # A sleep of two hours: the timer has not run out, the clock has.
        seen = len(p.notifications())
        self.remind_in("sleep", 3600 * 1000)
        p.js("main", "(() => { const real = Date.now; window.__realNow = real;"
                     " Date.now = () => real() + 2 * 3600 * 1000; return true; })()")
        self.addCleanup(lambda: p.js("main", "(() => { Date.now = window.__realNow; return true; })()"))
        self.wait_notification(p, "Pelbo 알림", "잠든 사이", seen)
        wait_until(lambda: p.js("main", "openId") == "sleep", what="memo opened")
        self.close_panel_by_its_tab("sleep")


class MissedReminders(ReminderSteps, DisplayTestCase):
    def test_seven_missed_reminders_are_reported_once(self):
        p = Program(self.display, notifications=True)
        self.addCleanup(p.cleanup)
        past = int(time.time() * 1000) - 3600 * 1000
        records = [memo_record(f"m{i}", f"메모{i}", f"<div>{i}</div>", remindAt=past + i) for i in range(1, 8)]
        records.append(memo_record("later", "나중", "<div>x</div>", remindAt=past + 48 * 3600 * 1000))
        records.append(memo_record("kept", "보관", "<div>y</div>", remindAt=past, archived=True))
        p.write_data_file("memos.json", memo_file_text(records))
        p.start()
        wait_until(lambda: self.toast(p) == "꺼져 있는 동안 지난 알림 7개가 있었어요", what="missed toast")
        n = self.wait_notification(p, "놓친 알림 7개", "메모1, 메모2, 메모3, 메모4, 메모5 외")
        self.assertEqual(n["appname"], "Pelbo")
        stored = wait_until(lambda: (lambda ms: ms if all("remindAt" not in m for m in ms[:7]) else None)(
            p.read_json("memos.json")), what="missed reminders removed")
        by_id = {m["id"]: m for m in stored}
        self.assertIn("remindAt", by_id["later"])
        self.assertIn("remindAt", by_id["kept"])  # the archive is not looked at
        time.sleep(1)
        self.assertEqual([x["summary"] for x in p.notifications()], ["놓친 알림 7개"])
        self.assertIsNone(p.js("main", "openId"))


if __name__ == "__main__":
    unittest.main()
