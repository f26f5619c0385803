#!/usr/bin/env python3
"""Smoothness and CPU of the pointer gestures, against a bare program doing
the same window work.

Each round, for the span resize (the panel's length grip) and for a peel (a
tab pulled off the rail, its card following the pointer): the program runs
with fresh data folders, the gesture is started with a real press, and the
pointer is then driven along the same scripted path (one move every 16 ms,
about three seconds, by one xdotool chain). The reference, bench/bare_webview
with --follow-pointer, is a bare web view that does the same window work from
its own main loop at the same rate: for the span it makes its window reach
the pointer, for the peel it moves a second 260 x 240 web-view window with
the pointer. Which of the two runs first alternates by round.

- span_fps, peel_fps: frames the main page ran per second while the pointer
  moved (the page's own requestAnimationFrame timing), against the bare
  main view's. Goal: at least 0.9 times the bare figure (the ratio printed
  is bare / program, so that the goal reads as a maximum: at most 1.11).
- span_cpu, peel_cpu: CPU seconds of the whole process tree (the program
  and its web processes) over the same stretch, against the bare tree's.
  Goal: at most 2 times.

Environment: PELBO_BENCH_REPEAT (rounds, default 5), PELBO_BENCH_GESTURES
(which to run: "span", "peel" or both, the default, separated by commas),
PELBO_BENCH_GESTURE_SECONDS, PELBO_BENCH_COMPOSITOR=1 (under xcompmgr),
PELBO_BIN, PELBO_PROBE, PELBO_BENCH_BIN_DIR.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _benchlib as lib  # noqa: E402

SCREEN_W, SCREEN_H = 1920, 1080
TICK = os.sysconf("SC_CLK_TCK")
STEP_S = 0.016
MEMOS = [{"id": m, "title": t, "html": "가나다라 마바사", "color": "#fae5a0", "createdAt": 1}
         for m, t in (("a", "첫째"), ("b", "둘째"), ("c", "셋째"))]

COUNT_FRAMES = """
if (!window.__frames) {
  window.__frames = [];
  const tick = (t) => { window.__frames.push(t); requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
}
return performance.now();
"""


def tree_cpu_s(root):
    total = 0
    for pid in lib.process_tree(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            continue
    return total / TICK


def oscillate(a, b, seconds):
    """Pointer points from a to b and back, one per 16 ms, for `seconds`."""
    n = 25
    leg = [(int(a[0] + (b[0] - a[0]) * i / n), int(a[1] + (b[1] - a[1]) * i / n)) for i in range(1, n + 1)]
    path = []
    while len(path) * STEP_S < seconds:
        path += leg + leg[::-1]
    return path


def follow(launch, path):
    """Drives the pointer along path in one xdotool chain and answers (fps of
    the main page, CPU seconds of the tree) over that stretch."""
    args = []
    for x, y in path:
        args += ["mousemove", str(x), str(y), "sleep", str(STEP_S)]
    t0 = launch.eval("main", COUNT_FRAMES)
    cpu0 = tree_cpu_s(launch.proc.pid)
    launch.display.xdotool(*args)
    cpu1 = tree_cpu_s(launch.proc.pid)
    t1 = launch.js("main", "performance.now()")
    frames = launch.js("main", f"window.__frames.filter((t) => t >= {t0} && t <= {t1}).length")
    return frames / ((t1 - t0) / 1000.0), cpu1 - cpu0


def element_point(launch, selector):
    r = launch.js("main", f"""(() => {{ const r = document.querySelector({json.dumps(selector)})
        .getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; }})()""")
    g = launch.geometry("main")
    return int(g["x"] + r[0]), int(g["y"] + r[1])


def press_at(display, point):
    display.xdotool("mousemove", *point)
    time.sleep(0.5)  # the hover poll lets the window take the press
    display.xdotool("mousedown", 1)
    time.sleep(0.1)


class Program:
    def __init__(self, display):
        self.display = display
        self.launch = lib.Launch(display, [lib.program_binary()])
        self.launch.write_data_file("memos.json", json.dumps(MEMOS, ensure_ascii=False))
        self.launch.write_data_file("settings.json", json.dumps({"x": SCREEN_W - 100.0, "y": 0.0}))
        self.launch.start(wait_for_main=True)
        lib.harness.wait_until(lambda: self.launch.js("main", "typeof memosLoaded !== 'undefined' && memosLoaded"),
                               what="memos loaded")
        time.sleep(1.0)

    def span(self, seconds):
        d = self.display
        d.xdotool("mousemove", *element_point(self.launch, '#tabs .tab[data-id="a"]'))
        time.sleep(0.4)
        d.xdotool("click", 1)
        lib.harness.wait_until(lambda: self.launch.js("main", "openId") == "a", what="memo open")
        time.sleep(0.6)
        x, y = element_point(self.launch, "#panel-resize-span")
        press_at(d, (x, y))
        out = follow(self.launch, oscillate((x, y), (x, y + 400), seconds))
        d.xdotool("mouseup", 1)
        return out

    def peel(self, seconds):
        d = self.display
        x, y = element_point(self.launch, '#tabs .tab[data-id="b"]')
        press_at(d, (x, y))
        for step in range(1, 11):
            d.xdotool("mousemove", x, y + step)
            time.sleep(0.02)
        for step in range(1, 11):
            d.xdotool("mousemove", x - 60 * step, y + 10)
            time.sleep(0.02)
        lib.harness.wait_until(lambda: self.launch.geometry("peel")["mapped"], what="peel card")
        out = follow(self.launch, oscillate((x - 600, y + 10), (x - 1000, y + 300), seconds))
        d.xdotool("mouseup", 1)
        return out

    def close(self):
        self.launch.cleanup()


class Bare:
    def __init__(self, display, mode):
        self.display = display
        argv = [lib.bench_binary("bare_webview"), "--width", "754", "--height", "460", "--follow-pointer", mode]
        if mode == "move":
            argv += ["--related", "1"]
        self.launch = lib.Launch(display, argv)
        self.launch.start()
        lib.first_paint_wall(self.launch, "main")
        time.sleep(1.0)

    def run(self, seconds, a, b):
        self.display.xdotool("mousemove", *a)
        time.sleep(0.3)
        return follow(self.launch, oscillate(a, b, seconds))

    def close(self):
        self.launch.cleanup()


def main():
    repeat = lib.env_int("PELBO_BENCH_REPEAT", 5)
    seconds = lib.env_float("PELBO_BENCH_GESTURE_SECONDS", 3.0)
    wanted = os.environ.get("PELBO_BENCH_GESTURES", "span,peel").split(",")
    if not os.access(lib.bench_binary("bare_webview"), os.X_OK):
        print("gesture: no bare_webview reference built")
        return 0
    display = lib.harness.Display(window_manager=True, compositor=os.environ.get("PELBO_BENCH_COMPOSITOR") == "1")
    try:
        for r in range(repeat):
            for gesture, mode in (("span", "span"), ("peel", "move")):
                if gesture not in wanted:
                    continue
                measured = {}
                order = ("program", "bare") if r % 2 == 0 else ("bare", "program")
                for who in order:
                    if who == "program":
                        prog = Program(display)
                        try:
                            measured[who] = prog.span(seconds) if gesture == "span" else prog.peel(seconds)
                        finally:
                            prog.close()
                    else:
                        bare = Bare(display, mode)
                        try:
                            g = bare.launch.geometry("main")
                            x = g["x"] + g["w"] // 2
                            if gesture == "span":
                                measured[who] = bare.run(seconds, (x, 460), (x, 860))
                            else:
                                measured[who] = bare.run(seconds, (700, 200), (300, 500))
                        finally:
                            bare.close()
                (p_fps, p_cpu), (b_fps, b_cpu) = measured["program"], measured["bare"]
                lib.log(f"round {r + 1} {gesture}: program {p_fps:.1f} fps {p_cpu:.2f} s CPU, "
                        f"bare {b_fps:.1f} fps {b_cpu:.2f} s CPU")
                lib.result(f"{gesture}_fps", b_fps, p_fps, "fps(bare/program)", goal=round(1 / 0.9, 3))
                lib.result(f"{gesture}_cpu", p_cpu, b_cpu, "s", goal=2)
        lib.note("span_fps", "value is the bare view's frames per second, ref the program's main page: "
                             "the ratio is bare / program, goal <= 1.111 (program >= 0.9 x bare)")
        lib.note("span_cpu", f"CPU seconds of the process tree over {seconds:g} s of pointer moves every 16 ms")
    finally:
        display.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
