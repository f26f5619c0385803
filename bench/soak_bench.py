#!/usr/bin/env python3
"""Soak: the program's memory after scripted use against its memory at start.

Starts the program with fresh data folders holding three short memos, lets
it settle until its anonymous memory holds still, samples the PSS of its whole
process tree, then every few seconds takes one step of a cycle a person might
go through, for the given time:

    open the first memo -> type a line -> delete it again -> switch to the
    second memo -> back to the first -> close the panel

Tabs are clicked and text is typed with xdotool (real pointer and keys, so
the hover poll, click-through and focus take part); where that has no effect
(a part of the page that is not there yet, a window that keeps its clicks)
the step falls back to the page's own functions (openMemo, closePanel, ...)
and then to nothing, and the counts say which way each step went. Typed text
is deleted again, so the memo's size stays put and growth is the program's.

Beside it, on a display of its own, the bare web view (bench/bare_webview,
one web view on a page of the main page's size) gets the same keys at the
same steps, typed into an editable box of its page: the reference for what
WebKit's editing costs by itself. It has no tabs or panel, so the other steps
leave it idle.

After the last step the program settles the same way and the PSS is sampled
again. Both figures come from one process tree at two moments, so the shared
library part of PSS also moves with whatever else runs on the machine (so
does private memory: a library's pages count as private only while no other
process maps them); the anonymous memory (soak_anon: heaps, JIT, buffers)
does not, and is printed beside it.

    soak_bench.py [--minutes M] [--step S] [--cycle full|no-edits|edits|edits-undo]

Environment: PELBO_SOAK_MINUTES (default 10), PELBO_SOAK_STEP (seconds,
default 3), PELBO_BENCH_SETTLE (least idle seconds before each figure, default
20), PELBO_BIN, PELBO_PROBE, PELBO_BENCH_BIN_DIR (where bare_webview was
built; without it the soak runs without its reference).
"""
import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _benchlib as lib  # noqa: E402

SAMPLE_EVERY_S = 30.0
LINE = "soak line 0123456789 "
SEED = [
    {"id": f"soak{n}", "title": title, "color": color, "createdAt": 1700000000000 + n,
     "html": "".join(f"<div>{title} — {i}번째 줄, 가나다라마바사</div>" for i in range(1, 6))}
    for n, (title, color) in enumerate([("소크 하나", "#fae5a0"), ("소크 둘", "#cbe0f7"), ("소크 셋", "#f8d8d0")])
]

STATE_JS = """
const tabs = [...document.querySelectorAll('#tabs .tab')].map(t => {
  const r = t.getBoundingClientRect();
  return { id: t.dataset.id || null, x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height };
});
const ed = document.getElementById('editor');
let open = null;
try { open = typeof panelIsOpen === 'function' ? !!panelIsOpen() : document.body.classList.contains('panel-open'); }
catch (e) {}
let current = null;
try { current = typeof openId !== 'undefined' ? openId : null; } catch (e) {}
return { tabs, open, current, text: ed ? ed.textContent.length : null,
         focused: !!(ed && document.activeElement === ed) };
"""


def call_js(launch, body):
    try:
        return launch.eval("main", body, timeout=10)
    except (lib.harness.ProbeError, AssertionError):
        if launch._died():
            raise
        return None


class Driver:
    def __init__(self, launch):
        self.launch = launch
        self.display = launch.display
        self.counts = {}

    def count(self, step, how):
        key = f"{step}:{how}"
        self.counts[key] = self.counts.get(key, 0) + 1

    def state(self):
        return call_js(self.launch, STATE_JS) or {"tabs": [], "open": None, "current": None, "text": None}

    def window_origin(self):
        try:
            g = self.launch.geometry("main")
            return g["x"], g["y"]
        except Exception:  # noqa: BLE001 — no window yet or gone: the step falls back
            return None

    def click_tab(self, tab):
        origin = self.window_origin()
        if not origin or tab["w"] <= 0 or tab["h"] <= 0:
            return False
        x, y = int(origin[0] + tab["x"]), int(origin[1] + tab["y"])
        try:
            self.display.xdotool("mousemove", x, y)
            time.sleep(0.2)  # the hover poll takes the window's clicks back
            self.display.xdotool("click", "1")
        except AssertionError:
            return False
        return True

    def wait_for(self, predicate, timeout=1.5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            s = self.state()
            if predicate(s):
                return s
            time.sleep(0.1)
        return None

    def open_memo(self, which):
        s = self.state()
        if not s["tabs"]:
            self.count("open", "no tabs")
            return
        tab = s["tabs"][0 if which == "first" else min(1, len(s["tabs"]) - 1)]
        if s["open"] and s["current"] == tab["id"]:
            self.count("open", "already open")
            return
        wanted = lambda st: st["open"] and (st["current"] in (None, tab["id"]))  # noqa: E731
        if self.click_tab(tab) and self.wait_for(wanted):
            self.count("open", "click")
            return
        ok = call_js(self.launch, f"""
            const id = {json.dumps(tab['id'])};
            if (typeof openMemo === 'function') {{ openMemo(id); return 'openMemo'; }}
            if (typeof openPanel === 'function') {{ openPanel(id); return 'openPanel'; }}
            return null;""")
        self.count("open", ok or "no page function")

    def close_panel(self):
        s = self.state()
        if not s["open"]:
            self.count("close", "already closed")
            return
        tab = next((t for t in s["tabs"] if t["id"] == s["current"]), None)
        if tab and self.click_tab(tab) and self.wait_for(lambda st: st["open"] is False):
            self.count("close", "click")
            return
        ok = call_js(self.launch, """
            if (typeof closePanel === 'function') { closePanel(); return 'closePanel'; }
            return null;""")
        self.count("close", ok or "no page function")

    def focus_editor(self):
        """Puts the caret at the end of the editor and the keyboard on the window."""
        ok = call_js(self.launch, """
            const ed = document.getElementById('editor');
            if (!ed || !ed.isContentEditable || ed.offsetParent === null) return false;
            ed.focus();
            const sel = getSelection();
            sel.selectAllChildren(ed);
            sel.collapseToEnd();
            return document.activeElement === ed;""")
        if ok:
            try:
                self.display.xdotool("windowfocus", "--sync", self.launch.xid("main"))
            except AssertionError:
                pass
        return ok

    def edit(self, step, keys, expected_change, fallback_js):
        s = self.state()
        if s["text"] is None or not s["open"]:
            self.count(step, "no open editor")
            return
        if not self.focus_editor():
            self.count(step, "editor not focusable")
            return
        before = s["text"]
        try:
            self.display.xdotool(*keys)
        except AssertionError:
            pass
        if self.wait_for(lambda st: st["text"] is not None and st["text"] - before == expected_change, 1.0):
            self.count(step, "keys")
            return
        after = self.state()["text"]
        if after is not None and after != before:
            self.count(step, "keys (partial)")
            return
        self.count(step, "page" if call_js(self.launch, fallback_js) else "failed")

    def type_line(self):
        self.edit("type", ["type", "--delay", "15", LINE], len(LINE),
                  f"return document.execCommand('insertText', false, {json.dumps(LINE)});")

    def delete_line(self):
        self.edit("delete", ["key", "--delay", "10", "--repeat", str(len(LINE)), "BackSpace"], -len(LINE),
                  f"let ok = true; for (let i = 0; i < {len(LINE)}; i++) ok = document.execCommand('delete') && ok;"
                  " return ok;")

    def undo_line(self):
        self.edit("undo", ["key", "ctrl+z"], -len(LINE), "return document.execCommand('undo');")

    def steps(self, cycle="full"):
        actions = {"open first": lambda: self.open_memo("first"), "open second": lambda: self.open_memo("second"),
                   "close": self.close_panel, "type": self.type_line, "delete": self.delete_line,
                   "undo": self.undo_line, "wait": lambda: None}
        return [actions[name] for name in cycle_plan(cycle)]


def cycle_plan(cycle):
    """The steps of a cycle: "full" as above; "no-edits" the same with nothing
    typed (each edit step waits instead); "edits" only the typing and
    deleting, in the memo left open; "edits-undo" the same with the line taken
    back by the editor's undo, which keeps its history short. The parts alone
    tell whether growth follows the edits, the editor's undo history or the
    panel's opening and switching."""
    if cycle in ("edits", "edits-undo"):
        return ["open first"] + ["type", "delete" if cycle == "edits" else "undo"] * 3
    edits = ["wait", "wait"] if cycle == "no-edits" else ["type", "delete"]
    return ["open first"] + edits + ["open second", "open first", "close"]


# The reference's editable box, over its whole window.
REFERENCE_BOX_JS = """
const box = document.createElement('div');
box.contentEditable = 'true';
box.style.cssText = 'position:fixed;inset:0;z-index:1;background:#fff;font:13px sans-serif';
document.body.appendChild(box);
box.focus();
return document.activeElement === box;
"""


class Reference:
    """The bare web view on a display of its own, given the cycle's keys."""

    def __init__(self, width, height):
        self.display = lib.harness.Display(window_manager=True)
        argv = [lib.bench_binary("bare_webview"), "--bytes", str(lib.main_page_bytes()),
                "--width", str(width), "--height", str(height)]
        self.launch = lib.Launch(self.display, argv)
        self.counts = {}

    def start(self):
        self.launch.start()
        lib.harness.wait_until(lambda: call_js(self.launch, "return document.readyState === 'complete';"),
                               what="the reference's page")
        if not call_js(self.launch, REFERENCE_BOX_JS):
            raise AssertionError("the reference's box took no focus")
        self.display.xdotool("windowfocus", "--sync", self.launch.xid("main"))
        return self

    def steps(self, cycle):
        keys = {"type": ["type", "--delay", "15", LINE],
                "delete": ["key", "--delay", "10", "--repeat", str(len(LINE)), "BackSpace"],
                "undo": ["key", "ctrl+z"]}
        return [(lambda k=keys[name], n=name: self.press(n, k)) if name in keys else (lambda: None)
                for name in cycle_plan(cycle)]

    def press(self, name, keys):
        try:
            self.display.xdotool(*keys)
        except AssertionError:
            name += " failed"
        else:
            # The first line typed must show in the box, or the figure would
            # be that of an idle web view.
            if name == "type" and "type" not in self.counts:
                typed = call_js(self.launch, "return document.activeElement.textContent.length;")
                if typed != len(LINE):
                    raise AssertionError(f"the reference's box holds {typed} characters after a line of {len(LINE)}")
        self.counts[name] = self.counts.get(name, 0) + 1

    def cleanup(self):
        self.launch.cleanup()
        self.display.close()


def slope_per_hour(samples):
    """Least-squares slope of (seconds, MiB) samples, MiB per hour, as text."""
    if len(samples) < 3:
        return "n/a (too few samples)"
    n = len(samples)
    mt = sum(t for t, _ in samples) / n
    mv = sum(v for _, v in samples) / n
    den = sum((t - mt) ** 2 for t, _ in samples)
    return "n/a" if den == 0 else f"{sum((t - mt) * (v - mv) for t, v in samples) / den * 3600.0:+.1f} MiB/h"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=float, default=lib.env_float("PELBO_SOAK_MINUTES", 10.0))
    parser.add_argument("--step", type=float, default=lib.env_float("PELBO_SOAK_STEP", 3.0))
    parser.add_argument("--cycle", choices=("full", "no-edits", "edits", "edits-undo"), default="full")
    args = parser.parse_args()
    settle = max(3.0, lib.env_float("PELBO_BENCH_SETTLE", 20.0))
    duration = max(0.1, args.minutes) * 60.0

    display = lib.harness.Display(window_manager=True)
    # The harness's own start: it waits for the set-up and the page's start-up.
    lib.harness.BIN = lib.program_binary()
    launch = lib.harness.Program(display)
    reference = None
    try:
        launch.write_data_file("memos.json", json.dumps(SEED, ensure_ascii=False))
        launch.start(wait_for_main=True)
        pid = launch.proc.pid
        if os.access(lib.bench_binary("bare_webview"), os.X_OK):
            # The reference's window takes the program's docked size, so both
            # draw the same area.
            g = launch.geometry("main")
            reference = Reference(g["w"], g["h"])
            reference.start()
        else:
            lib.log(f"no reference program at {lib.bench_binary('bare_webview')}: the soak runs without it")
        pss0, _, anon0, parts0 = lib.settled_memory(pid, settle, by="anonymous")
        ref0 = lib.settled_memory(reference.launch.proc.pid, 3.0, by="anonymous")[2] if reference else None
        lib.log(f"start: PSS {pss0:.1f} MiB, anonymous {anon0:.1f} MiB; soaking {duration / 60:.1f} min")
        driver = Driver(launch)
        steps = driver.steps(args.cycle)
        ref_steps = reference.steps(args.cycle) if reference else None
        begin = time.monotonic()
        pss_samples, anon_samples = [(0.0, pss0)], [(0.0, anon0)]
        ref_samples = [(0.0, ref0)] if reference else []
        # Anonymous memory by process name, to tell which process grows.
        part_samples = {name: [(0.0, mib)] for name, mib in parts0.items()}
        next_sample = SAMPLE_EVERY_S
        i = 0
        while time.monotonic() - begin < duration:
            started = time.monotonic()
            steps[i % len(steps)]()
            if ref_steps:
                ref_steps[i % len(ref_steps)]()
            i += 1
            elapsed = time.monotonic() - begin
            if elapsed >= next_sample:
                pss, _, anon, parts_now = lib.tree_memory(pid, by="anonymous")
                pss_samples.append((elapsed, pss))
                anon_samples.append((elapsed, anon))
                for name, mib in parts_now.items():
                    part_samples.setdefault(name, []).append((elapsed, mib))
                if reference:
                    ref_samples.append((elapsed, lib.tree_memory(reference.launch.proc.pid, by="anonymous")[2]))
                next_sample += SAMPLE_EVERY_S
            time.sleep(max(0.0, args.step - (time.monotonic() - started)))
        used = time.monotonic() - begin
        pss1, _, anon1, parts = lib.settled_memory(pid, settle, by="anonymous")
        ref1 = lib.settled_memory(reference.launch.proc.pid, 3.0, by="anonymous")[2] if reference else None
        if launch._died():
            raise AssertionError("the program ended during the soak")
    finally:
        launch.cleanup()
        display.close()
        if reference:
            reference.cleanup()

    hours = used / 3600.0
    lib.result("soak_pss", pss1, pss0, "MiB")
    lib.result("soak_anon", anon1, anon0, "MiB")
    # The first use of the panel fills caches once; the second half of the
    # use shows whether memory keeps climbing past that.
    half = [(t, v) for t, v in pss_samples if t >= used / 2]
    half_anon = [(t, v) for t, v in anon_samples if t >= used / 2]
    print(f"SUMMARY soak_pss growth {(pss1 - pss0) / hours:+.1f} MiB/h from start to end (PSS {pss0:.1f} -> "
          f"{pss1:.1f} MiB over {used / 60:.1f} min of use, each after {settle:.0f} s or more idle); "
          f"trend over the second half of the use {slope_per_hour(half)}", flush=True)
    print(f"SUMMARY soak_anon growth {(anon1 - anon0) / hours:+.1f} MiB/h from start to end (anonymous {anon0:.1f} -> "
          f"{anon1:.1f} MiB); trend over the second half {slope_per_hour(half_anon)} "
          f"(goal: at most +10 MiB/h over the second half of a 60-minute soak)", flush=True)
    if reference:
        print(f"SUMMARY soak_anon reference: the bare web view given the same keys, {(ref1 - ref0) / hours:+.1f} MiB/h "
              f"from start to end (anonymous {ref0:.1f} -> {ref1:.1f} MiB); trend over the second half "
              f"{slope_per_hour([(t, v) for t, v in ref_samples if t >= used / 2])}", flush=True)
        lib.note("soak_anon", "the reference's keys: " + ", ".join(f"{k} {v}" for k, v in sorted(reference.counts.items()))
                 + "; its samples (min: anonymous MiB): " + " ".join(f"{t / 60:.1f}:{v:.0f}" for t, v in ref_samples))
    lib.note("soak_anon", "trend over the second half by process: " + ", ".join(
        f"{name} {slope_per_hour([(t, v) for t, v in samples if t >= used / 2])}"
        for name, samples in sorted(part_samples.items())))
    lib.note("soak_pss", f"{i} steps of the {args.cycle} cycle, one every {args.step:g} s: "
                         + ", ".join(f"{k} {v}" for k, v in sorted(driver.counts.items())))
    lib.note("soak_pss", "samples while in use (min: PSS/anonymous MiB): "
                         + " ".join(f"{t / 60:.1f}:{v:.0f}/{u:.0f}" for (t, v), (_, u) in zip(pss_samples, anon_samples)))
    for when, tree in (("start", parts0), ("end", parts)):
        lib.note("soak_pss", f"tree at the {when} (anonymous MiB): " + ", ".join(f"{k} {v:.1f}" for k, v in sorted(tree.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
