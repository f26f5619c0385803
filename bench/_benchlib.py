"""Helpers shared by the benchmarks of bench/ (not a benchmark itself: the
leading underscore keeps bench/run from running it).

- Launching a program (the real one or a reference) the way the end-to-end
  harness does, with the probe preloaded, without polling it while it starts.
- PSS and private memory of a whole process tree from /proc.
- A watcher of a window's X geometry (through libX11 with ctypes, so polling
  costs no process spawns) to tell when the window reached its final place.
- The result lines that bench/run collects.
"""
import contextlib
import ctypes
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("PELBO_SOURCE_DIR", os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import harness  # noqa: E402  (the end-to-end harness: Display, Program, probe)


# --- Result lines ------------------------------------------------------------------

def result(name, value, ref, unit, goal=None):
    """One sample: the program's figure and its reference, measured in the same run."""
    extra = f" goal={goal}" if goal is not None else ""
    print(f"BENCH {name} value={value:.6g} ref={ref:.6g} unit={unit}{extra}", flush=True)


def note(name, text):
    print(f"NOTE {name} {text}", flush=True)


def log(text):
    print(f"  .. {text}", file=sys.stderr, flush=True)


def env_int(name, default):
    try:
        return max(1, int(os.environ.get(name, "")))
    except ValueError:
        return default


def env_float(name, default):
    try:
        return float(os.environ.get(name, ""))
    except ValueError:
        return default


# --- Programs ---------------------------------------------------------------------

def program_binary():
    return os.environ.get("PELBO_BIN") or harness.BIN


@contextlib.contextmanager
def empty_program():
    """The program started with no memos on a display of its own, its memos
    loaded; both are ended on the way out."""
    display = harness.Display(window_manager=True)
    p = None
    try:
        p = harness.Program(display)
        p.write_data_file("memos.json", "[]")
        p.start()
        harness.wait_until(lambda: p.js("main", "memosLoaded === true"), what="memos loaded")
        yield p
    finally:
        if p:
            p.cleanup()
        display.close()


def bench_binary(name):
    folder = os.environ.get("PELBO_BENCH_BIN_DIR", "")
    return os.path.join(folder, name)


class Launch(harness.Program):
    """One run of a program (argv given: the real one or a reference) with the
    harness's folders, bus and probe, started without waiting on anything the
    program itself would have to say (a reference has no debug log), and
    without polling it while it starts.

    The exec time is taken right before the process is created, in wall-clock
    time, so it compares with the page's performance.timeOrigin; on_exec(pid)
    is called as soon as the process exists."""

    def __init__(self, display, argv, env=None, on_exec=None):
        super().__init__(display, env=env)
        self.argv = list(argv)
        self.exec_time = None
        self.on_exec = on_exec

    def start(self, wait_for_main=False):
        env = self.launch_env()
        self.stderr = open(self.stderr_path, "ab")
        self.exec_time = time.time()
        self.proc = subprocess.Popen(self.argv, env=env, stdout=self.stderr, stderr=self.stderr,
                                     start_new_session=True)
        if self.on_exec:
            self.on_exec(self.proc.pid)
        harness.wait_until(lambda: os.path.exists(self.socket) or self._died(), timeout=15, what="probe socket")
        if self._died():
            raise AssertionError(f"{self.argv[0]} exited with {self.proc.returncode}: {self.stderr_text()}")
        if wait_for_main:
            self.wait_for_page("main")
        return self


# --- Memory -------------------------------------------------------------------------

def _children_map():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: fields follow the last ")".
        fields = stat[stat.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def process_tree(root):
    children = _children_map()
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def memory_kib(pid):
    """(PSS, private, anonymous) of one process in KiB, from smaps_rollup.

    Private counts every page no other process maps, so a library's pages
    move between private and shared as other programs using that library
    start and end; anonymous memory (heaps, JIT, buffers) is the process's
    own and does not move with the rest of the machine."""
    pss = private = anonymous = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    private += int(line.split()[1])
                elif line.startswith("Anonymous:"):
                    anonymous = int(line.split()[1])
    except OSError:
        pass
    return pss, private, anonymous


def tree_memory(root, by="pss"):
    """PSS, private memory (USS) and anonymous memory of the process and all
    its descendants, MiB, with one of them ("pss", "private", "anonymous") by
    process name."""
    kinds = ("pss", "private", "anonymous")
    totals, parts = [0, 0, 0], {}
    for pid in process_tree(root):
        figures = memory_kib(pid)
        totals = [t + f for t, f in zip(totals, figures)]
        name = process_name(pid)
        parts[name] = parts.get(name, 0) + figures[kinds.index(by)] / 1024.0
    pss, private, anonymous = (t / 1024.0 for t in totals)
    return pss, private, anonymous, parts


def settled_memory(root, least_s, most_s=120.0, every_s=2.0, by="pss"):
    """tree_memory once the tree has idled at least least_s seconds and its
    anonymous memory moved less than 1 MiB over the last three samples (or
    most_s passed). Anonymous memory, unlike PSS and private memory, does not
    move with other processes on the machine, so it tells when the tree
    itself is still."""
    begin = time.monotonic()
    time.sleep(least_s)
    recent = []
    while True:
        sample = tree_memory(root, by)
        recent = (recent + [sample[2]])[-3:]
        if len(recent) == 3 and max(recent) - min(recent) < 1.0 or time.monotonic() - begin >= most_s:
            return sample
        time.sleep(every_s)


# --- Paint timing -------------------------------------------------------------------

FIRST_PAINT_JS = """
const e = performance.getEntriesByType('paint').find(x => x.name === 'first-contentful-paint')
       || performance.getEntriesByType('paint').find(x => x.name === 'first-paint');
return e ? { wall: performance.timeOrigin + e.startTime, name: e.name } : null;
"""


def first_paint_wall(launch, label="main", timeout=30.0):
    """Wall-clock ms of the page's first contentful paint, as the page recorded it."""
    def read():
        try:
            return launch.eval(label, FIRST_PAINT_JS, timeout=5)
        except (harness.ProbeError, AssertionError):
            if launch._died():
                raise
            return None
    return harness.wait_until(read, timeout=timeout, interval=0.1, what=f"first paint of {label}")


# --- X geometry watcher ---------------------------------------------------------------

class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_x_errors = _X_ERROR_HANDLER(lambda display, event: 0)


class GeometryWatch:
    """Polls the absolute geometry of the top-level window of process pid whose
    WM_WINDOW_ROLE is role, every few milliseconds, keeping (wall time, (x, y, w, h), viewable)
    at each change. Polls only X (never the program)."""

    IS_VIEWABLE = 2

    def __init__(self, display_name, role="main", interval=0.003):
        self.pid = None  # set once the process exists; windows of other processes are skipped
        self.role = role.encode()
        self.interval = interval
        self.changes = []
        self.window = 0
        self._stop = threading.Event()
        x = harness.xlib()
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
        x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
        x.XSetErrorHandler(_ignore_x_errors)
        self.x = x
        self.dpy = x.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display_name}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.role_atom = x.XInternAtom(self.dpy, b"WM_WINDOW_ROLE", 0)
        self.pid_atom = x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        attrs = _XWindowAttributes()
        x.XGetWindowAttributes(self.dpy, self.root, ctypes.byref(attrs))
        self.screen = (attrs.width, attrs.height)
        self.thread = threading.Thread(target=self._run, daemon=True)

    def _property(self, window, atom):
        x = self.x
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = x.XGetWindowProperty(self.dpy, window, atom, 0, 64, 0, 0, ctypes.byref(actual_type),
                                      ctypes.byref(actual_format), ctypes.byref(n), ctypes.byref(after),
                                      ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        if actual_format.value == 32:  # 32-bit items come as longs
            value = ctypes.cast(data.value, ctypes.POINTER(ctypes.c_long))[0] if n.value else None
        else:
            value = ctypes.string_at(data.value, n.value)
        x.XFree(data)
        return value

    def _find(self, window, depth):
        if self._property(window, self.role_atom) == self.role and self._property(window, self.pid_atom) == self.pid:
            return window
        if depth == 0:
            return 0
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                                 ctypes.byref(count)):
            return 0
        found = 0
        try:
            for i in range(count.value):
                found = self._find(kids[i], depth - 1)
                if found:
                    break
        finally:
            if kids:
                self.x.XFree(kids)
        return found

    def _sample(self):
        attrs = _XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, self.window, ctypes.byref(attrs)):
            return None
        ax, ay, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.dpy, self.window, self.root, 0, 0, ctypes.byref(ax), ctypes.byref(ay),
                                     ctypes.byref(child))
        return (ax.value, ay.value, attrs.width, attrs.height), attrs.map_state == self.IS_VIEWABLE

    def _run(self):
        last = None
        while not self._stop.is_set():
            if not self.window and self.pid is not None:
                self.window = self._find(self.root, 3)
            if self.window:
                sample = self._sample()
                if sample and sample != last:
                    self.changes.append((time.time() * 1000.0, sample[0], sample[1]))
                    last = sample
            time.sleep(self.interval)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self._stop.set()
        self.thread.join(2)
        self.x.XCloseDisplay(self.dpy)

    def final(self):
        return self.changes[-1] if self.changes else None

    def settled_at(self):
        """Wall ms from which the window was viewable at its final geometry."""
        if not self.changes or not self.changes[-1][2]:
            return None
        return self.changes[-1][0]

    def on_screen_edge(self):
        last = self.final()
        if not last:
            return None
        x, y, w, h = last[1]
        sw, sh = self.screen
        edges = []
        if x == 0:
            edges.append("left")
        if x + w == sw:
            edges.append("right")
        if y == 0:
            edges.append("top")
        if y + h == sh:
            edges.append("bottom")
        return edges


# --- The main page's size ---------------------------------------------------------

def main_page_bytes(ui_dir=None):
    """Bytes of the main page and the local files it loads (the assembled
    renderer.js counted as its parts), as the program serves them."""
    import re
    ui_dir = ui_dir or os.path.join(SOURCE, "ui")
    with open(os.path.join(ui_dir, "index.html"), "rb") as f:
        html = f.read()
    total = len(html)
    for ref in re.findall(rb'(?:src|href)="([^":#?]+)"', html):
        name = ref.decode()
        if name == "renderer.js":
            parts = os.path.join(ui_dir, "renderer")
            if os.path.isdir(parts):
                total += sum(os.path.getsize(os.path.join(parts, p)) for p in os.listdir(parts)
                             if p.endswith(".js"))
            continue
        path = os.path.join(ui_dir, name)
        if os.path.isfile(path):
            total += os.path.getsize(path)
    return total
