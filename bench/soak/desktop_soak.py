#!/usr/bin/env python3
"""A random desktop session of the real `kova` under Xvfb with openbox, driven through XTEST.

From a seed, a list of weighted random actions a user does (typing unique tokens, keys, selections,
clicks and hovers anywhere in the window, context menus, the title-bar menus, toolbar popups,
tables, object editors, find and replace, modes, split view with mode switches, zoom, tabs,
saves (and a click on the main window while the chooser is open), documents with long names
(230-250 bytes, half of them at the end of a 4,000-byte path) handed over by a second start, typed
into and saved, outside changes to an open file, pastes, quits with each answer, quits while the update check waits on a release server that
never answers, restarts and kill -9) is drawn first and then played. After
every step the soak checks, from outside:

  - the process is alive, or exited 0 after a quit; a quit while the start's update check waits
    on a silent release server ends the process within --quit-seconds of the window's close, and a
    start made while it ends opens its window;
  - the window answers a _NET_WM_PING within --answer-seconds (2 s);
  - every token typed into a known document and not put at risk since (a deletion, an edit at an
    unknown caret, an outside change) is in that file exactly once after the next save, and no
    token is ever in a file twice unless the document's text may have been copied;
  - every such token of an unsaved edit reaches the session folder (within --commit-seconds),
    is still there after kill -9, and the restart offers the shown document's draft back
    (answered from the seed: Later, Restore draft, Save draft as, Use disk version); a restored
    or saved draft holds those tokens;
  - no file outside the test folder, the data folder and the temporary folder it gives kova
    changes (the stand-in home folder is watched: a print dialog left open, whose Enter would
    print to a PDF file there, is cancelled before the next step, as a user answers it);
  - stderr holds no sanitizer report (nor Qt's word that it took another thread for the
    application's).

On a failure it stops (unless --keep-going), keeps the step list, the last screenshots and a
backtrace (gdb on the live process or the core) in the run's folder, and prints a one-line
reproduction. Exit status 0 only when every invariant held.

  desktop_soak.py [--kova PATH] [--seed N] [--steps K] [--seeds 1,2,3] [--minutes M]
                  [--display :N] [--out DIR] [--keep-going]
  desktop_soak.py --short          the test command's run: seeds 1, 2, 3 of 150 steps, side by
                                   side on three displays from two cores up

Between actions the soak waits on the window itself where it can (its answer to a ping, its title,
the process's end) rather than for fixed times; rests that open tooltips and popups keep their
times. It reads the screen through its own display connection, and looks for the recovery
question only while the shown document has a draft an ended process left. SOAK_TIMING=1 prints
where each seed's time went and its slowest steps, and times each step's parts in log.txt.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from silent_server import SilentReleaseServer  # noqa: E402
SANITIZER = re.compile(r"ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error:|"
                       r"SUMMARY: (Address|Undefined|Thread)|"
                       # Qt took another thread for the application's: the window runs broken.
                       r"QApplication was not created in the main\(\) thread")
TOKEN_CHARS = "abcdefghijklmnopqrstuvwxyz0123456789"
# A table of contents repeats the headings' words (as link texts and in their anchors): a token
# typed into a heading stands there again without having been typed twice.
TABLE_OF_CONTENTS = re.compile(r"<!-- toc -->.*?<!-- /toc -->", re.S)
# The answers of a close or quit question (Save, Discard, Cancel): Enter takes the first button
# while none has the focus, and the first Tab gives the focus to that first button.
ANSWER_KEYS = {"save": ["Return"], "discard": ["Tab", "Tab", "Return"], "cancel": ["Escape"]}


def default_kova():
    for kind in ("test", "release"):
        path = os.path.join(ROOT, "build", kind, "src", "kova")
        if os.path.exists(path):
            return path
    return os.path.join(ROOT, "build", "test", "src", "kova")


# ---------------------------------------------------------------------------------------------
# The window's answer: a _NET_WM_PING sent to it comes back to the root window from the
# application's event loop, so a busy or blocked main thread does not answer.

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class Pinger:
    """The soak's own connection to the display: pings and reads of the screen's pixels (a
    round trip each, where a screenshot program costs a process start and a whole-screen copy)."""
    CLIENT_MESSAGE = 33
    STRUCTURE_NOTIFY = 1 << 17
    SUBSTRUCTURE_NOTIFY = 1 << 19

    def __init__(self, display):
        name = ctypes.util.find_library("X11")
        if not name:
            raise RuntimeError("libX11 not found")
        x = ctypes.CDLL(name)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x = x
        # A ping may reach a window that is just going (a quit): Xlib's own handler would end
        # the soak on the BadWindow that comes back. Such a ping simply goes unanswered.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.on_error = handler_type(lambda _dpy, _event: 0)
        x.XSetErrorHandler.argtypes = [handler_type]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler(self.on_error)
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.protocols = x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.ping_atom = x.XInternAtom(self.dpy, b"_NET_WM_PING", 0)
        x.XSelectInput(self.dpy, self.root, self.STRUCTURE_NOTIFY | self.SUBSTRUCTURE_NOTIFY)
        self.serial = 1000

    def grab(self, x, y, w, h):
        """The screen's pixels in a rectangle, as rows of (blue, green, red, unused) bytes; None
        when the rectangle leaves the screen."""
        sw, sh = self.x.XDisplayWidth(self.dpy, 0), self.x.XDisplayHeight(self.dpy, 0)
        if w <= 0 or h <= 0 or x < 0 or y < 0 or x + w > sw or y + h > sh:
            return None
        image = self.x.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.red_mask != 0xFF0000 or im.blue_mask != 0xFF:
                raise RuntimeError(f"unexpected screen format: {im.bits_per_pixel} bits per pixel")
            raw = ctypes.string_at(im.data, im.bytes_per_line * h)
            return b"".join(raw[r * im.bytes_per_line:r * im.bytes_per_line + 4 * w] for r in range(h))
        finally:
            self.x.XDestroyImage(image)

    def greys(self, x, y, w):
        """The grey of each pixel of a row (Rec. 709 weights, 0-255)."""
        row = self.grab(x, y, w, 1)
        if row is None:
            return None
        return [(722 * row[i] + 7152 * row[i + 1] + 2126 * row[i + 2]) // 10000 for i in range(0, len(row), 4)]

    def screen(self):
        """The whole screen: (width, height, pixels as grab gives them)."""
        w, h = self.x.XDisplayWidth(self.dpy, 0), self.x.XDisplayHeight(self.dpy, 0)
        return w, h, self.grab(0, 0, w, h)

    def ping(self, window, timeout):
        """Seconds until the window answered, or None after `timeout`."""
        self.serial += 1
        ev = _Event()
        ev.xclient.type = self.CLIENT_MESSAGE
        ev.xclient.window = window
        ev.xclient.message_type = self.protocols
        ev.xclient.format = 32
        ev.xclient.data[0] = self.ping_atom
        ev.xclient.data[1] = self.serial
        ev.xclient.data[2] = window
        start = time.monotonic()
        self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(ev))
        self.x.XFlush(self.dpy)
        while time.monotonic() - start < timeout:
            while self.x.XPending(self.dpy):
                got = _Event()
                self.x.XNextEvent(self.dpy, ctypes.byref(got))
                if (got.type == self.CLIENT_MESSAGE and got.xclient.data[0] == self.ping_atom
                        and got.xclient.data[1] == self.serial):
                    return time.monotonic() - start
            time.sleep(0.01)
        return None


# ---------------------------------------------------------------------------------------------
# The step list: drawn from the seed alone, so the same seed and count replay the same steps
# whatever the window did.

ACTIONS = [  # (kind, weight)
    ("type", 20), ("enter", 4), ("backspace", 4), ("arrows", 4), ("page", 2), ("home_end", 2),
    ("shift_select", 3), ("drag_select", 2), ("multi_click", 2), ("click", 8), ("hover", 12),
    ("right_click", 3), ("menu_mouse", 3), ("menu_keys", 3), ("toolbar_popup", 4), ("table", 3),
    ("table_control", 4), ("object_editor", 2), ("find", 2), ("mode", 2), ("zoom", 2),
    ("new_tab", 1), ("switch_tab", 2), ("close_tab", 1), ("save", 7), ("external", 1),
    ("paste", 2), ("quit", 2), ("restart", 1), ("kill", 1), ("rest_command", 6),
    ("chooser_click", 1), ("split_modes", 2),
]

# A rest long enough for a tooltip on a place that shows one, then the ordinary command users
# give with it still shown: the window's own closing or saving must take the tooltip along.
REST_COMMANDS = ["outline_quit", "tab_quit", "sidebar_quit", "table_tip_save", "picker_click"]

# Places in the window, relative to its top left (negative: from its right or bottom edge).
MENUS = [(110, 20), (149, 20), (209, 20), (280, 20), (334, 20), (389, 20)]
TOOLBAR_LEFT = [(282 + i * 357 // 10, 93) for i in range(16)]
TOOLBAR_RIGHT = [(-367, 93), (-338, 93), (-257, 93), (-176, 93), (-142, 93), (-107, 93),
                 (-68, 93), (-32, 93)]
# The mode buttons (rendered, source, split) in split view, where the scroll-sync button stands
# right of them.
SPLIT_MODE_BUTTONS = [(-212, 93), (-178, 93), (-143, 93)]
TITLE_BUTTONS = [(23, 20), (-153, 20), (-120, 20)]  # sidebar, layout, theme; never min/max/close
STATUS = [(-120, -28), (-51, -28)]
OUTLINE_ROWS = [(-160, 232 + 33 * i) for i in range(4)] + [(-45, 172)]
TABLE_CONTROLS = [(x, 166) for x in (477, 512, 548, 583, 632, 669, 706, 743, 781, 818)]
TABS = [(240 + 90 * i, 56) for i in range(5)] + [(-30, 56)]
EXPLORER = [(103, 45), (103, 91)] + [(103, 120 + 30 * i) for i in range(6)]  # home, folder, files
AREAS = {  # name: (x0, y0, x1, y1)
    "text": (420, 140, -260, -60), "padding": (240, 120, 420, -20), "bottom": (240, -60, -200, -4),
    "explorer": (8, 40, 230, -8), "tabstrip": (240, 44, -10, 68), "toolbar": (240, 78, -10, 108),
    "titlebar": (420, 4, -220, 36),
}
SPOTS = {"menu": MENUS, "toolbar": TOOLBAR_LEFT + TOOLBAR_RIGHT, "title": TITLE_BUTTONS,
         "status": STATUS, "outline": OUTLINE_ROWS, "tab": TABS, "explorer": EXPLORER}


def pick_place(rng):
    """A place: a named element or a random point of an area."""
    if rng.random() < 0.75:
        group = rng.choice(sorted(SPOTS))
        return ["spot", group, rng.randrange(len(SPOTS[group]))]
    area = rng.choice(sorted(AREAS))
    return ["area", area, rng.random(), rng.random()]


def make_steps(seed, count):
    rng = random.Random(seed)
    kinds = [k for k, _ in ACTIONS]
    weights = [w for _, w in ACTIONS]
    steps = []
    for _ in range(count):
        kind = rng.choices(kinds, weights)[0]
        s = {"kind": kind, "r": [rng.random() for _ in range(6)], "place": pick_place(rng),
             "place2": pick_place(rng)}
        # A rest on a place, then, half the time, an ordinary command while the tooltip shows.
        if kind == "hover":
            s["then"] = rng.choice(["none", "none", "save", "quit", "click", "key", "type"])
        # A third of the quits wait on a stalled update check; no extra draw, so the rest of
        # each seed's list stays as it was.
        if kind == "quit" and s["r"][5] < 1 / 3:
            s["kind"] = "quit_stalled_check"
        # Likewise one typing step in twenty types into a new document with a long name.
        if kind == "type" and s["r"][5] < 0.05:
            s["kind"] = "long_name"
        steps.append(s)
    return steps


# ---------------------------------------------------------------------------------------------

class Failure(Exception):
    pass


class Soak:
    def __init__(self, args, seed, steps, out):
        self.args = args
        self.seed = seed
        self.steps = steps
        self.out = out
        self.display = args.display
        self.kova = os.path.realpath(args.kova)
        self.work = os.path.join(out, "work")
        self.docs = os.path.join(self.work, "docs")
        self.data = os.path.join(self.work, "data")
        self.home = os.path.join(self.work, "home")
        self.tmp = os.path.join(self.work, "tmp")
        # Short: the single-instance socket's path inside it must fit a socket address.
        self.runtime = tempfile.mkdtemp(prefix="ksoak-", dir="/tmp")
        self.cwd = os.path.join(out, "cwd")
        self.names = ["notes.md", "plan.md", "journal.md", "tables.md"]
        self.paths = {}  # name -> path of the documents that lie outside the documents folder
        self.proc = None
        self.win = None
        self.geo = (0, 0, 1280, 820)
        self.token_count = 0
        # token -> {"doc": name, "certain": bool, "time": t, "dup": bool}; pending until saved
        self.pending = {}
        # Documents changed from outside and not yet written by a save since: a save of one brings
        # the window's question back instead of writing, and an Enter there reloads the file.
        self.changed_outside = set()
        self.all_tokens = {}  # every token typed into a known document: may it appear twice?
        self.focus_ok = False  # the editor surely has the keyboard and the caret is safe to type at
        self.selection = False
        self.slack = 0  # characters after the last typed token a Backspace may take safely
        # Documents that may have a draft of a killed process left: a start offers each back once,
        # with a question over the window that takes every key (a typed space chooses its first
        # answer, Save draft as). `offered` holds the documents offered since the last start.
        self.drafts = set()
        self.offered = set()
        self.title_shade = None
        self.offer_title_at = None  # where the last recovery question read showed its title
        self.offers = []  # "step:document:answer" of every draft offered back
        self.prints_cancelled = 0
        self.activations = 0  # times the window stood without the keyboard when a question came
        self.expect_exit = False
        self.release = None  # the silent release server, made on the first stalled check
        self.stall_updates = False  # the next start checks for updates against it
        self.stalled_quits = 0
        self.log = []
        self.shots = []
        self.stderr_seen = 0
        self.restarts = 0
        self.saves_checked = 0
        self.tokens_checked = 0
        self.kills_checked = 0
        self.step_index = 0
        self.failures = []
        self.timing = {}
        self.costs = {}
        self.counts = {}
        self.step_times = []
        self.step_start = time.monotonic()

    # --- processes --------------------------------------------------------------------------
    def env(self):
        e = dict(os.environ)
        e.update(DISPLAY=self.display, HOME=self.home, TMPDIR=self.tmp, KOVA_DATA_DIR=self.data,
                 XDG_RUNTIME_DIR=self.runtime, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                 XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                 XDG_DATA_HOME=os.path.join(self.home, ".local", "share"))
        # Freed memory filled: Qt's own code is not instrumented, and a view it still walks after
        # kova freed it would otherwise read as the old widget and go unnoticed.
        e["ASAN_OPTIONS"] = os.environ.get("SOAK_ASAN_OPTIONS", "detect_leaks=0:max_free_fill_size=4096")
        e["UBSAN_OPTIONS"] = "print_stacktrace=1"
        e.pop("QT_QPA_PLATFORM", None)
        e.pop("WAYLAND_DISPLAY", None)
        if self.stall_updates and self.release:
            e["KOVA_UPDATE_SOURCE"] = self.release.source()
        return e

    def x(self, *cmd, timeout=20):
        try:
            return subprocess.run(["xdotool", *map(str, cmd)], env=self.env(), capture_output=True,
                                  text=True, timeout=timeout).stdout
        except subprocess.TimeoutExpired:
            return ""

    def prepare(self):
        for d in (self.docs, self.data, self.home, self.tmp, self.cwd, self.runtime):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        with open(os.path.join(self.data, "config.json"), "w") as f:
            settings = {"interfaceLanguage": '"en-US"'}
            json.dump({"app": {"settings": {k: {"value_json": v} for k, v in settings.items()}}}, f)
        texts = {
            "notes.md": "# Notes\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nA first paragraph of notes.\n\n"
                        "## Later\n\nSome more text here.\n",
            "plan.md": "# Plan\n\n- one item\n- two items\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                       "Closing words.\n",
            # The table is the first block: with the caret at the start its controls stand at
            # one place of the window whatever was typed after it.
            "tables.md": "| a | b |\n|---|---|\n| 1 | 2 |\n\nText after the table.\n",
            "journal.md": "# Journal\n\n$$x^2$$\n\n```\ncode line\n```\n\nLast line of the journal.\n",
        }
        for name, text in texts.items():
            with open(os.path.join(self.docs, name), "w") as f:
                f.write(text)
        self.watch = self.snapshot()

    def launch(self):
        """Starts kova on the first document; start() then waits for its window."""
        self.stderr_file = open(os.path.join(self.out, f"kova-{self.restarts}.log"), "w")
        self.stderr_seen = 0

        def limits():
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        self.launched = time.monotonic()
        self.proc = subprocess.Popen([self.kova, os.path.join(self.docs, self.names[0])],
                                     cwd=self.cwd, env=self.env(), stdout=self.stderr_file,
                                     stderr=subprocess.STDOUT, preexec_fn=limits)
        self.restarts += 1
        self.expect_exit = False

    def start(self, launched=False):
        if not launched:
            self.launch()
        t0 = self.launched
        deadline = t0 + self.args.start_seconds
        self.win = None
        while time.monotonic() < deadline:
            ids = self.windows("Kova")
            if ids:
                self.win = int(ids[0])
                break
            if self.proc.poll() is not None:
                raise Failure(f"kova exited with {self.proc.returncode} while starting")
            time.sleep(0.05)
        if not self.win:
            raise Failure("no window within %d s of the start" % self.args.start_seconds)
        title = self.title()
        if title != "Kova" and not title.endswith(" — Kova"):
            raise Failure(f"the start showed the window \"{title}\" instead of a document")
        # Shown is not yet ready: the first answer comes once the event loop runs, and the window
        # manager may still be placing the frame.
        self.settled_geometry(deadline)
        self.tally("start", t0)
        self.focus_ok = False
        self.selection = False
        self.offered = set()
        self.title_shade = self.shade_of_title()

    def settled_geometry(self, deadline):
        """Waits for the window's first answer and for its place to stay put between two looks."""
        last = None
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise Failure(f"kova exited with {self.proc.returncode} while starting")
            if self.pinger.ping(self.win, 0.5) is None:
                continue
            self.read_geometry()
            if self.geo == last:
                return
            last = self.geo
            time.sleep(0.1)
        raise Failure("the window did not answer within %d s of the start" % self.args.start_seconds)

    def sync(self):
        """What was sent so far has reached the window: its answer to a ping leaves the event
        loop after the input queued before it (no longer than the answer time; check() judges)."""
        t0 = time.monotonic()
        if self.proc and self.proc.poll() is None and self.win:
            self.pinger.ping(self.win, self.args.answer_seconds)
        time.sleep(0.05)
        self.tally("sync", t0)

    def trace(self, what):
        if os.environ.get("SOAK_TIMING"):
            self.log.append(f"    {time.monotonic() - self.step_start:6.2f} {what}")

    def tally(self, what, t0):
        self.costs[what] = self.costs.get(what, 0.0) + time.monotonic() - t0
        self.counts[what] = self.counts.get(what, 0) + 1

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def read_geometry(self):
        out = self.x("getwindowgeometry", "--shell", self.win)
        g = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if "X" in g:
            self.geo = (int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"]))

    def windows(self, name):
        """The process's shown windows whose title matches `name`. Without --all xdotool joins its
        conditions with "or": every window of the process matched, the document's first."""
        return self.x("search", "--all", "--onlyvisible", "--pid", self.proc.pid, "--name", name).split()

    def title(self):
        return self.x("getwindowname", self.win).strip() if self.win else ""

    def current_doc(self, title=None):
        t = self.title() if title is None else title
        name = t.split(" — ")[0].strip() if " — " in t else ""
        return name if name.endswith(".md") and os.path.isfile(self.path_of(name)) else None

    def path_of(self, name):
        return self.paths.get(name) or os.path.join(self.docs, name)

    def answer_file_chooser(self):
        """A save of an untitled document asks for a path: one in the test folder."""
        ids = self.windows("^Save As")
        if not ids:
            return False
        # The chooser may stand there without the keyboard (one opened steps ago): the path goes
        # to it once it is the active window, never into the document under it.
        self.x("windowactivate", ids[0], timeout=5)
        deadline = time.monotonic() + 5
        while self.x("getactivewindow").strip() != ids[0]:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        self.trace("chooser active")
        path = os.path.join(self.docs, f"untitled-{self.seed}-{self.step_index}.md")
        # The name field, wherever the chooser's own focus stands (its label's mnemonic).
        self.x("key", "alt+n")
        self.x("key", "ctrl+a")
        self.x("type", "--delay", "10", path)
        self.x("key", "Return")
        time.sleep(0.6)
        self.lost_focus()
        return path

    def cancel_print_dialog(self):
        """The system's print dialog takes the keys while it is open, and an Enter there prints to
        its default, a PDF file in the home folder: as a user would, the soak answers it before it
        goes on (Cancel), and the home folder stays watched."""
        t0 = time.monotonic()
        try:
            ids = self.windows("^Print$") if self.proc and self.proc.poll() is None else []
            if not ids:
                return False
            # One Escape may only close a list the dialog opened (keys typed into it), whose grab
            # also keeps the dialog from being activated meanwhile.
            for _ in range(4):
                if self.x("getactivewindow").strip() != ids[0]:
                    self.x("windowactivate", ids[0], timeout=5)
                    deadline = time.monotonic() + 1
                    while self.x("getactivewindow").strip() != ids[0] and time.monotonic() < deadline:
                        time.sleep(0.05)
                self.key("Escape")
                deadline = time.monotonic() + 1
                while ids[0] in self.windows("^Print$") and time.monotonic() < deadline:
                    time.sleep(0.05)
                if ids[0] not in self.windows("^Print$"):
                    break
            else:
                raise Failure("the print dialog did not close on Escape")
            self.log.append(f"{self.step_index}: print dialog cancelled")
            self.prints_cancelled += 1
            self.lost_focus()
            return True
        finally:
            self.tally("print_dialog", t0)

    # --- a killed process's drafts ------------------------------------------------------------
    def shade_of_title(self):
        """The mean grey of an empty stretch of the title bar: a window question dims it."""
        t0 = time.monotonic()
        try:
            return self.shade_of_title_now()
        finally:
            self.tally("title_shade", t0)

    def shade_of_title_now(self):
        row = self.pinger.greys(*self.at(500, 6), 150)
        return sum(row) / len(row) if row else None

    def title_dimmed(self):
        """Whether a question of the window dims its title bar."""
        shade, base = self.shade_of_title(), self.title_shade
        if shade is None or base is None:
            return False
        # The theme switched since the start measured the bar (its button, a menu row): its
        # shade says nothing about a question then, and the screen's words decide.
        if (shade >= 150) != (base >= 150) and abs(shade - base) > 100:
            return True
        # A light title bar dims from about 244 to 161; a dark one by about a third.
        return shade < 200 if base >= 150 else shade < 0.8 * base

    def give_keyboard(self):
        """The document window becomes the active one, if it is not."""
        if self.x("getactivewindow").strip() == str(self.win):
            return
        self.log.append(f"{self.step_index}: the window had not the keyboard; activated")
        self.activations += 1
        self.x("windowactivate", self.win, timeout=5)
        deadline = time.monotonic() + 2
        while self.x("getactivewindow").strip() != str(self.win) and time.monotonic() < deadline:
            time.sleep(0.05)

    def recovery_offered(self):
        """Whether the window shows its question that offers a draft back (read off the screen)."""
        if not self.title_dimmed():
            return False
        X, Y, W, H = self.geo
        t0 = time.monotonic()
        pixels = self.pinger.grab(X + W // 2 - 350, Y + H // 2 - 180, 700, 360)
        if pixels is None:
            return False
        try:
            tsv = subprocess.run(["tesseract", "stdin", "stdout", "-l", "eng", "tsv"],
                                 input=self.ppm(700, 360, pixels),
                                 capture_output=True, timeout=30).stdout.decode(errors="replace")
        except subprocess.TimeoutExpired:
            return False
        finally:
            self.tally("ocr", t0)
        # The question's title, "Recover unsaved documents", and where it stands on the screen:
        # a click there gives the question the keyboard (it never takes it by itself).
        rows = [line.split("\t") for line in tsv.splitlines()[1:]]
        words = [r for r in rows if len(r) >= 12 and r[11].strip()]
        for i, w in enumerate(words[:-1]):
            if w[11] == "Recover" and words[i + 1][11] == "unsaved":
                left, top, width, height = (int(v) for v in w[6:10])
                self.offer_title_at = (X + W // 2 - 350 + left + width // 2, Y + H // 2 - 180 + top + height // 2)
                return True
        return False

    def drafts_on_disk(self):
        """The documents of the test folder an ended process left an offerable draft of, read
        from the session folders (what a start lists and offers back); None when a draft's record
        cannot be read whole."""
        root = os.path.join(self.data, "kova-sessions")
        own = str(self.proc.pid) if self.proc and self.proc.poll() is None else None
        found = set()
        try:
            sessions = os.listdir(root)
        except FileNotFoundError:
            return found
        for session in sessions:
            if session.split("-")[0] == own:
                continue
            try:
                drafts = os.listdir(os.path.join(root, session))
            except (FileNotFoundError, NotADirectoryError):
                continue
            for draft in drafts:
                if not draft.startswith("md-"):
                    continue
                try:
                    with open(os.path.join(root, session, draft, "manifest.json")) as f:
                        record = json.load(f)
                except (FileNotFoundError, NotADirectoryError):
                    continue  # no record (never listed) or moved into the running session
                except (OSError, ValueError):
                    return None
                path = record.get("path") if isinstance(record, dict) else None
                # A draft with no edit is not listed; one of an untitled tab is offered only by
                # the recovery list.
                if record.get("event") is not None and path and os.path.dirname(path) == self.docs:
                    found.add(os.path.basename(path))
        return found

    def may_offer(self):
        """Whether the window can be asking about a draft now: the question is put over the
        document it offers back, once that document is shown, so only a shown document with a
        draft on disk can have one (or no document shown yet)."""
        t0 = time.monotonic()
        try:
            on_disk = self.drafts_on_disk()
            if on_disk is None:
                return True
            if not on_disk:
                return False
            title = self.title()
            return title == "Kova" or self.current_doc(title) in on_disk
        finally:
            self.tally("may_offer", t0)

    def take_offer(self, wait, killed=None, expect=False):
        """A draft offered back after a start, answered with one of the question's four answers
        (drawn from the seed and step). Until it is answered every key goes to the question."""
        if not self.drafts or self.args.no_offers:
            return False
        if not expect and not self.may_offer():
            return False
        t0 = time.monotonic()
        deadline = t0 + wait
        while not self.recovery_offered():
            if time.monotonic() >= deadline:
                self.tally(f"no_offer_{wait:g}s", t0)
                if expect:
                    raise Failure(f"no draft of {expect} offered back within {wait:.0f} s of the start "
                                  f"after kill -9")
                return False
            time.sleep(0.2)
        name = self.current_doc()  # the question is asked over the document it is about
        if name:
            self.offered.add(name)
        answer = random.Random(f"{self.seed}-{self.step_index}-offer").choice(
            ["later", "restore", "save_as", "disk"])
        self.log.append(f"{self.step_index}: recovery offer of {name} answered {answer}")
        self.offers.append(f"{self.step_index}:{name}:{answer}")
        # Its own tokens only when no older draft of the document may be the one offered.
        kept = None if killed is None else {t: i for t, i in killed.items() if i["doc"] == name}
        time.sleep(0.6)  # the question's entrance, and the half second it lets typing pass
        for attempt in range(3):
            # The answer's keys reach the question only while its window has the keyboard (a
            # restarted window may stand there without it), and the question has it only once
            # the user went to it: a click on its title.
            self.give_keyboard()
            self.x("mousemove", *self.offer_title_at)
            self.x("click", "1")
            time.sleep(0.1)
            if answer == "later":
                self.key("Escape")
            else:
                # Tab from no focus reaches the first answer, Save draft as; then Restore, Use disk.
                self.key(*(["Tab"] * {"save_as": 1, "restore": 2, "disk": 3}[answer]), "Return")
            time.sleep(0.6)
            self.sync()
            if not self.recovery_offered():
                break
            # Still asked: the keys went elsewhere, or another draft of the document is offered
            # (its own tokens were then not counted).
            self.log.append(f"{self.step_index}: the question is still shown after its answer ({attempt})")
        else:
            raise Failure(f"the question offering {name}'s draft back did not take its answer {answer}")
        # Restore and Use disk version take the draft away, once the tab is still clean (so
        # right after a start); a draft saved elsewhere may stay.
        if name and killed is not None and answer in ("restore", "disk"):
            self.drafts.discard(name)
        if answer == "restore":
            # The tab shows the killed process's text: its tokens are in the next save.
            for token, info in (kept or {}).items():
                self.pending[token] = dict(info, certain=True)
        elif answer == "save_as":
            # The chooser opens once the draft's tab is shown, and takes the path once it is the
            # active window; the draft is then in the new file.
            path = None
            deadline = time.monotonic() + 10
            while not path and time.monotonic() < deadline:
                time.sleep(0.3)
                path = self.answer_file_chooser()
            if not path:
                raise Failure(f"no file chooser took a path within 10 s of Save draft as for {name}")
            new = os.path.basename(path)
            if not self.wait_saved(new, None, 8):
                raise Failure(f"the draft of {name} was not saved as {new} after Save draft as")
            text = self.file_text(new) or ""
            for token, info in (kept or {}).items():
                if token not in text:
                    raise Failure(f"token {token} typed into {name} at step {info['step']} is not "
                                  f"in the draft saved as {new} after kill -9")
        self.caret_moved()
        self.lost_focus()
        return True

    # --- places -----------------------------------------------------------------------------
    def at(self, rx, ry):
        X, Y, W, H = self.geo
        return (X + (rx if rx >= 0 else W + rx), Y + (ry if ry >= 0 else H + ry))

    def place(self, p):
        if p[0] == "spot":
            return self.at(*SPOTS[p[1]][p[2]])
        x0, y0, x1, y1 = AREAS[p[1]]
        ax0, ay0 = self.at(x0, y0)
        ax1, ay1 = self.at(x1, y1)
        return (int(ax0 + p[2] * max(1, ax1 - ax0)), int(ay0 + p[3] * max(1, ay1 - ay0)))

    def text_point(self, r1, r2):
        return self.place(["area", "text", r1, r2])

    # --- bookkeeping ------------------------------------------------------------------------
    def at_risk(self, why):
        """Something may have removed or split text typed since the last save."""
        for info in self.pending.values():
            if info["certain"]:
                info["certain"] = False
                info["why"] = why

    def may_duplicate(self):
        for info in self.all_tokens.values():
            info["dup"] = True

    def lost_focus(self):
        self.focus_ok = False

    def caret_moved(self):
        self.slack = 0
        self.selection = False

    def focus_editor(self):
        """Escape from whatever is open, two clicks in the text's left margin, Escape, Ctrl+End:
        the caret stands after the document's last character, where typing splits nothing. The second click
        lands farther from the first than a double click may stand, so it needs no pause."""
        t0 = time.monotonic()
        self.x("key", "Escape")
        self.sync()
        self.x("key", "Escape")
        x, y = self.text_point(0.02, 0.3)
        self.x("mousemove", x, y, "click", "1")
        self.sync()
        x, y = self.text_point(0.02, 0.36)
        self.x("mousemove", x, y, "click", "1")
        self.sync()
        # A click on a formula or a diagram opens its editor, where Escape would later cancel
        # what was typed: Escape closes one the clicks opened before the caret goes to the end.
        self.x("key", "Escape")
        self.sync()
        self.x("key", "ctrl+End")
        self.sync()
        self.tally("focus_editor", t0)
        self.focus_ok = True
        self.selection = False
        self.slack = 0

    def new_token(self):
        self.token_count += 1
        # Fixed width: no token is the start of another.
        n, s = self.token_count, self.seed
        digits = lambda v, w: "".join(TOKEN_CHARS[(v // 36 ** i) % 36] for i in range(w))
        return "zq" + digits(s, 3) + "k" + digits(n, 4)

    def file_text(self, name):
        try:
            with open(self.path_of(name), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return None

    def check_saved(self, name, text, how):
        """After `name` was written: its pending tokens are in it exactly once."""
        self.saves_checked += 1
        self.changed_outside.discard(name)
        text = TABLE_OF_CONTENTS.sub("", text)
        for token, info in list(self.pending.items()):
            if info["doc"] != name:
                continue
            count = text.count(token)
            if info["certain"]:
                self.tokens_checked += 1
                if count == 0:
                    raise Failure(f"token {token} typed into {name} at step {info['step']} is "
                                  f"not in the file after {how}")
                if count > 1 and not self.all_tokens[token]["dup"]:
                    raise Failure(f"token {token} is {count} times in {name} after {how}")
            del self.pending[token]
        for token, info in self.all_tokens.items():
            if info["doc"] == name and not info["dup"] and text.count(token) > 1:
                raise Failure(f"token {token} is {text.count(token)} times in {name} after {how}")

    # --- invariants -------------------------------------------------------------------------
    def snapshot(self):
        seen = {}
        # The process's own temporary folder holds what lives as long as a job does (a print's
        # PDF while its dialog is open).
        skip = {self.docs, self.data, self.cwd, self.tmp}
        # The data folder's lock sits beside it.
        lock = os.path.join(self.work, ".data-data.lock")
        for top in (self.work,):
            for dirpath, dirnames, filenames in os.walk(top):
                dirnames[:] = [d for d in dirnames if os.path.join(dirpath, d) not in skip
                               and d not in ("fontconfig", "mesa_shader_cache", "openbox")]
                for fn in filenames:
                    p = os.path.join(dirpath, fn)
                    if p == lock:
                        continue
                    try:
                        st = os.lstat(p)
                        seen[p] = (st.st_size, st.st_mtime_ns)
                    except OSError:
                        pass
        return seen

    def check(self):
        t0 = time.monotonic()
        try:
            self.check_now()
        finally:
            self.tally("check", t0)

    def check_now(self):
        ended = self.proc.poll() is not None
        self.check_stderr()
        if ended:
            rc = self.proc.returncode
            if not (self.expect_exit and rc == 0):
                raise Failure(f"kova ended with {'signal ' + str(-rc) if rc < 0 else 'status ' + str(rc)}")
        now = self.snapshot()
        if now != self.watch:
            changed = sorted(set(now.items()) ^ set(self.watch.items()))
            raise Failure("files outside the test and data folders changed: " +
                          ", ".join(sorted({p for p, _ in changed}))[:800])
        if self.proc.poll() is None:
            took = self.pinger.ping(self.win, self.args.answer_seconds)
            if took is None:
                # Once more, in case the window was just being replaced.
                ids = self.windows("Kova")
                if ids and int(ids[0]) != self.win:
                    self.win = int(ids[0])
                    took = self.pinger.ping(self.win, self.args.answer_seconds)
            if took is None:
                if self.proc.poll() is not None:
                    return self.check_now()  # it ended while asked: say how
                raise Failure(f"the window did not answer within {self.args.answer_seconds} s")
            self.read_geometry()

    def check_stderr(self, log=None, seen=None):
        log = log or self.stderr_file
        seen = self.stderr_seen if seen is None else seen
        log.flush()
        try:
            with open(log.name, errors="replace") as f:
                f.seek(seen)
                text = f.read()
        except OSError:
            return
        m = SANITIZER.search(text)
        if m:
            raise Failure("sanitizer report on stderr: " + text[m.start():m.start() + 300])

    @staticmethod
    def ppm(w, h, pixels):
        rgb = bytearray(w * h * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
        return b"P6 %d %d 255\n" % (w, h) + bytes(rgb)

    def screenshot(self):
        """The screen after the step, kept in memory: the last three are written on a failure."""
        t0 = time.monotonic()
        w, h, pixels = self.pinger.screen()
        if pixels:
            self.shots.append((self.step_index, w, h, pixels))
            self.shots = self.shots[-3:]
        self.tally("screenshot", t0)

    # --- actions ----------------------------------------------------------------------------
    def key(self, *keys):
        for k in keys:
            self.x("key", k)
            time.sleep(0.03)

    def wait_saved(self, name, before, seconds=2.5):
        deadline = time.monotonic() + seconds
        path = self.path_of(name)
        while time.monotonic() < deadline:
            try:
                st = os.stat(path)
                if (st.st_size, st.st_mtime_ns) != before:
                    time.sleep(0.15)
                    return True
            except OSError:
                pass
            time.sleep(0.05)
        return False

    def stat_of(self, name):
        try:
            st = os.stat(self.path_of(name))
            return (st.st_size, st.st_mtime_ns)
        except OSError:
            return None

    def save(self):
        name = self.current_doc()
        before = self.stat_of(name) if name else None
        self.key("ctrl+s")
        if not name:
            time.sleep(0.6)
            self.answer_file_chooser()
        if name and self.wait_saved(name, before):
            text = self.file_text(name)
            if text is not None:
                self.check_saved(name, text, "Ctrl+S")

    def xprop_windows(self, *args):
        """The window ids an xprop property lists, in its order."""
        try:
            out = subprocess.run(["xprop", *args], env=self.env(), capture_output=True, text=True,
                                 timeout=10).stdout
        except subprocess.TimeoutExpired:
            return []
        return [int(v, 16) for v in re.findall(r"0x[0-9a-fA-F]+", out.split("#", 1)[-1])] if "#" in out else []

    def chooser_click(self, r):
        """A new tab's Save As chooser open, then a click on the main window (its text or a tab)
        and keys pressed there, as a user who lost the chooser does. The chooser must stay the
        main window's transient and above it, the window's own input must wait for it (nothing
        typed lands in a document, no command runs half), and once the chooser is answered the
        new file holds what was typed before it opened."""
        # A popup left open (the zoom card, a menu) holds the keys and takes Ctrl+N as well.
        self.key("Escape", "Escape")
        self.key("ctrl+n")
        self.sync()
        # The new tab's text takes the keys (a panel or a popup may hold them after Ctrl+N).
        self.focus_editor()
        if self.current_doc() is not None:
            self.log.append(f"{self.step_index}: Ctrl+N showed no new tab ({self.title()[:60]})")
            self.lost_focus()
            return
        token = self.new_token()
        ours = self.has_keyboard()
        self.x("type", "--delay", "15", f"{token} ")
        self.sync()
        self.key("ctrl+s")
        deadline = time.monotonic() + 5
        ids = []
        while not ids and time.monotonic() < deadline:
            time.sleep(0.1)
            ids = self.windows("^Save As")
        if not ids:
            if not ours:
                self.log.append(f"{self.step_index}: no chooser; the new tab had not the keyboard")
                self.lost_focus()
                return
            raise Failure("no Save As chooser within 5 s of Ctrl+S on a new tab that was typed into")
        chooser = int(ids[0])
        # A tab or the explorer: places of the main window the chooser never covers.
        where = TABS[int(r[1] * 4)] if r[0] < 0.5 else EXPLORER[int(r[1] * len(EXPLORER))]
        self.x("mousemove", *self.at(*where), "click", "1")
        time.sleep(0.3)
        stray = self.new_token()
        self.x("type", "--delay", "15", stray)
        self.key("ctrl+s")
        time.sleep(0.4)
        self.sync()
        if chooser not in [int(i) for i in self.windows("^Save As")]:
            raise Failure("the Save As chooser went away after a click on the main window")
        parent = self.xprop_windows("-id", str(chooser), "WM_TRANSIENT_FOR")
        if parent != [int(self.win)]:
            raise Failure(f"the Save As chooser is transient for {parent}, not the main window {int(self.win):#x}")
        stacking = self.xprop_windows("-root", "_NET_CLIENT_LIST_STACKING")
        if int(self.win) in stacking and chooser in stacking and stacking.index(chooser) < stacking.index(int(self.win)):
            raise Failure("the Save As chooser fell behind the main window after a click on it")
        path = self.answer_file_chooser()
        if not path:
            raise Failure("the Save As chooser did not take a path after a click on the main window")
        new = os.path.basename(path)
        if not self.wait_saved(new, None, 8):
            raise Failure(f"the new tab was not saved as {new} once the chooser was answered")
        text = self.file_text(new) or ""
        if token not in text:
            raise Failure(f"token {token} typed before Save As is not in {new}")
        if stray in text:
            raise Failure(f"token {stray}, typed into the main window while its chooser was open, "
                          f"landed in {new}")
        self.caret_moved()
        self.lost_focus()

    def type_token(self):
        if not self.focus_ok:
            self.focus_editor()
        if self.selection:
            self.at_risk("typed over a selection")
        name = self.current_doc()
        token = self.new_token()
        ours = self.has_keyboard()
        self.x("type", "--delay", "15", f" {token} ")
        if name:
            info = {"doc": name, "certain": ours and self.focus_ok and name not in self.changed_outside,
                    "time": time.monotonic(),
                    "dup": False, "step": self.step_index}
            self.pending[token] = info
            self.all_tokens[token] = info
        self.slack = 1
        self.selection = False
        return token

    def after_exit(self, answer):
        """The process ended after a quit: what the answer says about the pending tokens."""
        self.proc.wait()
        # A sanitizer's report names the fault; the status it ends with only says there was one.
        self.check_stderr()
        if self.proc.returncode != 0:
            raise Failure(f"kova ended with {self.proc.returncode} after a quit")
        for name in self.names:
            text = self.file_text(name)
            if answer == "save" and text is not None:
                self.check_saved(name, text, "a quit answered Save")
        self.pending.clear()
        self.changed_outside.clear()  # the next start reads every file afresh
        self.start()
        self.trace("started")
        self.take_offer(2)
        self.trace("offer looked for")

    def wait_exit(self, seconds):
        deadline = time.monotonic() + seconds
        while self.proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        return self.proc.poll() is not None

    def quit(self, answer):
        self.key("ctrl+q")
        self.expect_exit = True
        keys = ANSWER_KEYS[answer]
        for attempt in range(4):
            # The question opens after the window took the key, with a short entrance; the
            # first answer comes as late as a user's would, whatever rests on the window meanwhile.
            self.sync()
            if self.wait_exit(0.75 if attempt == 0 else 0.3):
                break
            if answer == "save" and self.answer_file_chooser():
                self.trace("quit: chooser answered")
                continue
            self.trace(f"quit: answer {answer} ({attempt})")
            self.key(*keys)
        if answer != "cancel":
            self.wait_exit(8)
        self.trace(f"quit: ended {self.proc.poll()}")
        if self.proc.poll() is not None:
            self.after_exit(answer)
        else:
            # Cancelled, or a question the answers did not reach (a file chooser): the window stays.
            self.expect_exit = False
            self.key("Escape", "Escape")
        self.lost_focus()

    def quit_stalled_check(self):
        """Quit while the start's update check waits on a release server that never answers: the
        process must end within --quit-seconds of its window's close (the check is called off and
        the mirror never asked), and a start made while it ends must open its window."""
        if self.release is None:
            self.release = SilentReleaseServer()
        first = self.proc
        asked = self.release.accepted
        self.stall_updates = True
        try:
            self.quit("save")  # its start checks against the silent server
        finally:
            self.stall_updates = False
        if self.proc is first or self.proc.poll() is not None:
            return  # the quit did not end the first process: nothing to check
        if not self.release.wait_for_request(asked, 15):
            raise Failure("the start's update check never reached the release server")
        old = self.proc
        self.key("ctrl+q")
        self.expect_exit = True
        closed = None
        for attempt in range(6):
            self.sync()
            t = time.monotonic() + (0.75 if attempt == 0 else 0.3)
            while time.monotonic() < t and old.poll() is None and self.windows("Kova"):
                time.sleep(0.02)
            if old.poll() is not None or not self.windows("Kova"):
                closed = time.monotonic()
                break
            if self.answer_file_chooser():
                continue
            self.key(*ANSWER_KEYS["save"])
        if closed is None:
            self.expect_exit = False
            self.key("Escape", "Escape")
            self.lost_focus()
            return
        # The next start comes while the first may still be ending: it must wait, not vanish.
        for name in self.names:
            text = self.file_text(name)
            if text is not None:
                self.check_saved(name, text, "a quit during a stalled update check answered Save")
        self.pending.clear()
        self.changed_outside.clear()
        old_log, old_seen = self.stderr_file, self.stderr_seen
        self.launch()
        ended = old.poll() is not None
        while not ended and time.monotonic() - closed < self.args.quit_seconds:
            time.sleep(0.02)
            ended = old.poll() is not None
        if not ended:
            old.kill()
            old.wait()
            raise Failure(f"kova still ran {self.args.quit_seconds:g} s after a quit during a stalled update check")
        self.check_stderr(old_log, old_seen)
        if old.returncode != 0:
            raise Failure(f"kova ended with {old.returncode} after a quit during a stalled update check")
        self.stalled_quits += 1
        self.start(launched=True)
        self.take_offer(2)
        self.lost_focus()

    def session_text(self):
        blob = b""
        for dirpath, _, filenames in os.walk(os.path.join(self.data, "kova-sessions")):
            for fn in filenames:
                try:
                    with open(os.path.join(dirpath, fn), "rb") as f:
                        blob += f.read()
                except OSError:
                    pass
        return blob

    def kill9(self):
        # A typed edit is committed to the session folder in the background once its edit group
        # ended, later on a busy machine (past a second with three sanitized windows on two
        # loaded cores). What a kill must keep is what was committed: the kill comes once every
        # counted token is there, and a token that never gets there is a lost edit.
        t0 = time.monotonic()
        counted = {t: i for t, i in self.pending.items() if i["certain"]}
        while True:
            blob = self.session_text()
            missing = [t for t in counted if t.encode() not in blob]
            if not missing or self.proc.poll() is not None:
                break
            if time.monotonic() - t0 > self.args.commit_seconds:
                info = counted[missing[0]]
                raise Failure(f"token {missing[0]} typed into {info['doc']} at step {info['step']} did "
                              f"not reach the session folder within {self.args.commit_seconds:g} s")
            time.sleep(0.05)
        time.sleep(0.3)  # the rest of the commit (journal, manifest) follows its text
        self.tally("commit_wait", t0)
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        blob = self.session_text()
        for token, info in self.pending.items():
            if info["certain"]:
                self.kills_checked += 1
                if token.encode() not in blob:
                    raise Failure(f"token {token} typed into {info['doc']} at step {info['step']} "
                                  f"is not in the session folder after kill -9")
        # The restart offers them back: the shown document's draft over the window at once
        # (it must come when it holds tokens), another's once its tab is shown.
        killed = {t: i for t, i in self.pending.items() if i["certain"]}
        for info in killed.values():
            # Only this process's draft can be offered for a document with no older one left.
            if info["doc"] in self.drafts:
                info["certain"] = False
        killed = {t: i for t, i in killed.items() if i["certain"]}
        self.pending.clear()
        for info in self.all_tokens.values():
            info["dup"] = True
        self.drafts.update(self.names)
        self.start()
        shown = self.current_doc()
        expect = shown if any(i["doc"] == shown for i in killed.values()) else False
        self.take_offer(10 if expect else 3, killed, expect)

    def run_step(self, s):
        kind, r = s["kind"], s["r"]
        if kind == "type":
            for _ in range(1 + int(r[0] * 3)):
                self.type_token()
        elif kind == "enter":
            if not self.focus_ok:
                self.at_risk("Enter at an unknown caret")
            self.key("Return")
            self.slack = 0
            self.selection = False
        elif kind == "backspace":
            n = 1 + int(r[0] * 4)
            if n > self.slack or self.selection or not self.focus_ok:
                self.at_risk("Backspace")
            self.slack = max(0, self.slack - n)
            self.key(*(["BackSpace"] * n))
            self.selection = False
        elif kind == "arrows":
            keys = ["Left", "Right", "Up", "Down", "ctrl+Left", "ctrl+Right"]
            self.key(*[keys[int(v * len(keys))] for v in r[:1 + int(r[5] * 5)]])
            self.caret_moved()
            self.lost_focus()
        elif kind == "page":
            self.key(["Prior", "Next", "ctrl+Home", "ctrl+End"][int(r[0] * 4)])
            self.caret_moved()
            self.lost_focus()
        elif kind == "home_end":
            self.key(["Home", "End", "shift+Home", "shift+End"][int(r[0] * 4)])
            self.caret_moved()
            self.selection = r[0] >= 0.5
            self.lost_focus()
        elif kind == "shift_select":
            keys = ["shift+Left", "shift+Right", "shift+Up", "shift+Down", "ctrl+shift+Left", "ctrl+a"]
            self.key(*[keys[int(v * len(keys))] for v in r[:1 + int(r[5] * 4)]])
            self.caret_moved()
            self.selection = True
            self.lost_focus()
        elif kind == "drag_select":
            x0, y0 = self.text_point(r[0], r[1])
            x1, y1 = self.text_point(r[2], r[3])
            self.x("mousemove", x0, y0, "mousedown", "1")
            for i in range(1, 6):
                self.x("mousemove", x0 + (x1 - x0) * i // 5, y0 + (y1 - y0) * i // 5)
                time.sleep(0.03)
            self.x("mouseup", "1")
            self.caret_moved()
            self.selection = True
            self.lost_focus()
            self.at_risk("a drag in the text")  # a drag from a selection moves text
        elif kind == "multi_click":
            x, y = self.text_point(r[0], r[1])
            self.x("mousemove", x, y, "click", "--repeat", 2 + int(r[2] * 2), "--delay", "60", "1")
            self.caret_moved()
            self.selection = True
            self.lost_focus()
        elif kind == "click":
            x, y = self.place(s["place"])
            self.x("mousemove", x, y, "click", "1")
            self.after_click(s["place"])
        elif kind == "hover":
            x, y = self.place(s["place"])
            self.x("mousemove", x - 3, y - 2)
            time.sleep(0.05)
            self.x("mousemove", x, y)
            time.sleep(0.3 + r[0] * 1.7)
            then = s["then"]
            if then == "save":
                self.save()
            elif then == "quit":
                self.quit(["save", "discard", "cancel"][int(r[1] * 3)])
            elif then == "click":
                self.x("click", "1")
                self.after_click(s["place"])
            elif then == "key":
                self.key(["Escape", "Down", "Return", "Tab"][int(r[1] * 4)])
                self.lost_focus()
                self.at_risk("a key while the pointer rested")
            elif then == "type":
                self.type_token()
        elif kind == "rest_command":
            self.rest_command(REST_COMMANDS[int(r[0] * len(REST_COMMANDS))], r)
        elif kind == "right_click":
            on_text = r[3] < 0.6
            x, y = self.text_point(r[0], r[1]) if on_text else self.place(s["place"])
            self.x("mousemove", x, y, "click", "3")
            self.sync()
            if on_text and r[2] < 0.5:
                self.key(*(["Down"] * (1 + int(r[4] * 8))), "Return")
                self.at_risk("a context menu item")
                self.may_duplicate()
            else:
                self.key("Escape")
            self.caret_moved()
            self.lost_focus()
        elif kind == "menu_mouse":
            i = int(r[0] * len(MENUS))
            x, y = self.at(*MENUS[i])
            self.x("mousemove", x, y, "click", "1")
            self.sync()
            # Down the open menu over a few rows (submenus open beside them).
            rows = 1 + int(r[1] * 10)
            for row in range(1, rows + 1):
                self.x("mousemove", x + 30, y + 14 + row * 28)
                time.sleep(0.08)
            time.sleep(r[2] * 0.8)
            # Paragraph and Format items change blocks, never the words in them.
            if i in (2, 3) and r[3] < 0.5:
                self.x("click", "1")
                self.at_risk("a menu item")
                self.may_duplicate()
            else:
                self.key("Escape", "Escape")
            self.lost_focus()
        elif kind == "menu_keys":
            if r[0] < 0.5:
                self.key("F10")
            else:
                self.key("alt+" + "fepovs"[int(r[1] * 6)])
            self.sync()
            self.key(*[["Down", "Up", "Left", "Right"][int(v * 4)] for v in r[2:2 + int(r[5] * 4)]])
            self.sync()
            self.key("Escape", "Escape")
            self.lost_focus()
        elif kind == "toolbar_popup":
            spots = TOOLBAR_LEFT + TOOLBAR_RIGHT + STATUS
            rx, ry = spots[int(r[0] * len(spots))]
            x, y = self.at(rx, ry)
            self.x("mousemove", x, y, "click", "1")
            self.sync()
            if r[1] < 0.5:
                # Into the popup, below or above the trigger.
                dy = 30 + int(r[2] * 200) if ry > 0 else -(30 + int(r[2] * 200))
                self.x("mousemove", x + int((r[3] - 0.5) * 200), y + dy)
                time.sleep(0.2 + r[4])
                self.x("click", "1")
                self.at_risk("a toolbar popup")
            else:
                self.key("Escape")
            self.lost_focus()
        elif kind == "table":
            if not self.focus_ok:
                self.focus_editor()
            self.key("Return")
            time.sleep(0.3)  # a table asked for while the Enter is still being applied is refused
            self.key("ctrl+shift+t")
            self.sync()
            if r[0] < 0.6:
                # The size picker: a cell a few rows and columns in.
                self.key(*(["Right"] * int(r[1] * 4) + ["Down"] * int(r[2] * 3)), "Return")
            elif r[0] < 0.8:
                self.x("click", "1")  # wherever the pointer is: often the picker's own cells
            else:
                self.key("Escape")
            self.sync()
            self.caret_moved()
            self.lost_focus()
        elif kind == "table_control":
            self.show_table_top()
            # The caret in the first cell shows the table's controls; the pointer rests on one
            # (the size picker's more often than the others).
            control = 8 if r[2] < 0.35 else int((r[2] - 0.35) / 0.65 * len(TABLE_CONTROLS))
            cx, cy = self.at(*TABLE_CONTROLS[control])
            self.x("mousemove", cx - 2, cy - 1)
            time.sleep(0.05)
            self.x("mousemove", cx, cy)
            time.sleep(0.3 + r[3] * 1.7)
            then = int(r[4] * 4)
            if then == 0:
                self.save()
            elif then == 1:
                self.x("click", "1")
                time.sleep(0.4)
                self.at_risk("a table control")
                if r[5] < 0.7:
                    # The size picker's cells (or wherever another control's popup is).
                    px, py = self.at(479 + 31 * int(r[5] * 8), 239 + 31 * int(r[3] * 5))
                    self.x("mousemove", px - 2, py - 1)
                    time.sleep(0.05)
                    self.x("mousemove", px, py)
                    time.sleep(0.3 + r[0] * 1.7)
                    self.x("click", "1")
                else:
                    self.key("Escape")
            elif then == 2:
                self.quit(["save", "discard", "cancel"][int(r[5] * 3)])
            else:
                self.key("Escape")
            self.caret_moved()
            self.lost_focus()
        elif kind == "object_editor":
            if not self.focus_ok:
                self.focus_editor()
            self.key("Return", ["ctrl+shift+m", "ctrl+shift+k"][int(r[0] * 2)])
            self.sync()
            self.x("type", "--delay", "15", "a+b")
            self.sync()
            self.key(["Escape", "ctrl+Return", "Return"][int(r[1] * 3)])
            self.caret_moved()
            self.lost_focus()
        elif kind == "find":
            self.key("ctrl+h" if r[0] < 0.4 else "ctrl+f")
            self.sync()
            self.x("type", "--delay", "15", "zzq" if r[1] < 0.5 else "text")
            if r[0] < 0.4:
                self.key("Tab")
                self.x("type", "--delay", "15", "yyq")
                # Enter replaces one, only ever of words the soak never types into a token.
                self.key("Return")
                self.at_risk("a replace")
            self.key("F3", "Escape")
            self.caret_moved()
            self.lost_focus()
        elif kind == "mode":
            if r[0] < 0.5:
                self.key("ctrl+e")
            else:
                x, y = self.at(*TOOLBAR_RIGHT[3 + int(r[1] * 3)])
                self.x("mousemove", x, y, "click", "1")
            self.sync()
            self.caret_moved()
            self.lost_focus()
        elif kind == "split_modes":
            self.split_with_modes(r)
        elif kind == "zoom":
            self.key(["ctrl+plus", "ctrl+alt+minus", "ctrl+alt+shift+0"][int(r[0] * 3)])
        elif kind == "new_tab":
            if r[0] < 0.5:
                self.key("ctrl+n")
            else:
                x, y = self.at(*TABS[-1])
                self.x("mousemove", x, y, "click", "1")
            self.sync()
            self.lost_focus()
        elif kind == "switch_tab":
            if r[0] < 0.4:
                self.key("ctrl+Tab")
            elif r[0] < 0.7:
                x, y = self.at(*TABS[int(r[1] * 4)])
                self.x("mousemove", x, y, "click", "1")
            else:
                x, y = self.at(*EXPLORER[int(r[1] * len(EXPLORER))])
                self.x("mousemove", x, y, "click", "1")
            self.sync()
            self.caret_moved()
            self.lost_focus()
        elif kind == "close_tab":
            name = self.current_doc()
            self.key("ctrl+w")
            self.sync()
            answer = ["save", "discard", "cancel"][int(r[0] * 3)]
            before = self.stat_of(name) if name else None
            self.key(*ANSWER_KEYS[answer])
            self.sync()
            if name:
                if answer == "save" and self.wait_saved(name, before, 1.5):
                    self.check_saved(name, self.file_text(name) or "", "closing its tab with Save")
                elif answer == "discard":
                    for t in [t for t, i in self.pending.items() if i["doc"] == name]:
                        # Discarded only when the tab went; whether it did is not known here.
                        self.pending[t]["certain"] = False
            self.caret_moved()
            self.lost_focus()
        elif kind == "chooser_click":
            self.chooser_click(r)
        elif kind == "long_name":
            self.long_name(r)
        elif kind == "save":
            if r[0] < 0.5:
                self.key("Escape")
                self.lost_focus()
            self.save()
        elif kind == "external":
            name = self.names[int(r[0] * len(self.names))]
            path = self.path_of(name)
            with open(path, "a") as f:
                f.write(f"\nA line from outside, step {self.step_index}.\n")
            for info in self.pending.values():
                if info["doc"] == name:
                    info["certain"] = False
            self.changed_outside.add(name)
            time.sleep(1.0 + r[1] * 2.5)
            if r[2] < 0.5:
                self.key(["Return", "Escape", "Tab"][int(r[3] * 3)])
            self.lost_focus()
        elif kind == "paste":
            what = int(r[0] * 3)
            if what == 0:
                data, target = f"pasted words {self.step_index}", "text/plain"
            elif what == 1:
                data, target = f"<b>bold</b> and <a href='https://example.org/{self.step_index}'>a link</a>", "text/html"
            else:
                data, target = None, "image/png"
            if data is None:
                png = os.path.join(self.out, "clip.png")
                if not os.path.exists(png):
                    subprocess.run(["convert", "-size", "40x30", "gradient:red-blue", png],
                                   check=False, timeout=30)
                src = open(png, "rb").read()
            else:
                src = data.encode()
            subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-i"], input=src,
                           env=self.env(), timeout=10)
            time.sleep(0.2)
            if self.selection or not self.focus_ok:
                self.at_risk("a paste at an unknown caret")
            self.key("ctrl+v")
            self.sync()
            self.slack = 0
            self.selection = False
        elif kind == "quit":
            self.quit(["save", "discard", "cancel"][int(r[0] * 3)])
        elif kind == "quit_stalled_check":
            self.quit_stalled_check()
        elif kind == "restart":
            first = self.proc
            self.quit("save")
            if self.proc is first and first.poll() is None:
                # The Save did not end it (a chooser the answers missed): end it without saving.
                self.quit("discard")
        elif kind == "kill":
            self.kill9()
        else:
            raise ValueError(kind)

    def long_name(self, r):
        """A new document whose name takes 230-250 bytes, half the time at the end of a path of
        4,000 bytes, handed to the window by a second start as a file manager does; a token typed
        into it, then Ctrl+S. The save must write the file (with the token once) and leave nothing
        else in its folder: the temporary and snapshot names stay within the system's limit."""
        length = 230 + int(r[1] * 21)
        stem = f"long-{self.seed}-{self.step_index}-"
        name = stem + "n" * (length - len(stem) - 3) + ".md"
        if r[2] < 0.5:
            folder = self.docs
        else:
            folder = os.path.join(self.docs, f"deep-{self.step_index}")
            left = 4000 - len(folder) - 1 - len(name)
            while left > 1:
                part = min(200, left - 1)
                folder = os.path.join(folder, "d" * part)
                left -= part + 1
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("# A long name\n\nIts first line.\n")
        if folder != self.docs:
            self.paths[name] = path
        self.names.append(name)
        self.key("Escape", "Escape")
        t0 = time.monotonic()
        try:
            subprocess.run([self.kova, path], cwd=self.cwd, env=self.env(), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        except subprocess.TimeoutExpired:
            pass
        self.tally("second_start", t0)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and self.current_doc() != name:
            time.sleep(0.05)
        if self.current_doc() != name:
            # A question or a chooser over the window may hold the request: nothing to type into.
            self.lost_focus()
            return
        self.focus_editor()
        token = self.type_token()
        certain = self.pending.get(token, {}).get("certain")
        before = self.stat_of(name)
        self.key("ctrl+s")
        if not self.wait_saved(name, before, 5):
            if certain:
                raise Failure(f"Ctrl+S did not write {name} ({len(path)}-byte path, {len(name)}-byte name)")
            return
        self.check_saved(name, self.file_text(name) or "", "Ctrl+S of a long name")
        if folder != self.docs:
            extra = sorted(set(os.listdir(folder)) - {name})
            if extra:
                raise Failure(f"the save of a long name left {', '.join(e[:40] for e in extra)} beside it")

    def split_with_modes(self, r):
        """Split view with mode switches: the split button, a token typed in the left pane and,
        before its edit is in, a click in the right pane (the click lands there once it is), a
        token there, then the three modes in a drawn order with a token typed in each."""
        x, y = self.at(*TOOLBAR_RIGHT[5])  # split, or the scroll-sync button when split already
        self.x("mousemove", x, y, "click", "1")
        self.sync()
        self.focus_editor()
        self.type_token()
        X, Y, W, H = self.geo
        side = 251 + (W - 251) // 2  # the divider, with the explorer shown
        _, ty = self.text_point(0.02, 0.3)
        self.x("mousemove", X + side + 30, ty, "click", "1")
        self.sync()
        time.sleep(0.3)
        self.x("key", "Escape")
        self.sync()
        self.x("key", "ctrl+End")
        self.sync()
        self.focus_ok, self.selection, self.slack = True, False, 0
        self.type_token()
        split = True
        order = [[0, 1, 2], [0, 2, 1], [1, 0, 2], [1, 2, 0], [2, 0, 1], [2, 1, 0]][int(r[0] * 6)]
        for mode in order:
            buttons = SPLIT_MODE_BUTTONS if split else TOOLBAR_RIGHT[3:6]
            x, y = self.at(*buttons[mode])
            self.x("mousemove", x, y, "click", "1")
            self.sync()
            split = mode == 2
            self.focus_editor()
            self.type_token()
        self.caret_moved()
        self.lost_focus()

    def rest_on(self, x, y, seconds):
        """The pointer comes to a place and rests there still: its tooltip opens."""
        self.x("mousemove", x - 3, y - 2)
        time.sleep(0.05)
        self.x("mousemove", x, y)
        time.sleep(seconds)

    def has_text_at(self, rx, ry, width):
        """Whether a row of the window holds text (dark and light pixels), not one plain shade."""
        row = self.pinger.greys(*self.at(rx, ry), width)
        return bool(row) and max(row) - min(row) > 100

    def outline_shown(self):
        return self.has_text_at(-240, 194, 140)  # the floating outline's title

    def sidebar_shown(self):
        return self.has_text_at(20, 45, 150)  # the explorer's Home row

    def has_keyboard(self):
        """Whether the document window is the active one: a chooser left open takes the keys
        while the window's title still names the document."""
        return self.x("getactivewindow").strip() == str(self.win)

    def type_in_cell(self):
        """A token typed where show_table_top left the caret: the start of the table's first cell."""
        name = self.current_doc()
        token = self.new_token()
        ours = self.has_keyboard()
        self.x("type", "--delay", "15", f"{token} ")
        if name:
            info = {"doc": name, "certain": ours and name not in self.changed_outside,
                    "time": time.monotonic(), "dup": False,
                    "step": self.step_index}
            self.pending[token] = info
            self.all_tokens[token] = info
        time.sleep(0.3)

    def rest_command(self, what, r):
        rest = 0.8 + r[1] * 1.2
        if what in ("outline_quit", "tab_quit", "sidebar_quit"):
            # An edit at stake: the quit asks, and a Save must keep it. Half the time it is saved
            # first: with nothing to ask the window closes at once, its tooltip still shown.
            self.type_token()
            clean = r[4] < 0.5
            if clean:
                self.save()
            if what == "sidebar_quit":
                # Shown by its button, the pointer still there.
                x, y = self.at(*TITLE_BUTTONS[0])
                for _ in range(2 if self.sidebar_shown() else 1):
                    self.x("mousemove", x, y, "click", "1")
                    time.sleep(0.6)
                self.at_risk("the sidebar shown")
            elif what == "outline_quit":
                if not self.outline_shown():
                    self.x("mousemove", *self.at(*TOOLBAR_RIGHT[6]), "click", "1")
                    time.sleep(0.6)
                x, y = self.at(*OUTLINE_ROWS[0])
            else:
                x, y = self.at(300 + 126 * int(r[2] * 2), 56)  # a tab's name
            self.rest_on(x, y, rest)
            self.quit("save" if clean else ["save", "discard", "cancel"][int(r[3] * 3)])
            return
        self.show_table_top()
        self.type_in_cell()
        if what == "table_tip_save":
            # A control of the table's toolbar or an edge button, its tooltip shown, then Ctrl+S.
            control = [i for i in range(len(TABLE_CONTROLS)) if i != 8][int(r[2] * 9)]
            self.rest_on(*self.at(*TABLE_CONTROLS[control]), rest)
            self.save()
        else:
            # The size picker, a rest on one of its cells, a click there.
            self.rest_on(*self.at(*TABLE_CONTROLS[8]), 0.3 + r[4])
            self.x("click", "1")
            time.sleep(0.4)
            self.at_risk("a table from the size picker")
            self.rest_on(*self.at(479 + 31 * int(r[2] * 6), 239 + 31 * int(r[3] * 4)), rest)
            self.x("click", "1")
            time.sleep(0.3)
            self.save()
        self.caret_moved()
        self.lost_focus()

    def show_table_top(self):
        """tables.md at its first layout: zoom reset, handed to the running window by a second
        start (it shows the tab), the rendered mode, the caret at its start."""
        self.key("Escape", "Escape", "ctrl+alt+shift+0")
        t0 = time.monotonic()
        try:
            subprocess.run([self.kova, os.path.join(self.docs, "tables.md")], cwd=self.cwd,
                           env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=30)
        except subprocess.TimeoutExpired:
            pass
        self.tally("second_start", t0)
        # The tab shows once the window took the request: its title says so.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and not self.title().startswith("tables.md"):
            time.sleep(0.05)
        time.sleep(0.6)  # the tab's first layout: its table and controls where the soak rests
        if "tables.md" in self.drafts and "tables.md" not in self.offered:
            self.take_offer(1.5)
            self.offered.add("tables.md")  # offered once a run, or not at all
        # The rendered mode's button, twice: the window the request raised may take the first
        # press for itself. The second comes later than a double click would.
        self.x("mousemove", *self.at(*TOOLBAR_RIGHT[3]), "click", "1")
        time.sleep(0.5)
        self.x("click", "1")
        time.sleep(0.2)
        self.x("mousemove", *self.at(700, -120), "click", "1")
        time.sleep(0.2)
        self.key("ctrl+Home")
        time.sleep(0.4)
        self.caret_moved()
        self.lost_focus()

    def after_click(self, place):
        self.caret_moved()
        self.lost_focus()
        if place[0] == "area" and place[1] == "text":
            return
        # Toolbar buttons, outline rows, explorer entries and so on may change blocks or the tab.
        self.at_risk("a click on " + place[1])

    # --- the run ----------------------------------------------------------------------------
    def settle(self):
        """The run's end: whatever is open closed, the document saved and checked."""
        self.cancel_print_dialog()
        self.focus_editor()
        self.save()
        self.check()

    def backtrace(self):
        path = os.path.join(self.out, "backtrace.txt")
        cmd = None
        if self.proc and self.proc.poll() is None:
            cmd = ["gdb", "-batch", "-p", str(self.proc.pid), "-ex", "thread apply all bt 40"]
        else:
            cores = [os.path.join(self.cwd, f) for f in os.listdir(self.cwd) if f.startswith("core")]
            if cores:
                cmd = ["gdb", "-batch", self.kova, max(cores, key=os.path.getmtime), "-ex",
                       "thread apply all bt 40"]
        if cmd and shutil.which("gdb"):
            try:
                with open(path, "w") as f:
                    subprocess.run(cmd, stdout=f, stderr=subprocess.STDOUT, timeout=120)
                return path
            except subprocess.TimeoutExpired:
                pass
        return None

    def keep_evidence(self, failure):
        kept = []
        for index, w, h, pixels in self.shots:
            png = os.path.join(self.out, f"step-{index:04d}.png")
            subprocess.run(["convert", "ppm:-", png], input=self.ppm(w, h, pixels), capture_output=True,
                           timeout=60)
            if os.path.exists(png):
                kept.append(png)
        try:
            png = os.path.join(self.out, "failure.png")
            subprocess.run(["import", "-window", "root", png], env=self.env(), capture_output=True,
                           timeout=30)
            kept.append(png)
        except subprocess.TimeoutExpired:
            pass
        bt = self.backtrace()
        with open(os.path.join(self.out, "failure.json"), "w") as f:
            json.dump({"seed": self.seed, "step": self.step_index, "failure": str(failure),
                       "screenshots": kept, "backtrace": bt, "log": self.log[-30:]}, f, indent=1)
        return kept, bt

    def run(self):
        self.pinger = Pinger(self.display)
        self.prepare()
        with open(os.path.join(self.out, "steps.json"), "w") as f:
            json.dump(self.steps, f)
        self.start()
        self.check()
        for i, s in enumerate(self.steps):
            self.step_index = i + 1
            entry = f"{self.step_index}: {s['kind']} {s['place'] if s['kind'] in ('click', 'hover') else ''}" \
                    f"{' then ' + s['then'] if s.get('then') else ''}"
            self.log.append(entry)
            try:
                t0 = self.step_start = time.monotonic()
                # A draft offered late (its tab shown, a slow start) is answered before the step.
                self.take_offer(0)
                self.cancel_print_dialog()
                self.trace("offer and print dialog looked for")
                self.run_step(s)
                self.trace("acted")
                t1 = time.monotonic()
                self.check()
                self.screenshot()
                self.timing.setdefault(s["kind"], []).append((t1 - t0, time.monotonic() - t1))
                self.step_times.append((self.step_index, s["kind"], round(t1 - t0, 2)))
            except Failure as failure:
                self.fail(failure)
                if not self.args.keep_going:
                    return False
                self.recover()
        try:
            self.settle()
        except Failure as failure:
            self.fail(failure)
            return False
        finally:
            with open(os.path.join(self.out, "log.txt"), "w") as f:
                f.write("\n".join(self.log) + "\n")
        return not self.failures

    def fail(self, failure):
        kept, bt = self.keep_evidence(failure)
        tail = "; ".join(self.log[-6:])
        line = (f"{sys.argv[0]} --kova {self.kova} --seed {self.seed} --steps {self.step_index}"
                f"{' --keep-going' if self.args.keep_going else ''}{' --no-offers' if self.args.no_offers else ''}")
        self.failures.append({"seed": self.seed, "step": self.step_index, "failure": str(failure),
                              "reproduce": line})
        print(f"FAIL seed {self.seed} step {self.step_index}: {failure}", flush=True)
        print(f"  last steps: {tail}", flush=True)
        print(f"  evidence: {self.out} (screenshots {len(kept)}, backtrace {bt or 'none'}, "
              f"output {self.stderr_file.name})", flush=True)
        print(f"  reproduce: {line}", flush=True)

    def recover(self):
        self.stop()
        self.pending.clear()
        for info in self.all_tokens.values():
            info["dup"] = True
        self.watch = self.snapshot()
        self.start()


def start_display(display):
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, DISPLAY=display)
    for _ in range(50):
        if xvfb.poll() is not None:
            raise SystemExit(f"Xvfb could not start on {display} (is the display in use?)")
        if subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True).returncode == 0:
            break
        time.sleep(0.1)
    wm_home = tempfile.mkdtemp(prefix="soak-wm-")
    wm = subprocess.Popen(["openbox"], env=dict(env, HOME=wm_home), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    time.sleep(0.8)
    return [wm, xvfb], wm_home


def free_displays(count):
    found = []
    for n in range(140, 400):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            found.append(f":{n}")
            if len(found) == count:
                return found
    raise SystemExit("no free X display")


def run_parallel(args, seeds, displays, out_root):
    """One child soak per display, the seeds dealt out between them."""
    children = []
    for i, display in enumerate(displays):
        mine = seeds[i::len(displays)]
        if not mine:
            continue
        cmd = [sys.executable, os.path.abspath(__file__), "--kova", args.kova, "--seeds",
               ",".join(map(str, mine)), "--steps", str(args.steps), "--display", display,
               "--out", out_root, "--answer-seconds", str(args.answer_seconds),
               "--start-seconds", str(args.start_seconds), "--commit-seconds", str(args.commit_seconds)]
        if args.keep_going:
            cmd.append("--keep-going")
        if args.no_offers:
            cmd.append("--no-offers")
        children.append(subprocess.Popen(cmd))
    codes = [c.wait() for c in children]
    return 0 if all(c == 0 for c in codes) else 1


def main():
    # Ended from outside: still take the display down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--kova", default=default_kova())
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--seeds", help="comma-separated seeds (instead of --seed)")
    ap.add_argument("--steps", type=int, default=150)
    ap.add_argument("--minutes", type=float, help="run seed, seed+1, ... until this time is up")
    ap.add_argument("--display", help="X displays to start Xvfb on, comma-separated (free ones by "
                    "default); with several, the seeds run side by side")
    ap.add_argument("--jobs", type=int, default=1, help="seeds run side by side on free displays")
    ap.add_argument("--out", help="folder for each run's files (a temporary one by default)")
    ap.add_argument("--keep-going", action="store_true", help="after a failure restart and go on")
    ap.add_argument("--answer-seconds", type=float, default=2.0)
    ap.add_argument("--start-seconds", type=float, default=60.0)
    ap.add_argument("--quit-seconds", type=float, default=1.5,
                    help="how long a quit during a stalled update check may keep the process after its window closed")
    ap.add_argument("--no-offers", action="store_true", help="a kova older than its draft offers: "
                    "after kill -9 the killed tokens are looked for in the session folder only")
    ap.add_argument("--commit-seconds", type=float, default=10.0,
                    help="how long a typed token may take to reach the session folder")
    ap.add_argument("--short", action="store_true", help="seeds 1, 2, 3 of 150 steps each")
    args = ap.parse_args()
    missing = [p for p in ("Xvfb", "openbox", "xdotool", "xclip", "convert", "import", "tesseract") if not shutil.which(p)]
    if missing:
        print(f"desktop soak skipped: {', '.join(missing)} not installed (scripts/install-deps.sh)")
        return 0
    if not os.path.exists(args.kova):
        print(f"no kova at {args.kova}", file=sys.stderr)
        return 2
    if args.short:
        seeds, args.steps = [1, 2, 3], 150
        # Side by side from two cores up: a soaked window waits on rests and answers most of the
        # time (a quarter of a core on average), so three share two cores; on one core a starved
        # sanitized window would miss its answer time and read as stuck.
        # The cores this process may use (taskset narrows them), not the machine's.
        cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 2)
        args.jobs = max(args.jobs, 3 if cores >= 2 else 1)
    elif args.seeds:
        seeds = [int(s) for s in args.seeds.split(",")]
    else:
        seeds = [args.seed]
    displays = args.display.split(",") if args.display else free_displays(min(args.jobs, len(seeds)))
    out_root = args.out or tempfile.mkdtemp(prefix="kova-soak-")
    os.makedirs(out_root, exist_ok=True)
    if len(displays) > 1 and args.minutes is None:
        return run_parallel(args, seeds, displays, out_root)
    args.display = displays[0]
    procs, wm_home = start_display(args.display)
    started = time.monotonic()
    totals = {"runs": 0, "steps": 0, "saves": 0, "tokens": 0, "kills": 0, "restarts": 0}
    failures = []
    try:
        seed_iter = iter(seeds)
        next_seed = seeds[0]
        while True:
            if args.minutes is not None:
                if time.monotonic() - started > args.minutes * 60:
                    break
                seed = next_seed
                next_seed += 1
            else:
                seed = next(seed_iter, None)
                if seed is None:
                    break
            out = os.path.join(out_root, f"seed-{seed}")
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            soak = Soak(args, seed, make_steps(seed, args.steps), out)
            t0 = time.monotonic()
            try:
                ok = soak.run()
            except Failure as failure:  # the first start
                soak.fail(failure)
                ok = False
            finally:
                soak.stop()
                shutil.rmtree(soak.runtime, ignore_errors=True)
            totals["runs"] += 1
            totals["steps"] += soak.step_index
            totals["saves"] += soak.saves_checked
            totals["tokens"] += soak.tokens_checked
            totals["kills"] += soak.kills_checked
            totals["restarts"] += soak.restarts
            failures += soak.failures
            if os.environ.get("SOAK_TIMING"):
                for k, v in sorted(soak.timing.items(), key=lambda kv: -sum(a + b for a, b in kv[1])):
                    print(f"  {k:14} {len(v):3} x  act {sum(a for a, _ in v):6.1f} s  check {sum(b for _, b in v):5.1f} s")
                for k, v in sorted(soak.costs.items(), key=lambda kv: -kv[1]):
                    print(f"  ({k:12} {soak.counts[k]:3} x  {v:6.1f} s)")
                slow = sorted(soak.step_times, key=lambda t: -t[2])[:12]
                print("  slowest steps: " + ", ".join(f"{i} {k} {t} s" for i, k, t in slow))
            print(f"seed {seed}: {soak.step_index} steps in {time.monotonic() - t0:.0f} s, "
                  f"{soak.saves_checked} saves checked, {soak.tokens_checked} tokens found, "
                  f"{soak.restarts} starts, {soak.prints_cancelled} print dialogs cancelled, "
                  f"{soak.activations} windows activated for a question, "
                  f"{soak.stalled_quits} quits during a stalled update check, "
                  f"{len(soak.offers)} drafts offered back"
                  f"{' (' + ', '.join(soak.offers) + ')' if soak.offers else ''}, "
                  f"{'ok' if ok else 'FAILED'}", flush=True)
            if not ok and not args.keep_going and args.minutes is None:
                break
    finally:
        for p in procs:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(wm_home, ignore_errors=True)
    print(f"soak: {totals['runs']} runs, {totals['steps']} steps, {totals['saves']} saves and "
          f"{totals['tokens']} tokens checked, {totals['kills']} tokens after kill -9, "
          f"{totals['restarts']} starts, {time.monotonic() - started:.0f} s, "
          f"{len(failures)} failures; files in {out_root}", flush=True)
    with open(os.path.join(out_root, f"summary-{args.display.lstrip(':')}.json"), "w") as f:
        json.dump({"totals": totals, "failures": failures}, f, indent=1)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
