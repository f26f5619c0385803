#!/usr/bin/env python3
"""Memory of floating notes and the time to open one, against bare related views.

Each round, for 0, 1, 5 and 10 notes: the program starts with fresh data
folders and opens that many notes (postit_open from the main page, each note
260 x 240 like a fresh one), and the bare reference (bench/bare_webview)
starts with as many extra 260 x 240 windows whose web views are related to
its first view, on a page of the note page's size. Which of the two starts
first alternates by round; both trees are sampled at one moment, a fixed time
after the later one had all its windows painted, so shared library pages are
divided among the same processes for both (see startup_memory_bench.py).

- notes_pss_<N>: PSS of the whole process tree with N notes, against the bare
  view with N related views.
- note_cost: (PSS with 10 notes - PSS with none) / 10, the cost of one more
  note, against the same for the bare related views. Goal: at most 1.5 times.
- note_open: from the main page's postit_open call to the new note page's first paint,
  against from the signal that makes bare_webview open one more related view
  to that view's first paint, both taken with the ten notes (views) open.
  Goal: at most 1.5 times.

Environment: PELBO_BENCH_REPEAT (rounds, default 5), PELBO_BENCH_SETTLE
(seconds of idling before the memory sample, default 12), PELBO_BIN,
PELBO_PROBE, PELBO_BENCH_BIN_DIR.
"""
import json
import os
import signal
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _benchlib as lib  # noqa: E402

COUNTS = (0, 1, 5, 10)
NOTE_FILES = ("postit.html", "postit-bridge.js", "tooltip.js", "postit.js", "skins/classic.css")


def note_page_bytes():
    ui = os.path.join(lib.SOURCE, "ui")
    return sum(os.path.getsize(os.path.join(ui, f)) for f in NOTE_FILES if os.path.isfile(os.path.join(ui, f)))


def memo(i):
    return {"id": f"n{i}", "title": f"메모 {i}", "html": "가나다라마바사 아자차카타파하 " * 4, "color": "#fae5a0",
            "opacity": 1, "width": 260, "height": 240}


def first_paint(launch, label):
    return lib.first_paint_wall(launch, label)["wall"]


class Program:
    def __init__(self, display, notes):
        self.launch = lib.Launch(display, [lib.program_binary()])
        self.launch.write_data_file("memos.json", json.dumps([memo(i) for i in range(notes + 1)],
                                                             ensure_ascii=False))
        self.launch.start(wait_for_main=True)
        lib.harness.wait_until(lambda: self.launch.js("main", "typeof memosLoaded !== 'undefined' && memosLoaded"),
                               what="memos loaded")
        for i in range(notes):
            self.launch.invoke("main", "postit_open", {"memo": memo(i)})
        for i in range(notes):
            first_paint(self.launch, f"postit-n{i}")
        self.ready_s = time.time()
        self.notes = notes

    def time_one_more(self):
        # From the moment the main page asks, on the page's own clock: the
        # probe's way into the page is not part of opening a note.
        started = self.launch.eval("main", f"""
            const t = performance.timeOrigin + performance.now();
            await window.__PELBO__.invoke('postit_open', {{ memo: {json.dumps(memo(self.notes))} }});
            return t;""")
        return (first_paint(self.launch, f"postit-n{self.notes}") - started) / 1000.0


class Bare:
    def __init__(self, display, views, page_bytes, note_bytes):
        argv = [lib.bench_binary("bare_webview"), "--bytes", str(page_bytes), "--related", str(views),
                "--related-bytes", str(note_bytes)]
        self.launch = lib.Launch(display, argv)
        self.launch.start()
        first_paint(self.launch, "main")
        if views:
            lib.harness.wait_until(lambda: sum(1 for l in self.launch.windows() if l == "related") >= 1,
                                   what="related views")
            # Every related view painted: the probe reaches the first of that
            # role, so wait until the count of windows is complete and that one painted.
            first_paint(self.launch, "related")
            time.sleep(1.0)
        self.ready_s = time.time()

    def time_one_more(self):
        started = time.time() * 1000.0
        os.kill(self.launch.proc.pid, signal.SIGUSR1)
        return (first_paint(self.launch, "extra") - started) / 1000.0


def main():
    repeat = lib.env_int("PELBO_BENCH_REPEAT", 5)
    settle = lib.env_float("PELBO_BENCH_SETTLE", 12.0)
    if not os.access(lib.bench_binary("bare_webview"), os.X_OK):
        print("notes: no bare_webview reference built")
        return 1
    page_bytes, note_bytes = lib.main_page_bytes(), note_page_bytes()
    display = lib.harness.Display(window_manager=True)
    costs = []
    try:
        Program(display, 1).launch.cleanup()  # warm-up: the first start after a build reads from disk
        for r in range(repeat):
            pss = {}
            for n in COUNTS:
                makers = [lambda n=n: Program(display, n), lambda n=n: Bare(display, n, page_bytes, note_bytes)]
                if r % 2:
                    makers.reverse()
                runs = []
                try:
                    for make in makers:
                        runs.append(make())
                    time.sleep(max(0.0, max(x.ready_s for x in runs) + settle - time.time()))
                    prog, bare = (runs[0], runs[1]) if isinstance(runs[0], Program) else (runs[1], runs[0])
                    p_pss = lib.tree_memory(prog.launch.proc.pid)[0]
                    b_pss = lib.tree_memory(bare.launch.proc.pid)[0]
                    pss[n] = (p_pss, b_pss)
                    lib.result(f"notes_pss_{n}", p_pss, b_pss, "MiB")
                    lib.log(f"round {r + 1}, {n} notes: program {p_pss:.1f} MiB, bare {b_pss:.1f} MiB")
                    if n == COUNTS[-1]:
                        p_open, b_open = prog.time_one_more(), bare.time_one_more()
                        lib.result("note_open", p_open, b_open, "s", goal=1.5)
                        lib.log(f"round {r + 1}: one more note {p_open * 1000:.0f} ms, "
                                f"one more related view {b_open * 1000:.0f} ms")
                finally:
                    for x in runs:
                        x.launch.cleanup()
            top = COUNTS[-1]
            cost = ((pss[top][0] - pss[0][0]) / top, (pss[top][1] - pss[0][1]) / top)
            costs.append(cost)
            lib.result("note_cost", cost[0], cost[1], "MiB", goal=1.5)
        lib.note("note_cost", "per extra note (MiB, medians): program "
                              f"{statistics.median(c[0] for c in costs):.2f}, bare related view "
                              f"{statistics.median(c[1] for c in costs):.2f}")
        lib.note("notes_pss_0", f"reference: bare_webview on a page of {page_bytes} bytes plus N related "
                                f"260x240 views on pages of {note_bytes} bytes (the note page with its files); "
                                f"sampled {settle:.0f} s after the later tree was ready, both at once")
    finally:
        display.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
