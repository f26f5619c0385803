#!/usr/bin/env python3
"""Idle cost: the program's own CPU time over a stretch of idle seconds, docked
with the panel closed and the pointer away from it, as a percentage of one
core, beside the same figure for a minimal GTK window (bench/minimal_gtk.c)
measured over the same seconds on the same display.

The hover logic sleeps until the pointer moves (a round at most twice a second
while it rests) and the always-on-top keeper wakes twice a second. The figure
is the main process's user + system time (all its threads); the whole tree's
time (with the web processes) is printed beside it, and so are the wake-ups:
the voluntary context switches of every thread of the tree, and of the
reference, over the same seconds.

    idle_cpu.py [--seconds S]

Environment: PELBO_IDLE_SECONDS (default 60), PELBO_IDLE_SETTLE (seconds
after start before measuring, default 5), PELBO_BENCH_REPEAT (samples,
default 1), PELBO_BIN, PELBO_PROBE, PELBO_BENCH_BIN_DIR (where minimal_gtk
was built; without it the reference is compiled here with cc and pkg-config).
"""
import argparse
import os
import shutil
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


def wakeups(pid):
    """Voluntary context switches of every thread of one process."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def tree_sum(root, per_process):
    """Sums a per-process figure over the tree; a process that ended counts 0."""
    total = 0
    for pid in lib.process_tree(root):
        try:
            total += per_process(pid)
        except OSError:
            pass
    return total


def tree_wakeups(root):
    return tree_sum(root, wakeups)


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
    ref = None
    try:
        display.xdotool("mousemove", 200, 900)
        program.start()
        ref = subprocess.Popen([reference], env=display.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lib.harness.wait_until(lambda: display.run("xdotool", "search", "--name", "minimal-gtk", check=False).strip(),
                               what="reference window")
        # Docked with the panel closed: the page reports it once it has loaded.
        lib.harness.wait_until(lambda: any("set_panel_open open=false" in l for l in program.log_lines()),
                               what="panel reported closed")
        time.sleep(settle)
        pid = program.proc.pid
        start_own, start_tree, start_ref = cpu_seconds(pid), tree_cpu_seconds(pid), cpu_seconds(ref.pid)
        start_wake, start_ref_wake = tree_wakeups(pid), tree_wakeups(ref.pid)
        began = time.monotonic()
        time.sleep(seconds)
        wall = time.monotonic() - began
        own = (cpu_seconds(pid) - start_own) / wall * 100.0
        tree = (tree_cpu_seconds(pid) - start_tree) / wall * 100.0
        base = (cpu_seconds(ref.pid) - start_ref) / wall * 100.0
        wake = (tree_wakeups(pid) - start_wake) / wall
        ref_wake = (tree_wakeups(ref.pid) - start_ref_wake) / wall
        return own, tree, base, wall, wake, ref_wake
    finally:
        if ref is not None and ref.poll() is None:
            ref.terminate()
            ref.wait(5)
        program.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=lib.env_float("PELBO_IDLE_SECONDS", 60.0))
    args = parser.parse_args()
    settle = lib.env_float("PELBO_IDLE_SETTLE", 5.0)
    repeat = lib.env_int("PELBO_BENCH_REPEAT", 1)

    workdir = tempfile.mkdtemp(prefix="pelbo-idle-")
    display = lib.harness.Display(window_manager=True)
    try:
        reference = reference_binary(workdir)
        for n in range(repeat):
            lib.log(f"idle sample {n + 1}/{repeat}: {args.seconds:g} s")
            own, tree, base, wall, wake, ref_wake = sample(display, reference, args.seconds, settle)
            print(f"program {own:.3f} % of one core, minimal GTK window {base:.3f} %, "
                  f"ratio {own / base if base > 0 else float('inf'):.2f} ({wall:.1f} s)", flush=True)
            # The reference may use no measurable time at all; a floor of one
            # clock tick over the stretch keeps the ratio finite.
            floor = 100.0 / TICKS / wall
            lib.result("idle_cpu", own, max(base, floor), "%core")
            lib.note("idle_cpu", f"with its web processes {tree:.3f} %core")
            lib.result("idle_cpu_tree", tree, max(base, floor), "%core", goal=3)
            print(f"wake-ups of the tree {wake:.1f}/s, minimal GTK window {ref_wake:.1f}/s", flush=True)
            lib.result("idle_wakeups", wake, max(ref_wake, 1.0 / wall), "wakeups/s")
    finally:
        display.close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
