#!/usr/bin/env python3
"""Idle cost: the program's own CPU time over a stretch of idle seconds, docked
with the panel closed and the pointer away from it, as a percentage of one
core, beside the same figure for a minimal GTK window (bench/minimal_gtk.c)
measured over the same seconds on the same display.

The hover logic and the always-on-top keeper sleep until there is something to
do (the pointer moves, a command arrives, "main" loses its state). The figure
is the main process's user + system time (all its threads); the whole tree's
time (with the web processes) is printed beside it, and so are the wake-ups:
the voluntary context switches of every thread of the tree, and of the
reference, over the same seconds, with the threads that woke most and their
CPU time. A bare web view (bench/bare_webview, when built) idles beside them
as a second reference: WebKit's own idle cost (the memory monitor of its UI
process, the timers of its web process) shows there.

Measuring starts 30 s after the page reported the panel closed: until then the
web process is still finishing its start (its first full garbage collection
comes at about 15 s, the last start-up commands by about 30 s), which is not
idle. Every program gets the same wait.

    idle_cpu.py [--seconds S]

Environment: PELBO_IDLE_SECONDS (default 60), PELBO_IDLE_SETTLE (seconds
after the page is up before measuring, default 30), PELBO_BENCH_REPEAT (samples,
default 1), PELBO_BIN, PELBO_PROBE, PELBO_BENCH_BIN_DIR (where minimal_gtk
was built; without it the reference is compiled here with cc and pkg-config).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _benchlib as lib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User + system time of one process (all its threads), seconds."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rfind(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def thread_wakeups(pid):
    """Voluntary context switches of each live thread of one process, by thread id."""
    counts = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        counts[int(task)] = int(line.split()[1])
        except OSError:
            pass
    return counts


def tree_sum(root, per_process):
    """Sums a per-process figure over the tree; a process that ended counts 0."""
    total = 0
    for pid in lib.process_tree(root):
        try:
            total += per_process(pid)
        except OSError:
            pass
    return total


def tree_thread_wakeups(root):
    counts = {}
    for pid in lib.process_tree(root):
        try:
            counts.update(thread_wakeups(pid))
        except OSError:
            pass
    return counts


def thread_stats(root):
    """(name, voluntary context switches, CPU seconds) of each live thread of
    the tree, by thread id; the name is "process/thread"."""
    stats = {}
    for pid in lib.process_tree(root):
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            base = f"/proc/{pid}/task/{task}"
            try:
                with open(f"{base}/comm") as f:
                    name = f"{lib.process_name(pid)}/{f.read().strip()}"
                with open(f"{base}/status") as f:
                    switches = next(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches:"))
                with open(f"{base}/stat") as f:
                    stat = f.read()
            except (OSError, StopIteration):
                continue
            fields = stat[stat.rfind(")") + 2:].split()
            stats[int(task)] = (name, switches, (int(fields[11]) + int(fields[12])) / TICKS)
    return stats


def busiest_threads(before, after, wall, top=12):
    """The threads that woke most over the stretch, as "name rate/s (CPU)"
    texts; threads of one name are summed, a thread born in between counts
    from 0."""
    rates = {}
    for tid, (name, switches, cpu) in after.items():
        _, switches0, cpu0 = before.get(tid, (name, 0, 0.0))
        wake, used = rates.get(name, (0.0, 0.0))
        rates[name] = (wake + (switches - switches0) / wall, used + (cpu - cpu0) / wall * 100.0)
    ranked = sorted(rates.items(), key=lambda item: (-item[1][0], -item[1][1]))
    return [f"{name} {wake:.1f}/s ({used:.3f} %core)" for name, (wake, used) in ranked[:top] if wake > 0 or used > 0]


def wakeups_since(before, after):
    """Wake-ups between two readings of tree_thread_wakeups: a thread born in
    between counts from 0; one that ended counts nothing (its last switches
    are gone with it), so the figure never goes below 0."""
    return sum(n - before.get(tid, 0) for tid, n in after.items())


def tree_cpu_seconds(root):
    return float(tree_sum(root, cpu_seconds))


def reference_binary(workdir):
    built = lib.bench_binary("minimal_gtk")
    if os.environ.get("PELBO_BENCH_BIN_DIR") and os.access(built, os.X_OK):
        return built
    out = os.path.join(workdir, "minimal_gtk")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0"], capture_output=True, text=True,
                           check=True).stdout.split()
    subprocess.run(["cc", "-O2", os.path.join(HERE, "minimal_gtk.c"), "-o", out] + flags, check=True)
    return out


def sample(display, reference, seconds, settle):
    program = lib.harness.Program(display)
    ref = bare = None
    bare_bin = lib.bench_binary("bare_webview")
    try:
        display.xdotool("mousemove", 200, 900)
        program.start()
        ref = subprocess.Popen([reference], env=display.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.access(bare_bin, os.X_OK):
            bare = subprocess.Popen(["dbus-run-session", "--", bare_bin], env=display.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        lib.harness.wait_until(lambda: display.run("xdotool", "search", "--name", "minimal-gtk", check=False).strip(),
                               what="reference window")
        # Docked with the panel closed: the page reports it once it has loaded.
        lib.harness.wait_until(lambda: any("set_panel_open open=false" in l for l in program.log_lines()),
                               what="panel reported closed")
        time.sleep(settle)
        pid = program.proc.pid
        start_own, start_tree, start_ref = cpu_seconds(pid), tree_cpu_seconds(pid), cpu_seconds(ref.pid)
        start_wake, start_ref_wake = tree_thread_wakeups(pid), tree_thread_wakeups(ref.pid)
        start_bare = tree_cpu_seconds(bare.pid) if bare else 0.0
        start_threads = thread_stats(pid)
        start_bare_threads = thread_stats(bare.pid) if bare else {}
        began = time.monotonic()
        time.sleep(seconds)
        wall = time.monotonic() - began
        end_wake = tree_thread_wakeups(pid)
        threads = {"program": busiest_threads(start_threads, thread_stats(pid), wall)}
        if bare:
            threads["bare web view"] = busiest_threads(start_bare_threads, thread_stats(bare.pid), wall)
        bare_tree = (tree_cpu_seconds(bare.pid) - start_bare) / wall * 100.0 if bare else None
        own = (cpu_seconds(pid) - start_own) / wall * 100.0
        tree = (tree_cpu_seconds(pid) - start_tree) / wall * 100.0
        base = (cpu_seconds(ref.pid) - start_ref) / wall * 100.0
        wake = wakeups_since(start_wake, end_wake) / wall
        ref_wake = wakeups_since(start_ref_wake, tree_thread_wakeups(ref.pid)) / wall
        return own, tree, base, wall, wake, ref_wake, bare_tree, threads
    finally:
        if ref is not None and ref.poll() is None:
            ref.terminate()
            ref.wait(5)
        if bare is not None and bare.poll() is None:
            os.killpg(bare.pid, signal.SIGTERM)  # the bus session with the view and its web processes
            bare.wait(5)
        program.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=lib.env_float("PELBO_IDLE_SECONDS", 60.0))
    args = parser.parse_args()
    settle = lib.env_float("PELBO_IDLE_SETTLE", 30.0)
    repeat = lib.env_int("PELBO_BENCH_REPEAT", 1)

    workdir = tempfile.mkdtemp(prefix="pelbo-idle-")
    display = lib.harness.Display(window_manager=True)
    try:
        reference = reference_binary(workdir)
        for n in range(repeat):
            lib.log(f"idle sample {n + 1}/{repeat}: {args.seconds:g} s")
            own, tree, base, wall, wake, ref_wake, bare_tree, threads = sample(display, reference, args.seconds,
                                                                                settle)
            print(f"program {own:.3f} % of one core, minimal GTK window {base:.3f} %, "
                  f"ratio {own / base if base > 0 else float('inf'):.2f} ({wall:.1f} s)", flush=True)
            # The reference may use no measurable time at all; a floor of one
            # clock tick over the stretch keeps the ratio finite.
            floor = 100.0 / TICKS / wall
            lib.result("idle_cpu", own, max(base, floor), "%core")
            lib.note("idle_cpu", f"with its web processes {tree:.3f} %core")
            lib.result("idle_cpu_tree", tree, max(base, floor), "%core", goal=3)
            if bare_tree is not None:
                lib.result("idle_cpu_tree_vs_bare_webview", tree, max(bare_tree, floor), "%core")
            print(f"wake-ups of the tree {wake:.1f}/s, minimal GTK window {ref_wake:.1f}/s", flush=True)
            lib.result("idle_wakeups", wake, max(ref_wake, 1.0 / wall), "wakeups/s")
            for kind, ranked in threads.items():
                lib.note("idle_wakeups", f"{kind}, by thread: {', '.join(ranked) or 'none'}")
    finally:
        display.close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
