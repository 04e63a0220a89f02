#!/usr/bin/env python3
"""A tab dragged out to each edge and corner of the screen opens a window wholly on that screen.

The real `kova` under Xvfb (1400 x 1000) with openbox, the mouse through XTEST. Kova opens nine
documents; one tab at a time is dragged from the strip to a point on the screen's edge and let go
there, and the window it opens must lie inside the screen. A screenshot of each goes to --out.
Exit status 0 only when every window lay inside.

  bench/workspace/tab_dragged_to_edges.py [--kova PATH] [--display :N] [--out DIR]
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from desktop_walk import DesktopWalk, walk_arguments  # noqa: E402
W, H = 1400, 1000
EDGES = {"left": (0, 500), "right": (W - 1, 500), "top": (700, 0), "bottom": (700, H - 1),
         "top-left": (0, 0), "top-right": (W - 1, 0), "bottom-left": (0, H - 1), "bottom-right": (W - 1, H - 1)}


def main():
    ap = walk_arguments(ROOT)
    args = ap.parse_args()
    walk = DesktopWalk("kova-edges-", args.display, args.out, size=(W, H))
    walk.write_settings({"interfaceLanguage": '"en-US"', "softwareUpdateAutoCheckEnabled": "false"})
    docs, out, failures, x = walk.docs, walk.out, walk.failures, walk.x
    names = [f"d{i}.md" for i in range(len(EDGES) + 1)]
    for n in names:
        with open(os.path.join(docs, n), "w") as f:
            f.write(f"# {n}\n\ntext\n")

    def geometry(win):
        g = dict(l.split("=", 1) for l in x("getwindowgeometry", "--shell", win).split() if "=" in l)
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def windows(pid):
        return x("search", "--all", "--onlyvisible", "--pid", pid, "--name", "Kova").split()

    try:
        walk.start()
        kova = walk.launch([args.kova, *[os.path.join(docs, n) for n in names]], "kova.log")
        deadline = time.monotonic() + 60
        main_win = None
        while time.monotonic() < deadline and not main_win:
            ids = windows(kova.pid)
            main_win = ids[0] if ids else None
            time.sleep(0.1)
        if not main_win:
            raise SystemExit("no window")
        time.sleep(4)  # the documents open one after another
        for edge, (ex, ey) in EDGES.items():
            before = set(windows(kova.pid))
            x("windowactivate", "--sync", main_win)
            time.sleep(0.3)
            wx, wy, _, _ = geometry(main_win)
            # The first tab: the strip's tabs start 240 px in, 56 px down.
            tx, ty = wx + 280, wy + 56
            x("mousemove", tx, ty)
            time.sleep(0.2)
            x("mousedown", 1)
            for i in range(1, 21):
                x("mousemove", tx + (ex - tx) * i // 20, ty + (ey - ty) * i // 20)
                time.sleep(0.03)
            time.sleep(0.3)
            x("mouseup", 1)
            new = None
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and not new:
                fresh = [w for w in windows(kova.pid) if w not in before]
                new = fresh[0] if fresh else None
                time.sleep(0.1)
            if not new:
                failures.append(f"{edge}: no window opened")
                continue
            time.sleep(1)
            gx, gy, gw, gh = geometry(new)
            inside = gx >= 0 and gy >= 0 and gx + gw <= W and gy + gh <= H
            print(f"{edge}: dropped at {ex},{ey}; window {gw}x{gh}+{gx}+{gy} {'inside' if inside else 'OUTSIDE'}")
            walk.shot(f"{edge}.png")
            if not inside:
                failures.append(f"{edge}: window {gw}x{gh}+{gx}+{gy} is not inside the {W}x{H} screen")
            # Out of the way: a tab let go over another Kova window moves into it instead.
            x("windowminimize", "--sync", new)
            time.sleep(0.3)
    finally:
        walk.stop()
    return walk.report()


if __name__ == "__main__":
    sys.exit(main())
