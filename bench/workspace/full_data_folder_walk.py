#!/usr/bin/env python3
"""A data folder that fills while the user types: no key is lost and Ctrl+S writes the document.

The real `kova` under Xvfb with openbox, keys through XTEST. The data folder is a 4 MiB tmpfs
(mounted here: run as root in a mount namespace of its own, as /work/kb gives); the document lies
on another disk. After the first words are typed the data folder is filled to the last byte, the
rest of the sentence is typed, and Ctrl+S must write exactly the typed text before the original.
A screenshot goes to --out. Exit status 0 only when the saved bytes are exactly right.

  bench/workspace/full_data_folder_walk.py [--kova PATH] [--display :N] [--out DIR]
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from desktop_walk import DesktopWalk, walk_arguments  # noqa: E402
ORIGINAL = "Start of the document.\n"
BEFORE = "First words. "
AFTER = "Second line typed after the data disk is full. "


def main():
    ap = walk_arguments(ROOT)
    args = ap.parse_args()
    walk = DesktopWalk("kova-full-", args.display, args.out)
    data, out, failures, x = walk.data, walk.out, walk.failures, walk.x
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", data], check=True)
    walk.write_settings({"interfaceLanguage": '"en-US"', "softwareUpdateAutoCheckEnabled": "false"})
    doc = os.path.join(walk.docs, "doc.md")
    with open(doc, "w") as f:
        f.write(ORIGINAL)

    try:
        walk.start()
        kova = walk.launch([args.kova, doc], "kova.log")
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
        walk.shot("after-save.png")
        with open(doc) as f:
            saved = f.read()
        expected = BEFORE + AFTER + ORIGINAL
        print(f"saved: {saved!r}")
        if saved != expected:
            failures.append(f"the saved document is {saved!r}, not {expected!r}")
        if kova.poll() is not None:
            failures.append(f"kova ended with {kova.returncode}")
    finally:
        walk.stop()
        subprocess.run(["umount", data])
    return walk.report()


if __name__ == "__main__":
    sys.exit(main())
