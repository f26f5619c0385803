"""Time from a keystroke in the editor to "memos.json" replaced on disk, for
memo files of 10, 1,000 and 10,000 memos of about 2 KB.

The page waits 500 ms of quiet before it saves, so the time printed is that
debounce plus the page's work, the command channel, the native side and the
atomic write. The reference of each sample is the debounce plus a plain
write and fsync of the same file's bytes, measured right after it. The goal:
at most 200 ms past the debounce at 10,000 memos. Runs the real program under
Xvfb through the end-to-end harness:

  PELBO_BIN=build/pelbo PELBO_PROBE=build/tests/libpelbo_probe.so \
      python3 bench/keystroke_save.py [--keys N] [--large-keys N] [--counts 10,10000]

Prints a table and, for bench/run, one line per keystroke and the goal:
  BENCH keystroke_save_<count> value=<ms> ref=<ms> unit=ms
  SUMMARY keystroke_save_10000 <median past the debounce against the goal>
"""
import argparse
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Display, Program, wait_until  # noqa: E402

DEBOUNCE_MS = 500
GOAL_COUNT = 10000
GOAL_PAST_DEBOUNCE_MS = 200
LINE = "<div>오늘 할 일: 장보기, 은행 들르기, 보고서 마무리 — call Kim at 3pm</div>"


def memo_file(count):
    html = ""
    while len(html.encode()) < 2000:
        html += LINE
    return json.dumps([{"id": f"m{i}", "title": f"메모 {i}", "html": html, "color": "#fae5a0",
                        "createdAt": 1700000000000 + i} for i in range(count)], ensure_ascii=False)


def plain_write_ms(path, scratch):
    """The reference write: the same bytes to another file, flushed to disk."""
    with open(path, "rb") as f:
        data = f.read()
    start = time.monotonic()
    fd = os.open(scratch, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        os.fsync(fd)
    finally:
        os.close(fd)
    return (time.monotonic() - start) * 1000


def file_identity(path):
    st = os.stat(path)
    return (st.st_ino, st.st_mtime_ns)


def measure(display, count, keys):
    program = Program(display)
    try:
        program.write_data_file("memos.json", memo_file(count))
        program.start()
        wait_until(lambda: program.js("main", "typeof memosLoaded !== 'undefined' && memosLoaded === true"),
                   timeout=60, what="memos loaded")
        program.eval("main", "toggleMemo(memos[0].id); return true;")
        time.sleep(0.8)
        path = program.data_file("memos.json")
        scratch = os.path.join(program.home, "plain.json")
        times, refs = [], []
        for _ in range(keys):
            focus_editor(display, program)
            before = file_identity(path)
            start = time.monotonic()
            display.xdotool("key", "a")
            deadline = start + 30
            while file_identity(path) == before:
                if time.monotonic() > deadline:
                    raise RuntimeError("memos.json was not replaced")
                time.sleep(0.001)
            times.append((time.monotonic() - start) * 1000)
            time.sleep(0.2)
            refs.append(DEBOUNCE_MS + plain_write_ms(path, scratch))
        return times, refs
    finally:
        program.cleanup()


def focus_editor(display, program):
    """Clicks into the editor until the window has the keyboard focus there.
    The window is re-docked while the page settles and only takes clicks once
    the hover poll has seen the pointer, so one click may not be enough."""
    def focused():
        if program.js("main", "document.hasFocus() && document.activeElement.id === 'editor'"):
            return True
        r = program.js("main", "(() => { const r = document.getElementById('editor').getBoundingClientRect();"
                               " return [r.left, r.top]; })()")
        g = program.geometry("main")
        display.xdotool("mousemove", int(g["x"] + r[0] + 30), int(g["y"] + r[1] + 10))
        time.sleep(0.3)
        display.xdotool("click", 1)
        time.sleep(0.2)
        return program.js("main", "document.hasFocus() && document.activeElement.id === 'editor'")
    wait_until(focused, timeout=30, interval=0.2, what="editor focused")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    try:
        default_keys = max(1, int(os.environ.get("PELBO_BENCH_REPEAT", "5")))
    except ValueError:
        default_keys = 5
    parser.add_argument("--keys", type=int, default=default_keys, help="keystrokes per memo count")
    # Each program start at 10,000 memos costs seconds; fewer keys keep the run short.
    parser.add_argument("--large-keys", type=int, default=min(default_keys, 3),
                        help="keystrokes at 10,000 memos")
    parser.add_argument("--counts", default="10,1000,10000", help="memo counts to measure")
    args = parser.parse_args()
    counts = [int(c) for c in args.counts.split(",")]
    display = Display(window_manager=True)
    lines = []
    try:
        print(f"{'memos':>8} {'median ms':>10} {'min ms':>8} {'max ms':>8} {'past debounce ms':>17} "
              f"{'ref ms':>8} {'ratio':>6}")
        for count in counts:
            times, refs = measure(display, count, args.large_keys if count >= GOAL_COUNT else args.keys)
            med = statistics.median(times)
            ref = statistics.median(refs)
            print(f"{count:>8} {med:>10.1f} {min(times):>8.1f} {max(times):>8.1f} {med - DEBOUNCE_MS:>17.1f} "
                  f"{ref:>8.1f} {med / ref:>6.2f}", flush=True)
            lines += [f"BENCH keystroke_save_{count} value={t:.2f} ref={r:.2f} unit=ms" for t, r in zip(times, refs)]
            if count == GOAL_COUNT:
                past = med - DEBOUNCE_MS
                lines.append(f"SUMMARY keystroke_save_{count} median {med:.0f} ms, {past:.0f} ms past the "
                             f"{DEBOUNCE_MS} ms quiet wait (reference: the wait plus a plain write and fsync, "
                             f"{ref:.0f} ms); goal: at most {GOAL_PAST_DEBOUNCE_MS} ms past the wait: "
                             f"{'met' if past <= GOAL_PAST_DEBOUNCE_MS else 'MISSED'}")
    finally:
        display.close()
    for line in lines:
        print(line)


if __name__ == "__main__":
    main()
