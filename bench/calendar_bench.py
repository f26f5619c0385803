#!/usr/bin/env python3
"""The docked calendar's page work with a large schedule, against one frame.

The program starts with 2,000 schedule items spread over ten years (one in
ten of them spanning two to five days) and opens the docked calendar. On the
page's own clock (performance.now), each sample times the synchronous work
of one user step plus the style and layout it causes (a forced layout read):

- cal_month_switch: one month forward (`calNextMonth`, as the "›" button does);
- cal_add_item: adding an item through the input (`calAddItem`: the grid
  and the day's list are drawn again), each on another day of the month.

Each sample is the median of 40 steps; the worst step of each round is
printed as a note. Reference: one frame, 16 ms. Goal: at most 1 frame.

The store write of the whole schedule runs after the frame that shows the
change; what sending it costs the page (the bridge's message with the
schedule as its argument) is printed as a note, cal_store_write.

Environment: PELBO_BENCH_REPEAT (rounds, default 5), PELBO_BIN, PELBO_PROBE.
"""
import datetime
import json
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _benchlib as lib  # noqa: E402

FRAME_MS = 16.0
ITEMS = 2000
STEPS = 40
COLORS = ["#4c6ef5", "#e5686d", "#f4b400", "#2bb673", "#a06cd5", "#9aa0ac"]


def big_schedule(seed=7):
    rnd = random.Random(seed)
    start = datetime.date(2021, 1, 1)
    days = (datetime.date(2031, 1, 1) - start).days
    schedule = {}
    for i in range(ITEMS):
        day = start + datetime.timedelta(days=rnd.randrange(days))
        item = {"text": f"일정 {i} 회의와 준비", "done": rnd.random() < 0.3, "color": rnd.choice(COLORS)}
        if i % 10 == 0:
            item["end"] = (day + datetime.timedelta(days=rnd.randint(1, 4))).isoformat()
        schedule.setdefault(day.isoformat(), []).append(item)
    return dict(sorted(schedule.items()))


MEASURE = """
  const steps = %d;
  const times = [];
  const input = document.getElementById('cal-day-input');
  for (let i = 0; i < steps; i += 1) {
    const t0 = performance.now();
    %s
    void document.getElementById('cal-grid').offsetHeight;
    times.push(performance.now() - t0);
    // Let the deferred store write and the reload it causes run between steps.
    await new Promise((r) => setTimeout(r, 150));
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], worst: times[times.length - 1] };
"""

WRITE_COST = """
  const times = [];
  for (let i = 0; i < 10; i += 1) {
    const t0 = performance.now();
    const sent = memoAPI.storeWrite('calendar', schedule);
    times.push(performance.now() - t0);
    await sent;
  }
  times.sort((a, b) => a - b);
  return times[5];
"""

STEP_MONTH = "calNextMonth();"
# Each item on another day of the shown month, as when a month is planned:
# the day's list keeps its usual length.
STEP_ADD = "calSel = calY + '-' + String(calM + 1).padStart(2, '0') + '-' + String(1 + (i % 28)).padStart(2, '0'); " \
           "input.value = '새 일정 ' + i; calAddItem();"


def main():
    repeat = lib.env_int("PELBO_BENCH_REPEAT", 5)
    display = lib.harness.Display(window_manager=True)
    try:
        for r in range(repeat):
            p = lib.harness.Program(display)
            try:
                p.write_data_file("calendar.json", json.dumps(big_schedule(), ensure_ascii=False))
                p.start()
                lib.harness.wait_until(lambda: p.js("main", "typeof memosLoaded !== 'undefined' && memosLoaded"),
                                       what="memos loaded")
                p.click("main", "#cal-chip")
                lib.harness.wait_until(lambda: p.js("main", "calMode"), what="docked calendar open")
                # Start in the middle of the ten years.
                p.js("main", "(calShowMonth(2025, 0), renderCal(), true)")
                for name, step in (("cal_month_switch", STEP_MONTH), ("cal_add_item", STEP_ADD)):
                    got = p.eval("main", MEASURE % (STEPS, step), timeout=120)
                    lib.result(name, got["median"], FRAME_MS, "ms", goal=1.0)
                    lib.note(name, f"round {r + 1}: worst of {STEPS} steps {got['worst']:.2f} ms")
                write = p.eval("main", WRITE_COST, timeout=120)
                lib.note("cal_store_write", f"round {r + 1}: sending the schedule takes {write:.1f} ms of page time "
                                            f"(median of 10)")
            finally:
                p.cleanup()
    finally:
        display.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
