"""What Kova's desktop walks share: a scratch data folder, home and documents folder, Xvfb with
openbox, xdotool through XTEST, screenshots and the closing report.

    walk = DesktopWalk("kova-edges-", args.display, args.out, settings={"interfaceLanguage": '"en-US"'})
    try:
        walk.start()
        kova = walk.launch([args.kova, doc], "kova.log")
        walk.x("key", "ctrl+s")
    finally:
        walk.stop()
    return walk.report()
"""

import argparse
import json
import os
import shutil
import subprocess
import tempfile
import time


def walk_arguments(root):
    """The command line every walk takes: --kova (the test build's program by default), --display
    and --out; a walk adds its own arguments to the parser before it parses them."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--kova", default=os.path.join(root, "build", "test", "src", "kova"))
    ap.add_argument("--display", default=":61")
    ap.add_argument("--out", default=None)
    return ap


class DesktopWalk:
    def __init__(self, prefix, display, out=None, size=(1400, 1000), extra_env=None):
        self.display = display
        self.size = size
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.out = out or self.work
        os.makedirs(self.out, exist_ok=True)
        self.runtime = tempfile.mkdtemp(prefix="kw-", dir="/tmp")
        os.chmod(self.runtime, 0o700)
        self.data, self.home, self.docs = (os.path.join(self.work, d) for d in ("data", "home", "docs"))
        for d in (self.data, self.home, self.docs):
            os.makedirs(d)
        self.env = dict(os.environ, DISPLAY=display, HOME=self.home, KOVA_DATA_DIR=self.data,
                        XDG_RUNTIME_DIR=self.runtime, TMPDIR=self.work, ASAN_OPTIONS="detect_leaks=0",
                        **(extra_env or {}))
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.procs = []
        self.failures = []

    def write_settings(self, settings):
        """The data folder's config.json with these settings (name: JSON text of the value)."""
        with open(os.path.join(self.data, "config.json"), "w") as f:
            json.dump({"app": {"settings": {k: {"value_json": v} for k, v in settings.items()}}}, f)

    def start(self):
        """Xvfb of the walk's size, then openbox once the display answers."""
        w, h = self.size
        # The server of a walk that just ended may still hold the display for a moment.
        lock = f"/tmp/.X{self.display.lstrip(':')}-lock"
        for _ in range(50):
            try:
                with open(lock) as f:
                    os.kill(int(f.read().strip()), 0)
            except (OSError, ValueError):
                break
            time.sleep(0.1)
        self.procs.append(subprocess.Popen(["Xvfb", self.display, "-screen", "0", f"{w}x{h}x24", "-nolisten", "tcp"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(50):
            if subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        self.procs.append(subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        time.sleep(0.8)

    def launch(self, argv, log_name):
        """A process on the walk's desktop, its output in --out; stopped with the desktop."""
        log = open(os.path.join(self.out, log_name), "w")
        proc = subprocess.Popen(argv, env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        return proc

    def x(self, *cmd):
        return subprocess.run(["xdotool", *map(str, cmd)], env=self.env, capture_output=True, text=True).stdout

    def shot(self, name):
        subprocess.run(["import", "-window", "root", os.path.join(self.out, name)], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def window_of(self, proc, name="Kova", seconds=60):
        """The first visible window of `proc` whose title holds `name`, once it shows; None when
        it never does or the process ends."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ids = self.x("search", "--all", "--onlyvisible", "--pid", proc.pid, "--name", name).split()
            if ids:
                return ids[0]
            if proc.poll() is not None:
                return None
            time.sleep(0.1)
        return None

    def geometry(self, win):
        """(X, Y, WIDTH, HEIGHT) of a window on the screen."""
        g = dict(l.split("=", 1) for l in self.x("getwindowgeometry", "--shell", win).split() if "=" in l)
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def words(self, shot_name, box, lang="eng"):
        """The words tesseract reads in `box` (X, Y, W, H on the screen) of the screenshot
        `shot_name` in --out, each (text, centre x, centre y, left, right) in screen pixels; the
        crop is read at twice its size, where small interface text is read reliably."""
        X, Y, W, H = box
        src = os.path.join(self.out, shot_name)
        part = os.path.join(self.work, "ocr-part.png")
        subprocess.run(["convert", src, "-crop", f"{W}x{H}+{X}+{Y}", "+repage", "-resize", "200%", part],
                       check=True)
        tsv = subprocess.run(["tesseract", part, "-", "--psm", "11", "-l", lang, "tsv"],
                             capture_output=True, text=True).stdout
        found = []
        for row in tsv.splitlines()[1:]:
            r = row.split("\t")
            if len(r) >= 12 and r[11].strip():
                left, top, width, height = (int(v) for v in r[6:10])
                found.append((r[11].strip(), X + (left + width / 2) / 2, Y + (top + height / 2) / 2,
                              X + left / 2, X + (left + width) / 2))
        return found

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def report(self):
        """Prints every failure and the verdict; the walk's exit status."""
        for f in self.failures:
            print("FAIL: " + f)
        print("ok" if not self.failures else "FAILED", f"(evidence in {self.out})")
        return 1 if self.failures else 0
