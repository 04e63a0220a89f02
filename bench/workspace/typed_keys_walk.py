#!/usr/bin/env python3
"""Letters typed right after a move land at the caret, in the real `kova` window, on a large
document (the Markdown under /usr/share/doc concatenated, cut at a line near --mb megabytes).

Under Xvfb with openbox, keys through XTEST (xdotool without --window), one key per event, in
each editor mode asked for. Each scenario opens a fresh copy, clicks the text, Ctrl+Home, types
a word, makes its moves and types a token whose letters the document lacks; Ctrl+S. Saved bytes:
the word and every letter of the token once each, the token in one piece and, for the moves
that leave the first window, far from the top. Scenarios:

  page-down    Page Down ×40;
  page-back    Page Down ×3, Page Up ×2, Down ×12;
  shift-home   Page Down ×3, Shift+Home (the token replaces the selection);
  shift-up     Page Down ×3, Shift+Up ×4;
  doc-end      Ctrl+End;
  loading      on ten copies of the document, at once after the window shows (the outline still
               "Loading outline…"): the word, Page Down ×10, Ctrl+End; the token at the end.

Screenshots go to --out; exit status 0 only when every check held.

  bench/workspace/typed_keys_walk.py [--kova PATH] [--display :N] [--out DIR]
      [--modes source,split,semantic] [--only SCENARIO,...] [--mb 10] [--pause 0.05]
"""

import glob
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from desktop_walk import DesktopWalk, walk_arguments  # noqa: E402

WORD = "hello"
TOKEN = "QZXJQW"


def big_markdown(mb):
    data = bytearray()
    for path in sorted(glob.glob("/usr/share/doc/**/*.md", recursive=True)):
        if os.path.isfile(path):
            with open(path, "rb") as f:
                data += f.read()
    if not data:
        raise RuntimeError("no Markdown under /usr/share/doc")
    while len(data) < mb * 1024 * 1024:
        data += data
    cut = data.rfind(b"\n", 0, mb * 1024 * 1024)
    text = bytes(data[:cut + 1])
    # The token's letters mark where typing landed: none of them in the document itself.
    return text.translate(None, TOKEN.encode())


SCENARIOS = {
    "page-down": (["Next"] * 40, True),
    "page-back": (["Next"] * 3 + ["Prior"] * 2 + ["Down"] * 12, False),
    "shift-home": (["Next"] * 3 + ["shift+Home"], False),
    "shift-up": (["Next"] * 3 + ["shift+Up"] * 4, False),
    "doc-end": (["ctrl+End"], True),
    "loading": (["Next"] * 10 + ["ctrl+End"], True),
}


class Run:
    def __init__(self, args, mode, text):
        self.args, self.mode, self.text = args, mode, text
        out = os.path.join(args.out, mode) if args.out else None
        self.walk = DesktopWalk("kova-typed-", args.display, out, size=(1600, 1000))
        self.failures = self.walk.failures
        self.x = self.walk.x
        self.proc = self.win = None

    def fail(self, what):
        self.failures.append(f"{self.mode}: {what}")

    def launch(self, path, name, settle=4):
        walk = self.walk
        shutil.rmtree(walk.data)
        os.makedirs(walk.data)
        walk.write_settings({"interfaceLanguage": '"en-US"', "editorMode": f'"{self.mode}"',
                             "softwareUpdateAutoCheckEnabled": "false", "markdownLintEnabled": "false"})
        self.proc = walk.launch([self.args.kova, path], f"kova-{name}.log")
        self.win = walk.window_of(self.proc, seconds=90)
        if not self.win:
            raise RuntimeError(f"{name}: no window")
        time.sleep(settle)
        self.x("windowactivate", "--sync", self.win)
        X, Y, W, H = walk.geometry(self.win)
        # Into the text (the left pane in split view).
        self.x("mousemove", X + W // 3, Y + H // 2)
        self.x("click", 1)
        time.sleep(0.8 if settle else 0.1)

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc = None

    def key(self, name):
        self.x("key", name)
        time.sleep(self.args.pause)

    def scenario(self, name):
        moves, far = SCENARIOS[name]
        path = os.path.join(self.walk.docs, f"{name}.md")
        loading = name == "loading"
        with open(path, "wb") as f:
            for _ in range(10 if loading else 1):
                f.write(self.text)
        self.launch(path, name, settle=0 if loading else 4)
        try:
            self.key("ctrl+Home")
            for c in WORD:
                self.key(c)
            for k in moves:
                self.key(k)
            for c in TOKEN:
                self.key(c)
            time.sleep(2.5)
            self.walk.shot(f"{name}-typed.png")
            self.key("ctrl+s")
            time.sleep(20 if loading else 3)
            with open(path, "rb") as f:
                saved = f.read()
            token = TOKEN.encode()
            at = saved.find(token)
            counts = {c: saved.count(c.encode()) for c in set(TOKEN)}
            if at < 0 or any(counts[c] != TOKEN.count(c) for c in counts):
                first = min((saved.find(c.encode()) for c in set(TOKEN) if c.encode() in saved), default=-1)
                self.fail(f"{name}: token not in one piece (at {at}; first letter at {first}; counts {counts})")
            elif WORD.encode() not in saved[:64] and name not in ("shift-home", "shift-up"):
                self.fail(f"{name}: the word typed at the top is not there: {saved[:40]!r}")
            elif far and at < 20 * 1024:
                self.fail(f"{name}: the token is at {at}, the move was lost")
            elif loading and at != len(saved) - len(TOKEN):
                self.fail(f"{name}: the token is at {at}, not at the end ({len(saved)})")
            else:
                print(f"{self.mode} {name}: token at byte {at}", flush=True)
            if self.proc.poll() is not None:
                self.fail(f"{name}: kova ended with {self.proc.returncode}")
        finally:
            self.close()

    def play(self, only):
        self.walk.start()
        try:
            for name in SCENARIOS:
                if only and name not in only:
                    continue
                try:
                    self.scenario(name)
                except RuntimeError as e:
                    self.fail(str(e))
        finally:
            self.close()
            self.walk.stop()
        return self.walk.report()


def main():
    ap = walk_arguments(ROOT)
    ap.add_argument("--modes", default="source,split,semantic")
    ap.add_argument("--only", default="")
    ap.add_argument("--mb", type=int, default=10)
    ap.add_argument("--pause", type=float, default=0.05)
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))
    text = big_markdown(args.mb)
    status = 0
    for mode in args.modes.split(","):
        status |= Run(args, mode, text).play(only)
    return status


if __name__ == "__main__":
    sys.exit(main())
