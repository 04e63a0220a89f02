#!/usr/bin/env python3
"""Letters typed after a caret move land together at the caret, in the real `kova` window.

Under Xvfb with openbox, keys through XTEST (xdotool without --window), one key per event as a
person types, nothing waiting for the window between keys. For each document and editor mode one
kova runs; each move of the table starts from Ctrl+Home (or Ctrl+End), then a token whose letters
the document lacks is typed and Ctrl+S saves. The saved bytes must be the document with the token
inserted whole at one place and nothing else changed (typed into the gap between two blocks, the
line breaks that make it a paragraph of its own come with it); where the place is known from the text
(Up and Down over one-line paragraphs, the goal column at the line start) it must be that place.
Backspace over the token and a second save must give the document back before the next move.

Documents: 100, 300, 600 and 2,000 short paragraphs, the Node.js 7 change log
(fixtures/typing/, with its licence) and 10 MB of the Markdown under /usr/share/doc (bench only).
Moves: Up ×k from the end and Down ×k from the top for k in 1…40, Page Down ×k for k in 1…10
and 40, a click at five heights of the page. Modes: rendered ("semantic"), source and split.

--short runs what the test command runs (about two minutes): the three reproductions (600
paragraphs, Ctrl+End, Up ×3; the change log, Ctrl+Home, Page Down ×5; a click on the zoom and
word-count chips between two typed words) in every mode, and a handful of positions.

  bench/workspace/moved_caret_walk.py [--kova PATH] [--display :N] [--out DIR] [--short]
      [--modes semantic,source,split] [--docs filler-100,...,changelog,real] [--mb 10] [--pause 0.03]

Screenshots (one per document and mode, and one per failure) go to --out; exit status 0 only
when every check held.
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

TOKEN = "KVTOKC3"
CHANGELOG = os.path.join(HERE, "fixtures", "typing", "node-changelog-v7.md")


def without_token(data):
    # The token's letters mark where typing landed: none of them in the document itself.
    return data.translate(None, TOKEN.encode())


def filler(count):
    width = 4 if count > 1000 else 3
    return "".join(f"filler line {i:0{width}d}\n\n" for i in range(count)).encode()


def real_markdown(mb):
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
    return bytes(data[:cut + 1])


def document(name, mb):
    if name.startswith("filler-"):
        return filler(int(name.split("-")[1]))
    if name == "changelog":
        with open(CHANGELOG, "rb") as f:
            return f.read()
    if name == "real":
        return real_markdown(mb)
    raise RuntimeError(f"unknown document {name}")


def expected_at(text, mode, start_end, key, count):
    """Where the token goes for Up/Down over one-line paragraphs from an edge, or None."""
    if key not in ("Up", "Down") or b"filler line" not in text[:20]:
        return None
    if mode == "source":
        starts = [0] + [i + 1 for i, c in enumerate(text) if c == 0x0A]
    else:
        starts, at = [], text.find(b"filler line")
        while at >= 0:
            starts.append(at)
            at = text.find(b"filler line", at + 1)
        # The end's line below the last paragraph.
        starts.append(len(text))
    index = count if start_end == "home" else len(starts) - 1 - count
    return starts[index] if 0 <= index < len(starts) else None


def only_token_at(saved, text, at):
    """Whether `saved` is `text` with the token inserted at `at`; typed into the gap between two
    blocks (before a hidden HTML comment, say), the token may come with the line breaks that make
    it a paragraph of its own."""
    end = at + len(TOKEN)
    for before, after in ((b"", b""), (b"", b"\n"), (b"", b"\n\n"), (b"\n", b""), (b"\n\n", b"")):
        if saved[at - len(before):at] == before and saved[end:end + len(after)] == after:
            if saved[:at - len(before)] + saved[end + len(after):] == text:
                return True
    return False


def full_moves():
    moves = []
    for k in range(1, 41):
        moves.append(("end", "Up", k))
        moves.append(("home", "Down", k))
    for k in list(range(1, 11)) + [40]:
        moves.append(("home", "Next", k))
    for f in (0.2, 0.35, 0.5, 0.65, 0.8):
        moves.append(("home", "click", f))
    return moves


SHORT = {
    "filler-600": [("end", "Up", 3), ("end", "Up", 1), ("home", "Down", 40), ("home", "Next", 5),
                   ("home", "click", 0.6)],
    "changelog": [("home", "Next", 5), ("home", "Next", 2)],
}


class Run:
    def __init__(self, args):
        self.args = args
        self.walk = DesktopWalk("kova-moved-", args.display, args.out, size=(1600, 1000))
        self.proc = self.win = None
        self.geometry = None

    def fail(self, what):
        self.walk.failures.append(what)
        print("FAIL " + what, flush=True)

    def key(self, name):
        self.walk.x("key", name)
        time.sleep(self.args.pause)

    def launch(self, path, mode, name):
        walk = self.walk
        self.close()
        shutil.rmtree(walk.data)
        os.makedirs(walk.data)
        walk.write_settings({"interfaceLanguage": '"en-US"', "editorMode": f'"{mode}"',
                             "softwareUpdateAutoCheckEnabled": "false", "markdownLintEnabled": "false",
                             "zoomControlVisible": "true", "writingStatsVisible": "true"})
        self.proc = walk.launch([self.args.kova, path], f"kova-{name}-{mode}.log")
        self.win = walk.window_of(self.proc, seconds=120)
        if not self.win:
            raise RuntimeError(f"{name} {mode}: no window")
        time.sleep(4)
        walk.x("windowactivate", "--sync", self.win)
        self.geometry = walk.geometry(self.win)
        X, Y, W, H = self.geometry
        # Into the text (the left pane in split view).
        walk.x("mousemove", X + W // 3, Y + H // 2)
        walk.x("click", 1)
        time.sleep(0.8)

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc = None

    def saved_as(self, path, want, seconds=30):
        """Ctrl+S, then the file's bytes once they are `want` (or whatever they are at the end)."""
        self.key("ctrl+s")
        until = time.monotonic() + seconds
        data = b""
        while time.monotonic() < until:
            with open(path, "rb") as f:
                data = f.read()
            if want(data):
                break
            time.sleep(0.1)
        return data

    def move(self, start_end, key, count):
        self.key("ctrl+End" if start_end == "end" else "ctrl+Home")
        if key == "click":
            X, Y, W, H = self.geometry
            time.sleep(0.3)  # the click lands on what the edge jump shows
            self.walk.x("mousemove", X + W // 3, int(Y + H * count))
            self.walk.x("click", 1)
            time.sleep(self.args.pause)
        else:
            for _ in range(count):
                self.key(key)

    def case(self, path, text, mode, label, start_end, key, count):
        self.move(start_end, key, count)
        for c in TOKEN:
            self.key(c)
        if self.args.short:
            time.sleep(0.5)
            self.walk.shot(f"{label}-{mode}-{start_end}-{key}-{count}.png")
        saved = self.saved_as(path, lambda d: len(d) >= len(text) + len(TOKEN))
        at = saved.find(TOKEN.encode())
        where = f"{label} {mode} {start_end} {key}×{count}"
        ok = True
        if at < 0 or not only_token_at(saved, text, at):
            firsts = {c: saved.find(c.encode()) for c in sorted(set(TOKEN))}
            self.fail(f"{where}: the token is not whole at one place (at {at}; letters {firsts}; "
                      f"{len(saved)} bytes for {len(text) + len(TOKEN)})")
            self.walk.shot(f"fail-{label}-{mode}-{start_end}-{key}-{count}.png")
            ok = False
        else:
            want = expected_at(text, mode, start_end, key, count)
            if want is not None and at != want:
                self.fail(f"{where}: the token is at {at}, the caret's place is {want}")
                ok = False
            else:
                print(f"ok   {where}: at {at}", flush=True)
        if ok and len(saved) == len(text) + len(TOKEN):
            for _ in TOKEN:
                self.key("BackSpace")
            if self.saved_as(path, lambda d: d == text) == text:
                return True
            self.fail(f"{where}: Backspace over the token did not give the document back")
        # Anything else starts again from the file as it was.
        return False

    def document(self, label, text, mode, moves):
        path = os.path.join(self.walk.docs, f"{label}.md")
        with open(path, "wb") as f:
            f.write(text)
        self.launch(path, mode, label)
        self.walk.shot(f"{label}-{mode}.png")
        for start_end, key, count in moves:
            ok = self.case(path, text, mode, label, start_end, key, count)
            if self.proc.poll() is not None:
                self.fail(f"{label} {mode}: kova ended with {self.proc.returncode}")
                ok = False
            if not ok:
                # The kova that typed ends before the file is written back.
                self.close()
                with open(path, "wb") as f:
                    f.write(text)
                self.launch(path, mode, label)

    def chip_words(self):
        X, Y, W, H = self.geometry
        self.walk.shot("chips.png")
        return self.walk.words("chips.png", (X + W // 2, Y + H - 70, W // 2, 70))

    def chips(self, mode):
        """Type, click a status chip, type again, Ctrl+S: both words saved, for each chip."""
        for chip in ("100%", "words"):
            text = b"# Title\n\nsome text here\n"
            path = os.path.join(self.walk.docs, f"chip-{mode}.md")
            with open(path, "wb") as f:
                f.write(text)
            self.launch(path, mode, "chip")
            self.key("ctrl+End")
            for c in "pre":
                self.key(c)
            found = [w for w in self.chip_words() if chip in w[0]]
            if not found:
                self.fail(f"chip {chip} {mode}: not found on the status bar")
                continue
            self.walk.x("mousemove", int(found[0][1]), int(found[0][2]))
            self.walk.x("click", 1)
            time.sleep(0.6)
            self.walk.shot(f"chip-{chip.strip('%')}-{mode}-open.png")
            for c in "xq":
                self.key(c)
            # At the end: after the last line's text, or on the line after it in source mode.
            def whole(d):
                return d.count(b"prexq") == 1 and d.replace(b"prexq", b"") == text and (
                    d.endswith(b"prexq") or d.endswith(b"prexq\n"))
            saved = self.saved_as(path, whole, seconds=10)
            self.walk.shot(f"chip-{chip.strip('%')}-{mode}-saved.png")
            if not whole(saved):
                self.fail(f"chip {chip} {mode}: saved {saved!r}")
            else:
                print(f"ok   chip {chip} {mode}: the letters typed after the click are saved", flush=True)

    def play(self):
        args = self.args
        self.walk.start()
        try:
            for mode in args.modes.split(","):
                if args.short:
                    plan = list(SHORT.items())
                else:
                    plan = [(d, full_moves()) for d in args.docs.split(",")]
                for label, moves in plan:
                    try:
                        self.document(label, without_token(document(label, args.mb)), mode, moves)
                    except RuntimeError as e:
                        self.fail(str(e))
                try:
                    self.chips(mode)
                except RuntimeError as e:
                    self.fail(str(e))
        finally:
            self.close()
            self.walk.stop()
        return self.walk.report()


def main():
    ap = walk_arguments(ROOT)
    ap.add_argument("--modes", default="semantic,source,split")
    ap.add_argument("--docs", default="filler-100,filler-300,filler-600,filler-2000,changelog,real")
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--mb", type=int, default=10)
    ap.add_argument("--pause", type=float, default=0.03)
    args = ap.parse_args()
    return Run(args).play()


if __name__ == "__main__":
    sys.exit(main())
