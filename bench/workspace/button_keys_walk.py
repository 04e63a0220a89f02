#!/usr/bin/env python3
"""A click on a button leaves the keys with the document, in the real `kova` window.

Under Xvfb with openbox, keys through XTEST (xdotool without --window), one key per event. One
kova on a three-paragraph document at 1280 x 820 in split view; the caret is put at the end of
the source pane's text, then each button of the toolbar, the status cluster, the title bar (but
Minimise, Maximise and Close) and the tab strip is clicked in turn, followed by two letters of
its own and Ctrl+S. A toggle (theme, sidebar, edit lock) is clicked twice so the next button
finds the window as it was; a popup opener's popup is closed with Escape. The saved file must hold
every letter typed, each pair whole. A screenshot after each button goes to --out.

  bench/workspace/button_keys_walk.py [--kova PATH] [--display :N] [--out DIR]
"""

import os
import string
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from desktop_walk import DesktopWalk, walk_arguments  # noqa: E402

DOC = "Alpha one.\n\nBravo two.\n\nCharlie three.\n"
W, H = 1280, 820

# (name, clicks, Escape after); the places are in button_keys_positions.txt, (dx, dy) from the
# window's left (dx >= 0) or right (dx < 0) edge and its top (dy >= 0) or bottom (dy < 0) edge.
BUTTONS = [
    ("toolbar: semantic", 1, False),
    ("toolbar: source", 1, False),
    ("toolbar: split", 1, False),
    ("toolbar: bold", 2, False),
    ("toolbar: more tools", 1, True),
    ("toolbar: search", 1, True),
    ("toolbar: content width", 1, False),
    ("toolbar: focus mode", 2, False),
    ("toolbar: outline", 2, False),
    ("status: words", 1, True),
    ("status: zoom", 1, True),
    ("status: edit lock", 2, False),
    ("title: sidebar", 2, False),
    ("title: file menu", 1, True),
    ("title: theme", 2, False),
    ("tabs: the tab", 1, False),
]


def main():
    ap = walk_arguments(ROOT)
    ap.add_argument("--positions", default=os.path.join(HERE, "button_keys_positions.txt"),
                    help="lines 'name|dx|dy' overriding the table's places")
    args = ap.parse_args()
    places = {}
    if os.path.exists(args.positions):
        for line in open(args.positions, encoding="utf-8"):
            if line.strip() and not line.startswith("#"):
                name, dx, dy = line.rstrip("\n").split("|")
                places[name] = (int(dx), int(dy))
    walk = DesktopWalk("kova-button-keys-", args.display, args.out, size=(1600, 1000))
    walk.start()
    x = walk.x
    try:
        path = os.path.join(walk.docs, "buttons.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(DOC)
        walk.write_settings({"interfaceLanguage": '"en-US"', "editorMode": '"split"',
                             "softwareUpdateAutoCheckEnabled": "false", "markdownLintEnabled": "false"})
        proc = walk.launch([args.kova, path], "kova.log")
        win = walk.window_of(proc, seconds=60)
        if not win:
            walk.failures.append("no window")
            return walk.report()
        x("windowsize", "--sync", win, W, H)
        x("windowmove", "--sync", win, 40, 40)
        time.sleep(2.5)
        x("windowactivate", "--sync", win)
        X, Y, WW, HH = walk.geometry(win)

        def at(where):
            dx, dy = where
            return (X + dx if dx >= 0 else X + WW + dx), (Y + dy if dy >= 0 else Y + HH + dy)

        def click(px, py, pause=0.6):
            x("mousemove", px, py)
            x("click", 1)
            time.sleep(pause)

        def key(name, pause=0.15):
            x("key", name)
            time.sleep(pause)

        # The caret at the end of the source pane's last line.
        click(*at(places["source text"]))
        key("ctrl+End")
        walk.shot("00-start.png")
        pairs = []
        letters = iter(string.ascii_uppercase + string.ascii_lowercase)
        for n, (name, clicks, escape) in enumerate(BUTTONS, 1):
            if name not in places:
                walk.failures.append(f"{name}: no place known")
                continue
            px, py = at(places[name])
            for _ in range(clicks):
                click(px, py)
            if escape:
                key("Escape", pause=0.4)
            # Back to the far end, wherever a mode switch put the caret.
            key("ctrl+End")
            pair = next(letters) + next(letters)
            for ch in pair:
                key(ch)
            pairs.append(pair)
            key("ctrl+s", pause=1.0)
            walk.shot(f"{n:02d}-{name.replace(':', '').replace(' ', '-')}.png")
            with open(path, encoding="utf-8") as f:
                saved = f.read()
            # A button may mark the text up around the caret (bold): each pair stays whole.
            lost = [p for p in pairs if p not in saved]
            if lost:
                walk.failures.append(f"{name}: typed {pair!r}; not in the file: {lost}; it ends {saved[-60:]!r}")
                pairs = [p for p in pairs if p in saved]
            else:
                print(f"{name}: {pair} saved")
            if proc.poll() is not None:
                walk.failures.append(f"kova ended with {proc.returncode}")
                break
        return walk.report()
    finally:
        walk.stop()


if __name__ == "__main__":
    sys.exit(main())
