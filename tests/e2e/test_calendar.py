"""The calendar: the docked view in the panel and the floating calendar window,
one schedule in calendar.json that both edit, the holidays, range drags, a
schedule of a newer format left alone, and the floating window's chip drag
and edge resizes with the real pointer."""
import json
import os
import time
import unittest

from harness import DisplayTestCase, Program, wait_for_unfolded, wait_until

CAL = "cal-postit"


def click_at(display, x, y):
    display.xdotool("mousemove", x, y)
    time.sleep(0.15)
    display.xdotool("click", 1)


def press_drag_release(display, start, points, settle=0.3):
    """A real left-button drag: press at start, move through the points, release."""
    display.xdotool("mousemove", *start)
    time.sleep(0.2)
    display.xdotool("mousedown", 1)
    time.sleep(0.3)
    for x, y in points:
        display.xdotool("mousemove", x, y)
        time.sleep(0.04)
    time.sleep(settle)
    display.xdotool("mouseup", 1)


def steps(start, end, n=10):
    return [(round(start[0] + (end[0] - start[0]) * i / n), round(start[1] + (end[1] - start[1]) * i / n))
            for i in range(1, n + 1)]


class CalendarCase(DisplayTestCase):
    def start(self, schedule=None, settings=None):
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        if schedule is not None:
            p.write_data_file("calendar.json", json.dumps(schedule, ensure_ascii=False))
        if settings is not None:
            p.write_data_file("settings.json", json.dumps(settings))
        p.start()
        wait_until(lambda: p.js("main", "typeof memosLoaded !== 'undefined' && memosLoaded"), what="memos loaded")
        return p

    def stored(self, p):
        try:
            return p.read_json("calendar.json")
        except (FileNotFoundError, json.JSONDecodeError):
            return None

    def open_docked(self, p):
        p.click("main", "#cal-chip")
        wait_until(lambda: p.js("main", "calMode && document.body.classList.contains('calendaring')"),
                   what="docked calendar open")
        wait_for_unfolded(p)

    def close_docked(self, p):
        p.click("main", "#cal-close")
        wait_until(lambda: not p.js("main", "calMode"), what="docked calendar closed")
        time.sleep(0.5)

    def open_floating(self, p):
        p.invoke("main", "calpostit_open", {"x": None, "y": None})
        p.wait_for_page(CAL)
        wait_until(lambda: p.js(CAL, "document.querySelectorAll('#cal-grid .cal-cell').length") == 42,
                   what="floating calendar drawn")
        return wait_until(lambda: (g := p.geometry(CAL))["mapped"] and g, what="floating calendar shown")

    def type_item(self, p, label, text):
        p.click(label, "#cal-day-input")
        # Typing goes to the window that has the keyboard.
        wait_until(lambda: p.js(label, "document.hasFocus() && document.activeElement.id === 'cal-day-input'"),
                   what=f"input of {label} focused")
        self.display.xdotool("type", "--delay", "30", text)
        self.display.xdotool("key", "Return")

    def wait_list(self, p, label, texts):
        last = []

        def shown():
            last[:] = [self.list_texts(p, label)]
            return last[0] == texts
        try:
            wait_until(shown, what=f"{texts} in {label}")
        except AssertionError:
            self.fail(f"{label} shows {last}, not {texts}; stored {self.stored(p)}; docked open {p.js('main', 'calMode')}")

    def list_texts(self, p, label):
        return p.js(label, "[...document.querySelectorAll('#cal-day-list .cal-item .txt')].map((e) => e.textContent)")


class SharedSchedule(CalendarCase):
    """The holidays, the page logic, range drags and the two calendars together."""

    def setUp(self):
        self.p = self.start()

    def test_holiday_tooltips_and_a_year_outside_the_table(self):
        p = self.p
        self.open_docked(p)
        p.js("main", "(calShowMonth(2028, 9), renderCal(), true)")
        cell = "#cal-grid .cal-cell[data-key=\"2028-10-03\"]"
        self.assertEqual(p.js("main", f"document.querySelector('{cell}').dataset.tip"), "추석 · 개천절")
        self.assertTrue(p.js("main", f"document.querySelector('{cell}').classList.contains('holiday')"))
        # The real tooltip shows the name as text.
        x, y = p.element_center("main", cell)
        self.display.xdotool("mousemove", x, y)
        wait_until(lambda: "추석 · 개천절" in (p.js("main", "[...document.querySelectorAll('body > *')]"
                                                         ".map((e) => e.textContent).join('|')") or ""),
                   what="tooltip shown")
        p.js("main", "(calShowMonth(2036, 0), renderCal(), true)")
        cell = "#cal-grid .cal-cell[data-key=\"2036-01-01\"]"
        self.assertFalse(p.js("main", f"document.querySelector('{cell}').classList.contains('holiday')"))
        self.assertIsNone(p.js("main", f"document.querySelector('{cell}').dataset.tip ?? null"))
        self.assertEqual(p.js("main", "Object.keys(HOLIDAYS).length"), 211)

    def test_lane_layout_range_order_week_target_and_grid_rows(self):
        p = self.p
        lanes = p.js("main", """[
            calBarLanes({'2026-10-01': [{text: 'a', end: '2026-10-03'}], '2026-10-03': [{text: 'b', end: '2026-10-05'}]}),
            calBarLanes({'2026-10-01': [{text: 'a', end: '2026-10-02'}], '2026-10-03': [{text: 'b', end: '2026-10-05'}]}),
            calBarLanes({'2026-10-03': [{text: 'b', end: '2026-10-05'}], '2026-10-01': [{text: 'a', end: '2026-10-04'}],
                         '2026-10-02': [{text: 'c', end: '2026-10-02'}, {text: 'd', end: '2026-10-09'}]}),
        ].map((bars) => bars.map((b) => [b.start, b.lane]))""")
        self.assertEqual(lanes[0], [["2026-10-01", 0], ["2026-10-03", 1]], "a start on the other's end day")
        self.assertEqual(lanes[1], [["2026-10-01", 0], ["2026-10-03", 0]], "one lane when apart")
        # Sorted by start whatever the stored order; a one-day "end" is no bar.
        self.assertEqual(lanes[2], [["2026-10-01", 0], ["2026-10-02", 1], ["2026-10-03", 2]])

        self.assertEqual(p.js("main", "calRangeOf('2026-10-20', '2026-10-12')"), {"lo": "2026-10-12", "hi": "2026-10-20"})
        self.assertEqual(p.js("main", "calRangeOf('2026-10-12', '2026-10-12')"), {"lo": "2026-10-12", "hi": "2026-10-12"})

        today = p.js("main", "todayYMD()")
        this_week = p.js("main", "weekKeyOf(todayYMD())")
        cases = [
            # view, week, range, sel -> key, end
            (("week", "2026-09-27", None, None), ("2026-09-27", None)),
            (("week", this_week, None, "2026-01-05"), (today, None)),
            (("week", None, None, None), (today, None)),
            (("day", None, {"start": "2026-10-12", "end": "2026-10-20"}, "2026-10-12"), ("2026-10-12", "2026-10-20")),
            (("day", None, None, "2026-03-04"), ("2026-03-04", None)),
            (("day", None, None, None), (today, None)),
        ]
        for args, (key, end) in cases:
            got = p.js("main", f"calTargetOf(...{json.dumps(args)}, todayYMD())")
            self.assertEqual(got, {"key": key, "end": end}, args)

        self.assertEqual(p.js("main", "weekLabel('2025-09-28')"), "9/28 ~ 10/4 주간 할 일")
        # February 2026 starts on a Sunday: four rows of its own days, two of March.
        keys = p.js("main", "calMonthKeys(2026, 1)")
        self.assertEqual((keys[0], keys[27], keys[28], keys[41]), ("2026-02-01", "2026-02-28", "2026-03-01", "2026-03-14"))

    def test_a_range_dragged_backwards_adds_one_item_from_the_earlier_day(self):
        p = self.p
        self.open_docked(p)
        p.js("main", "(calShowMonth(2026, 9), renderCal(), true)")
        start = p.element_center("main", '#cal-grid .cal-cell[data-key="2026-10-20"]')
        end = p.element_center("main", '#cal-grid .cal-cell[data-key="2026-10-12"]')
        press_drag_release(self.display, start, steps(start, end, 8))
        wait_until(lambda: p.js("main", "calRange") == {"start": "2026-10-12", "end": "2026-10-20"},
                   what="range 12..20")
        self.assertEqual(p.js("main", "calSel"), "2026-10-12")
        self.assertEqual(p.js("main", "document.getElementById('cal-day-title').textContent"), "10/12 ~ 10/20 연속 일정 추가")
        self.assertEqual(p.js("main", "document.querySelectorAll('#cal-grid .cal-cell.rsel').length"), 9)
        self.display.xdotool("type", "--delay", "30", "trip")  # the input has the focus
        self.display.xdotool("key", "Return")
        wait_until(lambda: (self.stored(p) or {}).get("2026-10-12") ==
                   [{"text": "trip", "done": False, "color": "#4c6ef5", "end": "2026-10-20"}], what="range item stored")
        self.assertIsNone(p.js("main", "calRange"))
        self.assertEqual(p.js("main", "document.querySelectorAll('#cal-grid .cal-bar').length"), 9)

        # Deleting the date's last item removes its key.
        p.js("main", "(calSel = '2026-10-12', renderCal(), true)")
        p.js("main", "document.querySelector('#cal-day-list .cal-del').style.opacity = '1'")
        p.click("main", "#cal-day-list .cal-del")
        wait_until(lambda: self.stored(p) == {}, what="key removed")

    def test_both_calendars_share_one_schedule(self):
        p = self.p
        self.open_docked(p)
        # Pinned, the docked calendar stays open while the floating one has the focus.
        p.click("main", "#cal-pin")
        self.open_floating(p)
        self.assertTrue(p.js("main", "calMode"))
        # Markup in an item's text stays text.
        self.type_item(p, "main", "<b>docked</b>")
        today = p.js("main", "todayYMD()")
        wait_until(lambda: [i["text"] for i in (self.stored(p) or {}).get(today, [])] == ["<b>docked</b>"],
                   what="docked item stored")
        self.wait_list(p, CAL, ["<b>docked</b>"])  # no reload of the page
        self.assertIsNone(p.js(CAL, "document.querySelector('#cal-day-list b')"))
        self.close_docked(p)

        # Added in the floating calendar while the docked one is closed.
        self.type_item(p, CAL, "floating")
        wait_until(lambda: len((self.stored(p) or {}).get(today, [])) == 2, what="floating item stored")
        # With the floating calendar open the chip only brings it forward.
        p.click("main", "#cal-chip")
        time.sleep(0.5)
        self.assertFalse(p.js("main", "calMode"))
        p.click(CAL, "#cal-win-close")
        wait_until(lambda: CAL not in p.windows(), what="floating calendar closed")
        self.open_docked(p)
        self.assertEqual(self.list_texts(p, "main"), ["<b>docked</b>", "floating"])

        # Both edit now: nothing is lost.
        self.open_floating(p)
        self.type_item(p, "main", "third")
        self.wait_list(p, CAL, ["<b>docked</b>", "floating", "third"])
        self.type_item(p, CAL, "fourth")
        self.wait_list(p, "main", ["<b>docked</b>", "floating", "third", "fourth"])
        self.assertEqual([i["text"] for i in self.stored(p)[today]], ["<b>docked</b>", "floating", "third", "fourth"])
        # Done marks travel too.
        p.click(CAL, "#cal-day-list .cal-item:nth-child(2) .chk")
        wait_until(lambda: self.stored(p)[today][1]["done"] is True, what="done stored")
        wait_until(lambda: p.js("main", "document.querySelectorAll('#cal-day-list .cal-item.done').length") == 1,
                   what="docked shows done")


class NewerSchedule(CalendarCase):
    def test_a_newer_schedule_is_shown_empty_and_never_written(self):
        newer = {"version": 2, "2026-10-01": [{"text": "kept", "done": False, "color": "#4c6ef5"}]}
        p = self.start(schedule=newer)
        before = p.read_data_file("calendar.json")
        p.click("main", "#cal-chip")
        wait_until(lambda: "새 버전 펠보" in p.js("main", "document.getElementById('toast-text').textContent"),
                   what="newer-format toast")
        self.assertFalse(p.js("main", "calMode"))
        self.open_floating(p)
        self.assertTrue(p.js(CAL, "document.getElementById('cal-day-input').disabled"))
        self.assertEqual(p.js(CAL, "document.getElementById('cal-day-input').placeholder"),
                         "새 버전 펠보에서 쓴 달력이에요 — 펠보를 업데이트해 주세요")
        p.js(CAL, "(calShowMonth(2026, 9), renderCal(), true)")
        self.assertEqual(p.js(CAL, "document.querySelectorAll('#cal-grid .cal-dot').length"), 0)
        # Adding (forced past the disabled input) writes nothing.
        p.js(CAL, "(document.getElementById('cal-day-input').value = 'x', calAddItem(), true)")
        time.sleep(1.0)
        self.assertEqual(p.read_data_file("calendar.json"), before)


class FailedWrite(CalendarCase):
    def test_a_schedule_that_cannot_be_written_is_said_and_the_item_stays(self):
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        if not p.use_small_disk():
            raise unittest.SkipTest("no small disk can be mounted")
        p.start()
        wait_until(lambda: p.js("main", "typeof memosLoaded !== 'undefined' && memosLoaded"), what="memos loaded")
        self.open_docked(p)
        p.make_writes_fail()
        self.type_item(p, "main", "unsaved")
        wait_until(lambda: "일정을 저장하지 못했습니다" in p.js("main", "document.getElementById('toast-text').textContent"),
                   what="failure toast")
        time.sleep(0.5)
        self.assertEqual(self.list_texts(p, "main"), ["unsaved"])
        p.allow_writes()
        self.type_item(p, "main", "saved")
        today = p.js("main", "todayYMD()")
        wait_until(lambda: [i["text"] for i in (self.stored(p) or {}).get(today, [])] == ["unsaved", "saved"],
                   what="both written by the next save")


class FloatingWindow(CalendarCase):
    """The chip drag, the edge resizes and the remembered size."""

    def edge_point(self, p, which):
        g = p.geometry(CAL)
        if which == "right":
            return g["x"] + g["w"] - 3, g["y"] + g["h"] // 2
        return g["x"] + g["w"] // 2, g["y"] + g["h"] - 3

    def test_chip_drop_resizes_and_the_remembered_size(self):
        p = self.start()
        # Drag the chip off the rail and drop it.
        chip = p.element_center("main", "#cal-chip")
        drop = (500, 300)
        press_drag_release(self.display, chip, steps(chip, drop, 12), settle=0.4)
        p.wait_for_page(CAL)
        g = wait_until(lambda: (g := p.geometry(CAL))["mapped"] and g, what="calendar opened by the drop")
        # The frame hangs from its top centre, 24 px above the pointer.
        self.assertEqual((g["x"], g["y"]), (drop[0] - 180, drop[1] - 24))
        self.assertEqual((g["w"], g["h"]), (360, 540))
        wait_until(lambda: not p.geometry("ghost")["mapped"], what="ghost hidden after the drop")
        self.assertIn("ABOVE", p.xprop(CAL, "_NET_WM_STATE"))

        # Width: the right edge, far to the right, stops at 720; the left edge stays.
        start = self.edge_point(p, "right")
        press_drag_release(self.display, start, steps(start, (start[0] + 1000, start[1]), 10))
        wait_until(lambda: p.geometry(CAL)["w"] == 720, what="width at its maximum")
        self.assertEqual(p.geometry(CAL)["x"], g["x"])
        # Back to 400.
        start = self.edge_point(p, "right")
        press_drag_release(self.display, start, steps(start, (start[0] - 320, start[1]), 8))
        wait_until(lambda: p.geometry(CAL)["w"] == 400, what="width 400")
        # Height from the bottom edge.
        start = self.edge_point(p, "bottom")
        press_drag_release(self.display, start, steps(start, (start[0], start[1] + 60), 6))
        wait_until(lambda: p.geometry(CAL)["h"] == 600, what="height 600")
        wait_until(lambda: (s := p.read_json("settings.json")) and (s["calWidth"], s["calHeight"]) == (400, 600),
                   what="size in settings.json")

        # A release the page never hears (outside every window, the end command lost) still ends it.
        p.js(CAL, "(window.addEventListener('mouseup', (e) => e.stopImmediatePropagation(), true), true)")
        start = self.edge_point(p, "right")
        press_drag_release(self.display, start, steps(start, (start[0] + 100, start[1] + 300), 6))
        wait_until(lambda: p.geometry(CAL)["w"] == 500, what="width 500")
        self.display.xdotool("mousemove", start[0] + 250, start[1] + 300)
        time.sleep(0.5)
        self.assertEqual(p.geometry(CAL)["w"], 500, "the window no longer follows the pointer")
        wait_until(lambda: p.read_json("settings.json")["calWidth"] == 500, what="ended gesture saved")
        self.assertFalse(p.js("main", "false"))

        # Closing and opening again: the remembered size.
        p.click(CAL, "#cal-win-close")
        wait_until(lambda: CAL not in p.windows(), what="calendar closed")
        g2 = self.open_floating(p)
        self.assertEqual((g2["w"], g2["h"]), (500, 600))
        # Only one: the pop-out brings the open one forward.
        p.invoke("main", "calpostit_open", {"x": 10, "y": 10})
        time.sleep(0.5)
        self.assertEqual((p.geometry(CAL)["x"], p.geometry(CAL)["y"]), (g2["x"], g2["y"]))
        self.assertEqual(p.invoke("main", "calpostit_focus"), {"ok": True})


if __name__ == "__main__":
    unittest.main()
