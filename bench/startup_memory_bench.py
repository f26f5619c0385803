#!/usr/bin/env python3
"""Start-up time and idle memory of the program against a bare web view.

Each round starts the program and the bare reference (bench/bare_webview,
one GTK window with one web view on a page of the main page's size from a
custom scheme) one after the other, the first left idle while the second
starts, in alternating order, on one Xvfb display with openbox, each with
fresh data folders (so the program starts with its welcome memo).

- startup: exec -> the main page's first contentful paint, as the page itself
  recorded it (performance paint timing, on the page's own clock), made wall
  time with performance.timeOrigin and compared with the wall time taken right
  before the process was created. The program's window must be docked on a
  screen edge by then; its X geometry is watched from the outside and, should
  the window reach its docked place only after that paint, the later time
  counts (the first paint with the rail docked cannot come before it).
- memory_pss: PSS of the whole process tree (the program, its web and network
  processes) at idle, from /proc/PID/smaps_rollup. Both trees are sampled at
  the same moment, a fixed time after the later exec: PSS splits each shared
  library page among every process mapping it at that moment, so trees sampled
  at different moments (while other WebKit programs come and go on the
  machine) would not compare.
- memory_uss: the private part of the same samples (the pages no other process
  maps at that moment).
- window_cost: after the rounds, the program alone opens a floating note, the
  floating calendar and the settings window one after the other; the growth
  of its tree's PSS with each (once its anonymous memory has settled) is the
  cost of that kind of window, printed in the summary (no reference).

Nothing is polled while a program starts: the page is first asked 3 s after
exec, when its paint entry is long recorded.

Environment: PELBO_BENCH_REPEAT (rounds, default 5), PELBO_BENCH_SETTLE
(seconds from exec to the memory sample, default 20), PELBO_BIN, PELBO_PROBE,
PELBO_BENCH_BIN_DIR (where bare_webview was built).
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _benchlib as lib  # noqa: E402

FIRST_ASK_S = 3.0


def sleep_until(wall_s):
    delay = wall_s - time.time()
    if delay > 0:
        time.sleep(delay)


class Run:
    """One launch: started, its first paint read, memory sampled later."""

    def __init__(self, display, argv, expect_docked):
        self.watch = lib.GeometryWatch(display.name).start()
        self.launch = lib.Launch(display, argv, on_exec=lambda pid: setattr(self.watch, "pid", pid))
        self.expect_docked = expect_docked
        try:
            self.launch.start(wait_for_main=False)
            self.exec_s = self.launch.exec_time
            sleep_until(self.exec_s + FIRST_ASK_S)
            self.paint = lib.first_paint_wall(self.launch)
        except BaseException:
            # The watch's X connection must close before the display does.
            self.watch.stop()
            self.launch.cleanup()
            raise

    def sample_memory(self):
        self.pss, self.uss, _, self.parts = lib.tree_memory(self.launch.proc.pid)
        try:
            self.memos = self.launch.js("main", "typeof memos !== 'undefined' && Array.isArray(memos) ? "
                                                "memos.length : null")
        except (lib.harness.ProbeError, AssertionError):
            self.memos = None

    def finish(self):
        self.watch.stop()
        self.launch.cleanup()
        t0 = self.exec_s * 1000.0
        settled = self.watch.settled_at()
        self.edges = self.watch.on_screen_edge() or []
        final = self.watch.final()
        self.geometry = final[1] if final else None
        self.paint_ms = self.paint["wall"] - t0
        self.docked_ms = (settled - t0) if settled is not None else None
        self.late_dock = self.expect_docked and self.docked_ms is not None and self.docked_ms > self.paint_ms
        self.startup_s = (self.docked_ms if self.late_dock else self.paint_ms) / 1000.0
        return self


def round_of(display, first, second, settle_s):
    """Starts first, then second while first idles; samples both trees'
    memory at one moment, once second has settled, so shared library pages
    are divided among the same processes for both."""
    runs = []
    try:
        runs.append(Run(display, *first))
        sleep_until(runs[0].exec_s + settle_s)
        runs.append(Run(display, *second))
        sleep_until(runs[1].exec_s + settle_s)
        for r in runs:
            r.sample_memory()
    finally:
        for r in runs:
            r.finish()
    return runs


NOTE_MEMO = {"id": "w1", "title": "메모", "html": "가나다라마바사 아자차카타파하 " * 4, "color": "#fae5a0",
             "opacity": 1, "width": 260, "height": 240}
# (name, window label, how it opens): the settings window opens from the tray menu.
WINDOW_KINDS = (
    ("floating note", "postit-w1", lambda launch: launch.invoke("main", "postit_open", {"memo": NOTE_MEMO})),
    ("floating calendar", "cal-postit", lambda launch: launch.invoke("main", "calpostit_open", {"x": None, "y": None})),
    ("settings", "settings", lambda launch: launch.tray_item().choose("설정")),
)


def window_costs(display, settle_s):
    """PSS growth of the program's tree (MiB) as each kind of window opens."""
    launch = lib.Launch(display, [lib.program_binary()])
    costs = []
    try:
        launch.start(wait_for_main=True)
        before = lib.settled_memory(launch.proc.pid, settle_s)[0]
        for name, label, open_window in WINDOW_KINDS:
            open_window(launch)
            launch.wait_for_page(label)
            after = lib.settled_memory(launch.proc.pid, settle_s)[0]
            costs.append((name, after - before))
            before = after
    finally:
        launch.cleanup()
    return costs


def main():
    repeat = lib.env_int("PELBO_BENCH_REPEAT", 5)
    settle = max(FIRST_ASK_S + 1, lib.env_float("PELBO_BENCH_SETTLE", 20.0))
    program = [lib.program_binary()]
    bare_bin = lib.bench_binary("bare_webview")
    if not os.access(bare_bin, os.X_OK):
        print(f"startup_memory: no reference program at {bare_bin}")
        return 1
    page_bytes = lib.main_page_bytes()
    display = lib.harness.Display(window_manager=True)
    try:
        # A warm-up of each, not counted: the first start after a build reads
        # everything from disk. The program's docked size gives the reference
        # window its size, so both paint the same area.
        warm = Run(display, program, True).finish()
        _, _, width, height = warm.geometry or (0, 0, 360, 460)
        bare = [bare_bin, "--bytes", str(page_bytes), "--width", str(width), "--height", str(height)]
        Run(display, bare, False).finish()
        lib.log(f"reference page {page_bytes} bytes in a {width}x{height} window; settle {settle:.0f} s")

        progs, bares = [], []
        for i in range(repeat):
            pair = [(program, True), (bare, False)]
            if i % 2:
                pair.reverse()
            a, b = round_of(display, pair[0], pair[1], settle)
            p, r = (a, b) if i % 2 == 0 else (b, a)
            lib.log(f"round {i + 1}: program paint {p.paint_ms:.0f} ms, docked "
                    f"{'-' if p.docked_ms is None else round(p.docked_ms)} ms on {p.edges}, pss {p.pss:.1f} MiB | "
                    f"bare paint {r.paint_ms:.0f} ms, pss {r.pss:.1f} MiB")
            lib.result("startup", p.startup_s, r.startup_s, "s", goal=1.1)
            lib.result("memory_pss", p.pss, r.pss, "MiB", goal=1.1)
            lib.result("memory_uss", p.uss, r.uss, "MiB")
            progs.append(p)
            bares.append(r)

        docked = [r for r in progs if r.edges]
        before = [r for r in docked if not r.late_dock]
        lib.note("startup", f"first paint entry: {progs[0].paint['name']}; program window on a screen edge "
                            f"({', '.join(progs[0].edges) or 'none'}) in {len(docked)}/{len(progs)} runs, "
                            f"docked before its first paint in {len(before)}/{len(progs)}")
        dock_times = [r.docked_ms for r in progs if r.docked_ms is not None]
        if dock_times:
            lib.note("startup", f"program: docked at {statistics.median(dock_times):.0f} ms, first paint at "
                                f"{statistics.median(r.paint_ms for r in progs):.0f} ms after exec (medians)")
        late = [r for r in progs if r.late_dock]
        if late:
            lib.note("startup", f"{len(late)} run(s) docked after the first paint: the docking time counted there")
        lib.note("startup", f"reference: bare_webview, a page of {page_bytes} bytes (the main page with its "
                            f"files) from a custom scheme in a {width}x{height} window, WebKit's default renderer "
                            f"and settings")
        for kind, runs in (("program", progs), ("bare", bares)):
            names = sorted({n for r in runs for n in r.parts})
            parts = ", ".join(f"{n} {statistics.median(r.parts.get(n, 0) for r in runs):.1f}" for n in names)
            lib.note("memory_pss", f"{kind} tree PSS (MiB, medians): {parts}")
        counts = sorted({str(r.memos) for r in progs})
        lib.note("memory_pss", f"sampled {settle:.0f} s after the later exec of each pair, both trees at once; "
                               f"memos in the program's tab list: {', '.join(counts)}")
        lib.note("memory_uss", "private memory (Private_Clean + Private_Dirty) of the same trees at the same moments")
        costs = window_costs(display, min(settle, 10.0))
        print("SUMMARY window_cost per window, PSS growth of the tree: " +
              ", ".join(f"{name} {mib:+.1f} MiB" for name, mib in costs), flush=True)
    finally:
        display.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
