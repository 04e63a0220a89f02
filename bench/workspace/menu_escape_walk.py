#!/usr/bin/env python3
"""Escape Escape closes a title-bar menu opened from the keyboard, however the keys fall against
what the window does meanwhile: a file row of the explorer is clicked (its document opens and
takes the keyboard a moment later), then, after a pause that changes from round to round, F10
or Alt and a menu's letter, a few arrow keys and Escape twice, each through XTEST. After each
round no menu may be left on the screen (tesseract reads the top left of the window for the
menus' rows), and a Ctrl+S at the end of the walk must leave no exported file behind.

    python3 bench/workspace/menu_escape_walk.py --kova build/test/src/kova --display :41 --rounds 40
"""

import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop_walk import DesktopWalk, walk_arguments  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# Rows of the menus that the documents never hold.
MENU_WORDS = ["Open recent", "Export", "Undo", "Redo", "Heading", "Strikethrough", "Zoom", "Minimize",
              "Blockquote", "Paste"]
NAMES = ["alpha.md", "bravo.md", "charlie.md", "delta.md"]


def main():
    ap = walk_arguments(ROOT)
    ap.add_argument("--rounds", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    walk = DesktopWalk("kova-menu-escape-", args.display, args.out, size=(1400, 1000))
    walk.write_settings({"interfaceLanguage": '"en-US"'})
    for i, name in enumerate(NAMES):
        with open(os.path.join(walk.docs, name), "w") as f:
            f.write(f"# Note {i}\n\n" + "".join(f"Line {j} of note {i} with plain words.\n\n" for j in range(60)))
    try:
        walk.start()
        walk.launch([os.path.realpath(args.kova), os.path.join(walk.docs, NAMES[0])], "kova.log")
        win = None
        for _ in range(600):
            out = walk.x("search", "--onlyvisible", "--name", "Kova").split()
            if out:
                win = out[0]
                break
            time.sleep(0.1)
        if not win:
            walk.failures.append("no window")
            return walk.report()
        time.sleep(4)
        geo = dict(line.split("=", 1) for line in walk.x("getwindowgeometry", "--shell", win).split() if "=" in line)
        x0, y0 = int(geo["X"]), int(geo["Y"])
        walk.shot("start.png")
        for n in range(args.rounds):
            row = n % len(NAMES)
            walk.x("mousemove", x0 + 103, y0 + 120 + 30 * row, "click", "1")
            time.sleep(rng.choice([0.0, 0.02, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5]))
            opener = "F10" if rng.random() < 0.5 else "alt+" + rng.choice("fepovs")
            arrows = [rng.choice(["Down", "Up", "Left", "Right"]) for _ in range(rng.randrange(4))]
            for k in [opener] + arrows + ["Escape", "Escape"]:
                walk.x("key", k)
                time.sleep(rng.choice([0.0, 0.01, 0.03, 0.06]))
            time.sleep(0.6)
            shot = f"round-{n:02d}.png"
            walk.shot(shot)
            crop = os.path.join(walk.out, "crop.png")
            subprocess.run(["convert", os.path.join(walk.out, shot), "-crop", f"900x700+{x0}+{y0}", "-resize", "200%",
                            crop], check=False)
            text = subprocess.run(["tesseract", crop, "-", "--psm", "11"], capture_output=True, text=True).stdout
            seen = [w for w in MENU_WORDS if w in text]
            if seen:
                walk.failures.append(f"round {n} ({opener} {' '.join(arrows)} Escape Escape): a menu stays open "
                                     f"({', '.join(seen)}; {shot})")
                for _ in range(3):
                    walk.x("key", "Escape")
                    time.sleep(0.1)
            else:
                os.remove(os.path.join(walk.out, shot))
        walk.x("key", "ctrl+s")
        time.sleep(1.5)
        for folder in (walk.docs, walk.home):
            for dirpath, _, files in os.walk(folder):
                for f in files:
                    if f.endswith((".pdf", ".html", ".docx", ".png")):
                        walk.failures.append(f"a menu row ran: {os.path.join(dirpath, f)}")
    finally:
        walk.stop()
    return walk.report()


if __name__ == "__main__":
    sys.exit(main())
