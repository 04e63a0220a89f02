#!/usr/bin/env python3
"""A data folder that fills while the user types: no key is lost and Ctrl+S writes the document.

The real `kova` under Xvfb with openbox, keys through XTEST. The data folder is a 4 MiB tmpfs
(mounted here: run as root in a mount namespace of its own, as /work/kb gives); the document lies
on another disk. After the first words are typed the data folder is filled to the last byte, the
rest of the sentence is typed, and Ctrl+S must write exactly the typed text before the original.
A screenshot goes to --out. Exit status 0 only when the saved bytes are exactly right.

  bench/workspace/full_data_folder_walk.py [--kova PATH] [--display :N] [--out DIR]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ORIGINAL = "Start of the document.\n"
BEFORE = "First words. "
AFTER = "Second line typed after the data disk is full. "


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kova", default=os.path.join(ROOT, "build", "test", "src", "kova"))
    ap.add_argument("--display", default=":61")
    ap.add_argument("--out", default=None)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kova-full-")
    out = args.out or work
    os.makedirs(out, exist_ok=True)
    runtime = tempfile.mkdtemp(prefix="kf-", dir="/tmp")
    os.chmod(runtime, 0o700)
    data, home, docs = (os.path.join(work, d) for d in ("data", "home", "docs"))
    for d in (data, home, docs):
        os.makedirs(d)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", data], check=True)
    with open(os.path.join(data, "config.json"), "w") as f:
        settings = {"interfaceLanguage": '"en-US"', "softwareUpdateAutoCheckEnabled": "false"}
        json.dump({"app": {"settings": {k: {"value_json": v} for k, v in settings.items()}}}, f)
    doc = os.path.join(docs, "doc.md")
    with open(doc, "w") as f:
        f.write(ORIGINAL)
    env = dict(os.environ, DISPLAY=args.display, HOME=home, KOVA_DATA_DIR=data, XDG_RUNTIME_DIR=runtime,
               TMPDIR=os.path.join(work), ASAN_OPTIONS="detect_leaks=0")
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    procs = [subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    failures = []

    def x(*cmd):
        return subprocess.run(["xdotool", *map(str, cmd)], env=env, capture_output=True, text=True).stdout

    try:
        for _ in range(50):
            if subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        procs.append(subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.8)
        log = open(os.path.join(out, "kova.log"), "w")
        kova = subprocess.Popen([args.kova, doc], env=env, stdout=log, stderr=subprocess.STDOUT)
        procs.append(kova)
        win = None
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            ids = x("search", "--all", "--onlyvisible", "--pid", kova.pid, "--name", "doc.md").split()
            if ids:
                win = ids[0]
                break
            time.sleep(0.1)
        if not win:
            raise SystemExit("no window showing doc.md")
        time.sleep(2)
        x("windowactivate", "--sync", win)
        g = dict(l.split("=", 1) for l in x("getwindowgeometry", "--shell", win).split() if "=" in l)
        # Into the document's first paragraph, then to its very start.
        x("mousemove", int(g["X"]) + 600, int(g["Y"]) + 160)
        x("click", 1)
        time.sleep(0.3)
        x("key", "ctrl+Home")
        x("type", "--delay", "60", BEFORE)
        time.sleep(1.5)
        # The data folder takes no more bytes.
        with open(os.path.join(data, "filler"), "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError:
                pass
        try:
            with open(os.path.join(data, "filler2"), "wb") as f:
                while True:
                    f.write(b"\0")
                    f.flush()
        except OSError:
            pass
        x("type", "--delay", "60", AFTER)
        time.sleep(3)
        x("key", "ctrl+s")
        time.sleep(3)
        subprocess.run(["import", "-window", "root", os.path.join(out, "after-save.png")], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(doc) as f:
            saved = f.read()
        expected = BEFORE + AFTER + ORIGINAL
        print(f"saved: {saved!r}")
        if saved != expected:
            failures.append(f"the saved document is {saved!r}, not {expected!r}")
        if kova.poll() is not None:
            failures.append(f"kova ended with {kova.returncode}")
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        subprocess.run(["umount", data])
        shutil.rmtree(runtime, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    print("ok" if not failures else "FAILED", f"(evidence in {out})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
