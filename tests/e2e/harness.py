"""End-to-end harness: runs the real program under Xvfb with temporary XDG
folders and drives it like a person would.

A session starts Xvfb (and, where asked, openbox and a compositor), a private
D-Bus session bus, and the program with the test probe preloaded. The probe
lets the tests evaluate JavaScript in a named window and list the windows;
pointer and keyboard input go through xdotool, geometry through xwininfo and
xprop, and screenshots through ImageMagick.
"""
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("PELBO_BIN", os.path.join(os.path.dirname(__file__), "../../build/pelbo"))
PROBE = os.environ.get("PELBO_PROBE", os.path.join(os.path.dirname(__file__), "../../build/tests/libpelbo_probe.so"))
ARTIFACTS = os.environ.get("PELBO_ARTIFACTS", os.path.join(tempfile.gettempdir(), "pelbo-e2e-artifacts"))
SCREENSHOTS = os.environ.get("PELBO_SCREENSHOTS", ARTIFACTS)

DATA_ID = "com.pelbo.memo"


def memo_record(mid, title="", html="", **extra):
    """A stored memo with fixed colour and creation time, so a whole memo file
    can be written down beforehand."""
    return dict({"id": mid, "title": title, "html": html, "color": "#fae5a0", "createdAt": 1}, **extra)


def memo_file_text(records):
    """The memo file as the program writes it: keys in byte order, two spaces."""
    return json.dumps(records, indent=2, ensure_ascii=False, sort_keys=True)


def trash_ids(program):
    """The ids of the memos in the trash store, newest entry first."""
    try:
        return [e["memo"]["id"] for e in program.read_json("trash.json")]
    except FileNotFoundError:
        return []


def end_process(proc):
    """Asks a helper process to end, and kills it when it does not."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()


class ProbeError(Exception):
    pass


def wait_until(predicate, timeout=15.0, interval=0.05, what="condition"):
    """Polls predicate until it answers a true value; raises on timeout."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = predicate()
            if last:
                return last
        except ProbeError as e:
            last = e
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


def xlib():
    """Xlib through ctypes, with the calls every user here makes typed:
    opening a display, its root window and atoms."""
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    return x


class Display:
    """An Xvfb display with an optional window manager and compositor."""

    def __init__(self, window_manager=True, compositor=False, size="1920x1080"):
        self.procs = []
        r, w = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{size}x24", "-nolisten", "tcp", "+extension", "RANDR"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.procs.append(xvfb)
        self.name = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        if window_manager:
            self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_until(lambda: b"_NET_SUPPORTING_WM_CHECK" in subprocess.run(
                ["xprop", "-root"], env=self.env, capture_output=True).stdout, what="openbox")
        if compositor:
            self.procs.append(subprocess.Popen(["xcompmgr"], env=self.env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(0.3)

    def run(self, *args, check=True):
        out = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=30)
        if check and out.returncode != 0:
            raise AssertionError(f"{args} failed: {out.stderr}")
        return out.stdout

    def bind_keys(self, text):
        """Gives every character of text that the keyboard lacks a spare key
        of its own, for the rest of the display's life, so that typing it
        needs no mapping of the moment; waits until clients can know it."""
        bound = self.__dict__.setdefault("bound_keys", {})
        new = sorted({ch for ch in text if not ch.isascii() and ch not in bound})
        if not new:
            return
        spare = self.__dict__.get("spare_keycodes")
        if spare is None:
            table = self.run("xmodmap", "-pke")
            spare = [int(m.group(1)) for m in re.finditer(r"^keycode\s+(\d+) =\s*$", table, re.M)]
            self.spare_keycodes = spare
        if len(spare) < len(new):
            raise AssertionError("no spare keys left to type with")
        exprs = []
        for ch in new:
            code = spare.pop()
            bound[ch] = code
            exprs += ["-e", f"keycode {code} = U{ord(ch):04X}"]
        self.run("xmodmap", *exprs)
        time.sleep(0.3)  # clients reload the keyboard map on its change notice

    def xdotool(self, *args):
        args = [str(a) for a in args]
        if len(args) == 3 and args[0] == "mousemove":
            # xdotool moves the pointer by a warp, which a mouse never does and
            # which moves no input device: a one-pixel nudge there and back
            # through the test device reports the motion as a mouse would.
            dx = "-1" if int(args[1]) > 0 else "1"
            back = "1" if dx == "-1" else "-1"
            args += ["mousemove_relative", "--", dx, "0", "mousemove_relative", "--", back, "0"]
        return self.run("xdotool", *args)

    def change_wm_state(self, xid, add, state="_NET_WM_STATE_ABOVE"):
        """Asks the window manager to add or remove one state of a window, as a
        pager or the user through the window menu would (EWMH _NET_WM_STATE)."""
        x = xlib()
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

        dpy = x.XOpenDisplay(self.name.encode())
        if not dpy:
            raise AssertionError(f"cannot open display {self.name}")
        try:
            event = ClientMessage(type=33, send_event=1, display=dpy, window=int(xid), format=32,
                                  message_type=x.XInternAtom(dpy, b"_NET_WM_STATE", 0))
            event.data[0] = 1 if add else 0
            event.data[1] = x.XInternAtom(dpy, state.encode(), 0)
            event.data[3] = 2  # a pager's request
            substructure = (1 << 19) | (1 << 20)
            x.XSendEvent(dpy, x.XDefaultRootWindow(dpy), 0, substructure, ctypes.byref(event))
            x.XFlush(dpy)
        finally:
            x.XCloseDisplay(dpy)

    def screenshot(self, path, area=None):
        """The whole screen, or the (x, y, w, h) part of it, as a picture file."""
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        crop = ["-crop", "{2}x{3}+{0}+{1}".format(*area), "+repage"] if area else []
        self.run("import", "-window", "root", *crop, path)
        return path

    def close(self):
        for p in reversed(self.procs):
            end_process(p)
        self.procs = []


class WindowBehind:
    """Another client's window at a fixed place (xev) that records the
    presses it gets: what a click that passes through lands on."""

    def __init__(self, display, x, y, w, h, name="window-behind"):
        self.display = display
        self.log = tempfile.NamedTemporaryFile(prefix="xev-", suffix=".log", delete=False).name
        with open(self.log, "wb") as out:
            self.proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-geometry", f"{w}x{h}+{x}+{y}", "-event",
                                          "button", "-name", name], env=display.env, stdout=out,
                                         stderr=subprocess.DEVNULL)
        wid = wait_until(lambda: display.run("xdotool", "search", "--name", name, check=False).split(),
                         what="xev window")[0]
        wait_until(lambda: "IsViewable" in display.run("xwininfo", "-id", wid), what="xev mapped")

    def presses(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read().count("ButtonPress event")

    def close(self):
        end_process(self.proc)


class ClipboardSource:
    """Another program that owns an X selection and offers data in the given
    targets: xclip (one target, its default UTF8_STRING), or a small GTK
    program (clip_source.py) that offers several targets at once, as
    browsers and editors do."""

    GTK_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "clip_source.py")

    def __init__(self, display, data, selection="clipboard", targets=None, gtk=False):
        """data: bytes for xclip, or {target: bytes} for the GTK program."""
        self.display = display
        env = dict(display.env, NO_AT_BRIDGE="1")
        if gtk:
            self.folder = tempfile.mkdtemp(prefix="pelbo-clip-")
            args = ["/usr/bin/python3", self.GTK_SOURCE, selection]
            for i, (target, payload) in enumerate(data.items()):
                path = os.path.join(self.folder, str(i))
                with open(path, "wb") as f:
                    f.write(payload)
                args += [target, path]
            self.proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            # It says when it owns the selection.
            self.proc.stdout.readline()
        else:
            self.folder = None
            args = ["xclip", "-quiet", "-selection", selection] + (["-target", targets] if targets else [])
            self.proc = subprocess.Popen(args, env=env, stdin=subprocess.PIPE,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.proc.stdin.write(data)
            self.proc.stdin.close()
            wait_until(lambda: self.offered(selection), timeout=10, what="xclip owns the selection")

    def offered(self, selection):
        out = subprocess.run(["xclip", "-o", "-selection", selection, "-target", "TARGETS"],
                             env=self.display.env, capture_output=True, timeout=10)
        return out.returncode == 0 and out.stdout != b""

    def close(self):
        end_process(self.proc)
        if self.proc.stdout:
            self.proc.stdout.close()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)


def panel_clip(p):
    return p.js("main", "getComputedStyle(document.getElementById('panel')).clipPath")


def wait_for_unfolded(p):
    """Waits until the panel has unfolded all the way: until then its clip
    cuts the clicks off its buttons. The unfold starts at a frame of the page,
    which a loaded machine may give late."""
    wait_until(lambda: panel_clip(p) in ("inset(0px)", "none"), timeout=5, what="panel unfolded")


def wait_for_folded(p):
    """Waits until the panel's fold has started and ended (its clip no longer
    open and the page done animating); like the unfold, the fold may start late."""
    wait_until(lambda: panel_clip(p) not in ("inset(0px)", "none")
               and not p.js("main", "document.body.classList.contains('panel-animating')"),
               timeout=5, what="panel folded")


class PageActions:
    """What a person does on the main page: real pointer clicks at elements
    and typed keys, through xdotool. Mixed into test cases that have a
    display."""

    def rect(self, p, selector):
        r = p.js("main", f"""(() => {{
            const el = document.querySelector({json.dumps(selector)});
            if (!el) return null;
            const r = el.getBoundingClientRect();
            return [r.left, r.top, r.width, r.height];
        }})()""")
        self.assertIsNotNone(r, selector)
        return r

    def screen_point(self, p, selector, dx=None, dy=None):
        """Where on the screen (physical pixels) an element of the main page
        lies: its centre, or dx, dy page pixels from its top-left."""
        left, top, w, h = self.rect(p, selector)
        scale = p.js("main", "window.devicePixelRatio") or 1
        g = p.geometry("main")
        x = g["x"] + scale * (left + (w / 2 if dx is None else dx))
        y = g["y"] + scale * (top + (h / 2 if dy is None else dy))
        return int(x), int(y)

    def wait_for_clicks_taken(self, p):
        """Waits for the hover poll to have made "main" take the pointer."""
        def taking():
            lines = [l for l in p.log_lines() if "poll ignore " in l]
            return lines and "-> false " in lines[-1]
        wait_until(taking, timeout=15, what="main takes the pointer")

    def drag_pointer(self, start, path, steps=10, pause=0.03, release=True, p=None):
        """A real drag with the left button: press at start, then through each
        point of path in even steps, then (unless told not to) release. With
        the program p, the press waits until "main" takes the pointer."""
        self.display.xdotool("mousemove", *start)
        time.sleep(0.3)  # the hover poll makes the window take the press
        if p is not None:
            self.wait_for_clicks_taken(p)
        self.display.xdotool("mousedown", 1)
        x, y = start
        for tx, ty in path:
            for step in range(1, steps + 1):
                self.display.xdotool("mousemove", int(x + (tx - x) * step / steps), int(y + (ty - y) * step / steps))
                time.sleep(pause)
            x, y = tx, ty
        if release:
            time.sleep(0.15)
            self.display.xdotool("mouseup", 1)

    def click(self, p, selector, dx=None, dy=None, button=1):
        """A real click at an element (at its centre, or dx, dy from its top-left)."""
        x, y = self.screen_point(p, selector, dx, dy)
        self.display.xdotool("mousemove", x, y)
        time.sleep(0.2)  # the hover poll makes the window take the pointer
        self.display.xdotool("click", button)
        time.sleep(0.15)

    def toast(self, p):
        """The text of the shown toast, or None."""
        return p.js("main", "document.getElementById('toast').classList.contains('show')"
                    " ? document.getElementById('toast-text').textContent : null")

    def open_memo(self, p, index_expr):
        """Opens a memo with a real click on its tab (or the ＋ slot)."""
        mid = p.js("main", f"memos[{index_expr}].id")
        if p.js("main", f"memos[{index_expr}].draft === true"):
            self.click(p, "#add-btn")
        else:
            self.click(p, f'#tabs .tab[data-id="{mid}"]')
        wait_until(lambda: p.js("main", "openId") == mid, what="memo open")
        self.wait_for_unfolded(p)
        return mid

    def wait_for_unfolded(self, p):
        wait_for_unfolded(p)

    def launch_with(self, files=None, before_start=None):
        """Starts the program on data files written beforehand (name -> text)
        and waits for its memos; before_start(program) runs first (a small
        disk, say)."""
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        if before_start:
            before_start(p)
        for name, text in (files or {}).items():
            p.write_data_file(name, text)
        p.start()
        wait_until(lambda: p.js("main", "typeof memosLoaded !== 'undefined' && memosLoaded === true"),
                   what="memos loaded")
        return p

    def click_menu_item(self, p, text):
        """Clicks the item of the open card or tab menu that reads text."""
        index = wait_until(lambda: p.js("main", f"""(() => {{
            const items = Array.from(document.querySelectorAll('.rc-pop .rc-pop-item'));
            return items.findIndex((b) => b.textContent === {json.dumps(text)}) + 1;
        }})()"""), what=f"menu item {text}")
        self.click(p, f".rc-pop .rc-pop-item:nth-child({index})")

    def type_into(self, p, selector, text, attempts=4):
        """Clicks a text field, clears it and types text with real keys until
        the field holds it: a key lost on the way is typed again, as a person
        does."""
        value = f"document.querySelector({json.dumps(selector)}).value"
        self.click(p, selector)
        self.display.xdotool("key", "ctrl+a", "BackSpace")
        missing = text
        for _ in range(attempts):
            self.type_keys(missing)
            try:
                wait_until(lambda: p.js("main", value) == text, timeout=2, what=f"{text!r} typed")
                return
            except AssertionError:
                now = p.js("main", value)
                if text.startswith(now):
                    missing = text[len(now):]
                else:
                    self.display.xdotool("key", "ctrl+a", "BackSpace")
                    missing = text
        raise AssertionError(f"{selector} never held {text!r}: {p.js('main', value)!r}")

    def type_keys(self, text, delay=40):
        # xdotool maps a keysym that is not on the keyboard (Hangul) onto a
        # spare key for each character and maps it back right after the key;
        # under load the client reads the key after that and drops the
        # character. Such characters get keys of their own first, which stay.
        if not text.isascii():
            self.display.bind_keys(text)
        self.display.xdotool("type", "--delay", str(delay), text)


class DisplayTestCase(unittest.TestCase):
    """Tests that share one display (with openbox) for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.display = Display(window_manager=True)

    @classmethod
    def tearDownClass(cls):
        cls.display.close()


class OverADesktop(unittest.TestCase):
    """Tests on a display of their own (openbox, and a compositor when the
    class asks for one) whose desktop is painted one colour."""

    compositor = True

    @classmethod
    def setUpClass(cls):
        cls.display = Display(window_manager=True, compositor=cls.compositor)
        # Something behind the transparent window, so its edges show.
        cls.display.run("xsetroot", "-solid", "#4a6b8a", check=False)

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def region(self, area, name):
        return self.display.screenshot(os.path.join(SCREENSHOTS, name), area)

    @staticmethod
    def differing(a, b):
        """How many pixels of two pictures differ by more than a rounding."""
        out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "3%", a, b, "null:"],
                             capture_output=True, text=True)
        return int(float(out.stderr.split()[0]))


class _Adopted:
    """A process the program started for itself (not our child): enough of
    Popen for Program. pid is its process group, as Program kills groups."""

    def __init__(self, real_pid, group):
        self.real_pid = real_pid
        self.pid = group
        self.returncode = None

    def poll(self):
        try:
            with open(f"/proc/{self.real_pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            if state != "Z":
                return None
        except OSError:
            pass
        self.returncode = 0
        return 0

    def wait(self, timeout=None):
        wait_until(lambda: self.poll() is not None, timeout=timeout or 30, what="end of the restarted program")
        return self.returncode


class NotificationServer:
    """dunst, a real org.freedesktop.Notifications server, on a session bus.
    Its notifications stay until closed and are drawn in the top-left
    corner, away from the docked window; received() closes the shown ones
    and reads them back from its history."""

    CONFIG = """[global]
    origin = top-left
    offset = 0x0
    width = 200
    history_length = 200
    sticky_history = yes
    markup = full
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
"""

    def __init__(self, env, folder):
        self.env = {k: v for k, v in env.items() if k not in ("LD_PRELOAD", "PELBO_PROBE_SOCKET")}
        config = os.path.join(folder, "dunstrc")
        with open(config, "w") as f:
            f.write(self.CONFIG)
        self.log = open(os.path.join(folder, "dunst.log"), "ab")
        self.proc = subprocess.Popen(["dunst", "-config", config], env=self.env, stdout=self.log, stderr=self.log)
        wait_until(lambda: self._ctl("is-paused").strip() in ("true", "false"), timeout=20, what="dunst on the bus")

    def _ctl(self, *args):
        if self.proc.poll() is not None:
            with open(self.log.name, encoding="utf-8", errors="replace") as f:
                raise AssertionError(f"dunst exited with {self.proc.returncode}: {f.read()[-2000:]}")
        out = subprocess.run(["dunstctl", *args], env=self.env, capture_output=True, text=True, timeout=30)
        return out.stdout if out.returncode == 0 else ""

    def received(self):
        self._ctl("close-all")
        text = self._ctl("history")
        if not text:
            return []
        entries = json.loads(text)["data"][0]
        found = [{key: e[key]["data"] for key in ("appname", "summary", "body", "id") if key in e} for e in entries]
        return sorted(found, key=lambda n: n["id"])

    def close(self):
        end_process(self.proc)
        self.log.close()


class Program:
    """One run of the program on a display, with its own data folders."""

    def __init__(self, display, home=None, env=None, input_method=False, notifications=False, binary=None):
        """input_method: type through ibus with its Hangul engine, as a
        Korean user does (see start_input_method). notifications: a real
        notification server (dunst) on the program's session bus, read with
        notifications(). binary: the executable to run instead of the program
        under test (a copy it may replace)."""
        self.display = display
        self.binary = binary or BIN
        self.input_method = input_method
        self.ime_started = False
        self.want_notifications = notifications
        self.notification_server = None
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="pelbo-home-")
        self.socket = os.path.join(self.home, "probe.sock")
        self.stderr_path = os.path.join(self.home, "stderr.log")
        self.proc = None
        self.bus = None
        self.extra_env = env or {}

    # --- folders -----------------------------------------------------------
    @property
    def data_dir(self):
        return os.path.join(self.home, "data", DATA_ID)

    def data_file(self, name):
        return os.path.join(self.data_dir, name)

    def write_data_file(self, name, text):
        os.makedirs(self.data_dir, exist_ok=True)
        mode = "wb" if isinstance(text, bytes) else "w"
        with open(self.data_file(name), mode) as f:
            f.write(text)

    def read_data_file(self, name):
        with open(self.data_file(name), encoding="utf-8") as f:
            return f.read()

    def read_json(self, name):
        return json.loads(self.read_data_file(name))

    # --- life cycle --------------------------------------------------------
    def launch_env(self, fresh_probe=True):
        """The environment a run starts with: its own XDG folders, the probe
        and a private session bus (started once per program). A fresh probe
        removes the socket of an earlier run first."""
        if fresh_probe and os.path.exists(self.socket):
            os.unlink(self.socket)
        env = dict(self.display.env)
        env.update({
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": self._runtime_dir(),
            "HOME": self.home,
            "PELBO_PROBE_SOCKET": self.socket,
            "LD_PRELOAD": PROBE,
            "NO_AT_BRIDGE": "1",
        })
        env.update(self.extra_env)
        if self.bus is None:
            out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                                 env=env, capture_output=True, text=True, check=True).stdout.split()
            self.bus = (out[0], int(out[1]))
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus[0]
        if self.want_notifications and self.notification_server is None:
            self.notification_server = NotificationServer(env, self.home)
        if self.input_method:
            self.start_input_method(env)
            env.update({"GTK_IM_MODULE": "ibus", "XMODIFIERS": "@im=ibus"})
        return env

    # --- the input method ------------------------------------------------------
    def start_input_method(self, env):
        """ibus with the Hangul engine on this program's session bus. Its
        settings live in dconf, reached over the bus and kept under the
        program's own runtime and config folders, so they are set first."""
        if self.ime_started:
            return
        self._ime_env = dict(env, NO_AT_BRIDGE="1", GTK_A11Y="none")
        # The probe belongs to the program alone: preloaded here it would take
        # over the program's socket.
        for name in ("LD_PRELOAD", "PELBO_PROBE_SOCKET"):
            self._ime_env.pop(name, None)
        subprocess.run(["gsettings", "set", "org.freedesktop.ibus.engine.hangul", "initial-input-mode", "'hangul'"],
                       env=self._ime_env, check=True, capture_output=True, timeout=30)
        subprocess.run(["ibus-daemon", "--daemonize", "--xim", "--panel", "disable"],
                       env=self._ime_env, check=True, capture_output=True, timeout=30)
        self.ime_started = True
        wait_until(lambda: self.select_hangul(), timeout=40, interval=0.2, what="ibus Hangul engine")

    def select_hangul(self):
        """Selects the Hangul engine again: Escape leaves it in Latin mode for
        every later key, so each case starts with this."""
        done = subprocess.run(["ibus", "engine", "hangul"], env=self._ime_env, capture_output=True, timeout=30)
        if done.returncode != 0:
            return False
        now = subprocess.run(["ibus", "engine"], env=self._ime_env, capture_output=True, text=True, timeout=30)
        return now.stdout.strip() == "hangul"

    def stop_input_method(self):
        if not self.ime_started:
            return
        subprocess.run(["ibus", "exit"], env=self._ime_env, capture_output=True, timeout=30)
        self.ime_started = False

    def start(self, wait_for_main=True):
        env = self.launch_env()
        self.stderr = open(self.stderr_path, "ab")
        self.proc = subprocess.Popen([self.binary], env=env, stdout=self.stderr, stderr=self.stderr,
                                     start_new_session=True)
        wait_until(lambda: os.path.exists(self.socket) or self._died(), timeout=15, what="probe socket")
        if self._died():
            raise AssertionError(f"program exited with {self.proc.returncode}: {self.stderr_text()}")
        # The probe answers once the main loop runs; the set-up hook's first
        # log line says it does (a request sent earlier can be lost).
        wait_until(lambda: any("=== app start ===" in l for l in self.log_lines()) or self._died(),
                   timeout=15, what="set-up")
        if wait_for_main:
            self.wait_for_page("main")
            # The page's start-up ends with the memos loaded and the rail
            # measured; the native side then re-docks the window.
            wait_until(lambda: self.js("main", "typeof memosLoaded === 'undefined' || memosLoaded", timeout=3),
                       timeout=15, what="main page start-up")
            time.sleep(0.7)
        return self

    def _runtime_dir(self):
        path = os.path.join(self.home, "runtime")
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def _died(self):
        return self.proc is not None and self.proc.poll() is not None

    def stderr_text(self, tail=4000):
        """The program's output (its last `tail` characters, or all of it)."""
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return ""
        return text if tail is None else text[-tail:]

    def start_another(self, timeout=20):
        """Starts a second program on the same data folder and session bus
        (without the probe) and waits for it to end; answers the finished run."""
        env = self.launch_env(fresh_probe=False)
        for key in ("LD_PRELOAD", "PELBO_PROBE_SOCKET"):
            env.pop(key, None)
        return subprocess.run([BIN], env=env, capture_output=True, text=True, timeout=timeout)

    def send_signal(self, sig, timeout=10):
        """Sends a signal to the program alone (not its web processes) and
        answers its exit code once it ended."""
        os.kill(self.proc.pid, sig)
        return self.proc.wait(timeout)

    def hide(self, label):
        """Hides a window behind the program's back."""
        self._probe(f"HIDE {label}")

    def use_small_disk(self, size="2m"):
        """Puts the data folder on a file system of its own of the given size,
        so that it can be filled; answers False where mounting is not allowed.
        Call before the first start."""
        os.makedirs(self.data_dir, exist_ok=True)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tmpfs", self.data_dir],
                              capture_output=True)
        self.small_disk = done.returncode == 0
        return self.small_disk

    def fill_disk(self):
        """Fills the small disk of the data folder to the last byte."""
        fd = os.open(os.path.join(self.data_dir, "filler"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        try:
            chunk = 1 << 16
            while chunk >= 1:
                try:
                    os.write(fd, b"\0" * chunk)
                except OSError:
                    chunk //= 2
        finally:
            os.close(fd)

    def make_writes_fail(self):
        """Makes every new write in the data folder fail: fills its small disk
        (use_small_disk), or else makes the folder read-only, which keeps out
        any user but root."""
        if getattr(self, "small_disk", False):
            self.fill_disk()
        elif os.geteuid() != 0:
            os.chmod(self.data_dir, 0o500)
        else:
            raise unittest.SkipTest("no small disk can be mounted, and root writes into read-only folders")

    def make_read_only(self):
        """Makes the data folder read-only for every new open: a read-only bind
        mount of the folder over itself (files the program holds open, such as
        its log, stay writable), or where mounting is not allowed, the folder's
        write permission taken away, which keeps out any user but root."""
        bound = subprocess.run(["mount", "--bind", self.data_dir, self.data_dir], capture_output=True)
        if bound.returncode == 0:
            self.read_only = True
            subprocess.run(["mount", "-o", "remount,bind,ro", self.data_dir], check=True, capture_output=True)
        elif os.geteuid() != 0:
            os.chmod(self.data_dir, 0o500)
        else:
            raise unittest.SkipTest("no mount is allowed, and root writes into read-only folders")

    def allow_writes(self):
        if getattr(self, "read_only", False):
            subprocess.run(["umount", self.data_dir], check=True, capture_output=True)
            self.read_only = False
        elif getattr(self, "small_disk", False):
            os.unlink(os.path.join(self.data_dir, "filler"))
        else:
            os.chmod(self.data_dir, 0o700)

    def kill(self, sig=signal.SIGKILL):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, sig)
            self.proc.wait(10)

    def follow_restart(self, timeout=60):
        """After the program restarted itself (an update install), waits for
        the first run to end and the new run's set-up, and goes on with the
        new process (same process group, so stop() still ends it)."""
        self.proc.wait(timeout)
        group = self.proc.pid
        if os.path.exists(self.socket):
            os.unlink(self.socket)
        exe = os.path.realpath(self.binary)

        def new_run():
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                    if int(fields[2]) == group and os.path.realpath(f"/proc/{entry}/exe") == exe:
                        return int(entry)
                except (OSError, IndexError, ValueError):
                    continue
            return None

        pid = wait_until(new_run, timeout=timeout, what="the restarted program")
        self.proc = _Adopted(pid, group)
        # The probe of the new run listens on the same socket again.
        wait_until(lambda: os.path.exists(self.socket) and self.windows(timeout=3) is not None, timeout=timeout,
                   what="the probe of the restarted program")
        self.wait_for_page("main", timeout=timeout)
        return self

    def web_process_font_files(self):
        """Names of the font files the program's web processes have mapped,
        that is, the faces they have loaded."""
        names = set()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    head, rest = f.read().rsplit(")", 1)
                if not head.endswith("(WebKitWebProces") or int(rest.split()[2]) != self.proc.pid:
                    continue
                with open(f"/proc/{entry}/maps") as f:
                    names.update(os.path.basename(line.split(None, 5)[5].strip()) for line in f
                                 if len(line.split(None, 5)) == 6 and
                                 re.search(r"\.(ttf|ttc|otf|pfb|pfa)$", line.strip(), re.I))
            except (OSError, IndexError, ValueError):
                continue
        return names

    def notifications(self):
        """Every notification the server received so far, oldest first."""
        return self.notification_server.received()

    def stop(self):
        self.kill(signal.SIGTERM)
        self.stop_input_method()
        if self.notification_server:
            self.notification_server.close()
            self.notification_server = None
        if self.bus:
            try:
                os.kill(self.bus[1], signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.bus = None
        if self.proc and getattr(self, "stderr", None):
            self.stderr.close()

    def cleanup(self):
        self.stop()
        if getattr(self, "read_only", False):
            subprocess.run(["umount", "-l", self.data_dir], capture_output=True)
            self.read_only = False
        if getattr(self, "small_disk", False):
            subprocess.run(["umount", "-l", self.data_dir], capture_output=True)
            self.small_disk = False
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    # --- the probe ---------------------------------------------------------
    def _probe(self, header, body=b"", timeout=30):
        if self._died():
            raise AssertionError(f"program exited with {self.proc.returncode}: {self.stderr_text()}")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(timeout)
            try:
                s.connect(self.socket)
                s.sendall(header.encode() + b"\n" + body)
                data = b""
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            except (socket.timeout, ConnectionError) as e:
                raise ProbeError(f"probe: {e}")
        head, _, rest = data.partition(b"\n")
        status, _, _ = head.decode().partition(" ")
        text = rest.decode("utf-8", errors="replace")
        if status != "OK":
            raise ProbeError(text)
        return json.loads(text) if text else None

    def windows(self, timeout=5):
        """The program's web-view windows: label, X id, visibility, address."""
        return {w["label"]: w for w in self._probe("WINDOWS", timeout=timeout)}

    def eval(self, label, body, timeout=30):
        """Runs body as an async function in the window's page; answers its JSON result."""
        data = body.encode()
        return self._probe(f"EVAL {label} {len(data)}", data, timeout=timeout)

    def reload_with(self, label, script):
        """Adds a script that runs at document start in the window's page, before
        the page's own scripts, and reloads the page."""
        data = script.encode()
        self._probe(f"INIT {label} {len(data)}", data)
        time.sleep(0.3)
        return self.wait_for_page(label)

    def console_to_log(self, label):
        """From now on the window's console messages, as WebKit writes them
        ("<url>:<line>:<col>: CONSOLE <kind> <text>"), go to the program's
        output; console_lines() reads them."""
        self._probe(f"CONSOLE {label}")

    def console_lines(self):
        return [l for l in self.stderr_text(tail=None).split("\n") if ": CONSOLE " in l]

    def js(self, label, expression, timeout=30):
        return self.eval(label, f"return ({expression});", timeout=timeout)

    def wait_for_page(self, label, timeout=20):
        wait_until(lambda: label in self.windows(), timeout=timeout, what=f"window {label}")
        return wait_until(lambda: self.js(label, "document.readyState === 'complete' && location.protocol === 'pelbo:'",
                                          timeout=3),
                          timeout=timeout, what=f"page of {label}")

    def invoke(self, label, command, args=None):
        """Calls a command from a page; answers {"ok": reply} or {"error": text}."""
        payload = json.dumps(args or {})
        return self.eval(label, f"""
            try {{ return {{ ok: await window.__PELBO__.invoke({json.dumps(command)}, {payload}) }}; }}
            catch (e) {{ return {{ error: String(e && e.message || e) }}; }}""")

    def xid(self, label):
        return wait_until(lambda: self.windows().get(label, {}).get("xid"), what=f"X window of {label}")

    def geometry(self, label):
        """Absolute x, y, width, height of a window's X window (xwininfo)."""
        # xwininfo walks the window tree; a window that goes away meanwhile
        # (a frame, a tooltip) fails the walk, so ask again.
        for attempt in range(5):
            try:
                out = self.display.run("xwininfo", "-id", str(self.xid(label)))
                break
            except AssertionError:
                if attempt == 4:
                    raise
                time.sleep(0.1)
        values = {}
        for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                          ("w", "Width"), ("h", "Height")):
            values[key] = int(re.search(rf"{name}:\s+(-?\d+)", out).group(1))
        values["mapped"] = "IsViewable" in out
        return values

    def element_center(self, label, selector):
        """Screen position of the centre of an element in a window's page."""
        r = self.js(label, f"""(() => {{
            const el = document.querySelector({json.dumps(selector)});
            if (!el) return null;
            const r = el.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2, window.devicePixelRatio || 1];
        }})()""")
        if r is None:
            raise AssertionError(f"no {selector} in {label}")
        g = self.geometry(label)
        return int(g["x"] + r[2] * r[0]), int(g["y"] + r[2] * r[1])

    def click(self, label, selector, settle=0.15):
        """A real pointer click at the centre of an element of a window's page."""
        x, y = self.element_center(label, selector)
        self.display.xdotool("mousemove", x, y)
        time.sleep(0.2)
        self.display.xdotool("click", 1)
        time.sleep(settle)

    def xprop(self, label, prop):
        return self.display.run("xprop", "-id", str(self.xid(label)), prop)

    def tray_item(self):
        """The program's tray item on its session bus, called as a tray host would."""
        return TrayItem(self)

    def log_lines(self):
        try:
            return self.read_data_file("debug.log").split("\n")
        except FileNotFoundError:
            return []


class TrayItem:
    """The program's StatusNotifierItem and its dbusmenu, reached over the
    program's session bus the way a desktop's tray calls them (through
    tray_client.py, which needs the system's GObject bindings)."""

    CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray_client.py")

    def __init__(self, program):
        self.program = program
        self.name = f"org.kde.StatusNotifierItem-{program.proc.pid}-1"
        wait_until(lambda: self._request("owned"), what="tray item on the bus")

    def _request(self, *args):
        env = dict(self.program.display.env, DBUS_SESSION_BUS_ADDRESS=self.program.bus[0])
        out = subprocess.run(["/usr/bin/python3", self.CLIENT, self.name, *[str(a) for a in args]], env=env,
                             capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            raise AssertionError(f"tray {args}: {out.stderr}")
        return json.loads(out.stdout)

    def prop(self, name):
        return self._request("prop", name)

    def activate(self):
        """A primary click on the icon."""
        self._request("activate")

    def menu(self):
        """The menu's top level as (id, label or "-" for a separator), top to bottom."""
        return [tuple(row) for row in self._request("menu")]

    def choose(self, label):
        """Clicks the menu item with this label, as the tray's menu does."""
        item_id = next(i for i, l in self.menu() if l == label)
        self._request("click", item_id)
