#!/usr/bin/env python3
"""Where the keyboard goes in the real `kova` window: a late find answer, the find bar's Tab and
Escape, Escape back from the panels, and typing after an undo.

Under Xvfb with openbox, keys through XTEST (xdotool without --window), in each interface
language and theme asked for. Every scenario types letters and saves; the saved bytes say where
the caret was. Scenarios:

  late-find    a real README: Ctrl+F "TGA" Enter Escape, Ctrl+F Ctrl+A "mediaLib" Enter at once,
               Escape, "Q": the Q lands at the mediaLib match (or, when Enter's answer came after
               Escape closed the bar, at the TGA match where the caret stayed), never at the top,
               and is never lost (three runs);
  find-tab     Ctrl+H "experimental" Tab "trial" Escape "R": "trial" is in the replace field (read
               off the screen), the bar closes and R lands at the caret; Ctrl+H Tab Tab Escape "S"
               does the same from the find field;
  outline      a click on an outline row, Escape, "O": the O lands in that heading;
  explorer     `kova FOLDER`, a.md opened, a click on its row, "r" (the click opens a.md again,
               which takes the keys: the r lands at its caret), a click on the tree's empty
               area, "b" (the speed search), Escape, Escape, "E": the E lands after the r,
               b.md keeps its bytes;
  explorer-menu `kova FOLDER`, a.md opened and its text clicked, a right click on its row, Down
               Down Return Escape, Escape, Ctrl+S: the menu took the keys, a.md keeps its bytes and
               the folder its files;
  status-chip  a click on the zoom chip, Escape, Escape, "C": the C lands at the caret;
  undo-typing  "Alpha one. / Bravo two. / Charlie three.", " bakamo" after "two.", Ctrl+Z (after
               Ctrl+Y, or after a source-mode round trip, in the variants), " bukumu": the
               screenshot must show the typed word and "Charlie three." below it.

After every scenario the kova window must be the active window and the process alive. Screenshots
go to --out (one folder per language and theme); exit status 0 only when every check held.

  bench/workspace/keyboard_return_walk.py [--kova PATH] [--display :N] [--out DIR]
      [--languages en-US,zh-CN] [--themes light,dark] [--only SCENARIO,...] [--runs N]
"""

import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from desktop_walk import DesktopWalk, walk_arguments  # noqa: E402

README = "/usr/share/doc/libgdk-pixbuf-2.0-0/README.md"
FIND_DOC = "Notes\n\nAn experimental feature, not yet stable.\n\nLast line.\n"
OUTLINE_DOC = ("# Alpha heading\n\nFirst text.\n\n## Bravo heading\n\nSecond text.\n\n"
               "## Charlie heading\n\nThird text.\n")
UNDO_DOC = "Alpha one.\n\nBravo two.\n\nCharlie three.\n"


def inserted_within(original, saved, letter, start, end):
    """Whether `saved` is `original` with `letter` typed somewhere in [start, end], over any
    selected part of that span."""
    for a in range(start, end + 1):
        for b in range(a, end + 1):
            if original[:a] + letter + original[b:] == saved:
                return True
    return False


class Run:
    """One language and theme: each scenario starts its own kova on fresh files."""

    def __init__(self, args, language, theme):
        self.args, self.language, self.theme = args, language, theme
        out = os.path.join(args.out, f"{language}-{theme}") if args.out else None
        self.walk = DesktopWalk("kova-keys-", args.display, out)
        self.failures = self.walk.failures
        self.x = self.walk.x
        self.proc = self.win = self.box = None

    def fail(self, what):
        self.failures.append(f"{self.language}/{self.theme}: {what}")

    def launch(self, target, name, settings=None):
        walk = self.walk
        shutil.rmtree(walk.data)
        os.makedirs(walk.data)
        walk.write_settings({"interfaceLanguage": f'"{self.language}"', "themeMode": f'"{self.theme}"',
                             "softwareUpdateAutoCheckEnabled": "false", "markdownLintEnabled": "false",
                             **(settings or {})})
        self.proc = walk.launch([self.args.kova, target], f"kova-{name}.log")
        self.win = walk.window_of(self.proc, seconds=60)
        if not self.win:
            raise RuntimeError(f"{name}: no window")
        time.sleep(2.5)
        self.x("windowactivate", "--sync", self.win)
        self.box = walk.geometry(self.win)

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc = None

    def keys(self, *names, pause=0.25):
        for k in names:
            self.x("key", k)
            time.sleep(pause)

    def type(self, text, delay=60):
        self.x("type", "--delay", delay, text)
        time.sleep(0.3)

    def click(self, px, py, pause=0.5):
        self.x("mousemove", int(px), int(py))
        self.x("click", 1)
        time.sleep(pause)

    def click_text(self):
        """Into the document column, then the caret's first move is the caller's."""
        X, Y, W, H = self.box
        self.click(X + W // 2, Y + H // 2)

    def read(self, name, box=None):
        self.walk.shot(name)
        return self.walk.words(name, box or self.box)

    def word(self, name, text, rightmost=False):
        """The topmost word read that starts with `text`, or the rightmost."""
        found = [w for w in self.read(name) if w[0].startswith(text)]
        if not found:
            return None
        return max(found, key=lambda w: w[1]) if rightmost else min(found, key=lambda w: w[2])

    def words_like(self, name, text, box=None):
        """The words read that start with `text`, dots aside (tesseract drops some), leftmost first."""
        bare = text.replace(".", "")
        return sorted((w for w in self.read(name, box) if w[0].replace(".", "").startswith(bare)),
                      key=lambda w: w[1])

    def save_and_read(self, path):
        self.keys("ctrl+s", pause=1.2)
        with open(path, encoding="utf-8") as f:
            return f.read()

    def window_state(self, scenario):
        if self.proc.poll() is not None:
            self.fail(f"{scenario}: kova ended with {self.proc.returncode}")
            return
        active = self.x("getactivewindow").strip()
        if active != self.win:
            self.fail(f"{scenario}: the active window is {active}, not kova's {self.win}")

    def doc(self, name, text):
        path = os.path.join(self.walk.docs, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    # ---- scenarios ----

    def late_find(self, n):
        with open(README, encoding="utf-8") as f:
            original = f.read()
        path = self.doc("README.md", original)
        self.launch(path, f"late-find-{n}")
        try:
            self.click_text()
            self.keys("ctrl+Home")
            self.keys("ctrl+f")
            self.type("TGA")
            self.keys("Return", pause=0.6)
            self.keys("Escape", pause=0.5)
            self.keys("ctrl+f", "ctrl+a")
            self.type("mediaLib", delay=40)
            # Enter at once, while the query may still be searched.
            self.x("key", "Return")
            self.x("key", "Escape")
            time.sleep(0.8)
            self.walk.shot(f"late-find-{n}-closed.png")
            self.type("Q")
            self.walk.shot(f"late-find-{n}.png")
            saved = self.save_and_read(path)
            # Enter's answer may come after Escape closed the bar: then the caret stays on the
            # TGA match. Either way the Q lands at a match, never at the top, and is never lost.
            spans = [(original.index(w), original.index(w) + len(w)) for w in ("- TGA", "mediaLib")]
            spans[0] = (spans[0][0] + 2, spans[0][1])
            landed = [a for a, b in spans if inserted_within(original, saved, "Q", a, b)]
            if not landed:
                with open(os.path.join(self.walk.out, f"late-find-{n}-saved.md"), "w", encoding="utf-8") as f:
                    f.write(saved)
                if saved == original:
                    self.fail(f"late-find run {n}: the Q typed after Escape is lost (the file kept its bytes)")
                else:
                    where = next((i for i, (a, b) in enumerate(zip(saved, original)) if a != b), len(original))
                    self.fail(f"late-find run {n}: Q not at a match: {saved[max(0, where - 30):where + 30]!r}")
            else:
                print(f"late-find run {n}: Q at the {'TGA' if landed[0] == spans[0][0] else 'mediaLib'} match")
            self.window_state(f"late-find {n}")
        finally:
            self.close()

    def find_tab(self):
        path = self.doc("find.md", FIND_DOC)
        self.launch(path, "find-tab")
        try:
            self.click_text()
            self.keys("ctrl+End")
            self.keys("ctrl+h")
            self.type("experimental")
            self.keys("Tab")
            self.type("trial")
            time.sleep(0.5)
            # The replace field lies under the query, the topmost "experimental" on the screen;
            # read alone, its text is read whatever ring is drawn around it.
            query = self.word("find-tab-1-replace-field.png", "experimental")
            words = [w[0] for w in self.walk.words("find-tab-1-replace-field.png",
                                                   (int(query[3]) - 6, int(query[2]) + 16, 330, 26))] if query else []
            if not any(w.startswith("trial") for w in words):
                self.fail("find-tab: 'trial' is not shown in the replace field after Tab")
            self.keys("Escape", pause=0.6)
            self.type("R")
            self.walk.shot("find-tab-2-closed.png")
            saved = self.save_and_read(path)
            want = FIND_DOC.replace("Last line.", "Last line.R")
            if saved != want:
                self.fail(f"find-tab: Escape from the replace field, R: saved {saved!r}, want {want!r}")
            # Tab twice comes back to the find field; Escape there closes the bar too.
            self.keys("ctrl+h")
            self.keys("Tab", "Tab")
            self.walk.shot("find-tab-3-find-field.png")
            self.keys("Escape", pause=0.6)
            self.type("S")
            saved = self.save_and_read(path)
            want = FIND_DOC.replace("Last line.", "Last line.RS")
            if saved != want:
                self.fail(f"find-tab: Escape from the find field, S: saved {saved!r}, want {want!r}")
            self.window_state("find-tab")
        finally:
            self.close()

    def outline(self):
        path = self.doc("outline.md", OUTLINE_DOC)
        self.launch(path, "outline")
        try:
            self.click_text()
            self.keys("ctrl+Home")
            # The outline's row is the rightmost "Charlie" on the screen (the card is beside the text).
            found = self.words_like("outline-1-card.png", "Charlie")
            heading, row = (found[0], found[-1]) if found else (None, None)
            if not found or row[1] - heading[1] < 50:
                self.fail("outline: no outline row reads 'Charlie'")
                return
            self.click(row[1], row[2], pause=0.8)
            self.keys("Escape", pause=0.5)
            self.type("O")
            self.walk.shot("outline-2-typed.png")
            saved = self.save_and_read(path)
            at = OUTLINE_DOC.index("## Charlie heading") + 3
            if not inserted_within(OUTLINE_DOC, saved, "O", at, at + len("Charlie heading")):
                self.fail(f"outline: row click, Escape, O: saved {saved!r}")
            self.window_state("outline")
        finally:
            self.close()

    def explorer(self):
        folder = os.path.join(self.walk.docs, "ws")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        a = os.path.join(folder, "a.md")
        with open(a, "w") as f:
            f.write("# A\n\nAlpha text.\n")
        with open(os.path.join(folder, "b.md"), "w") as f:
            f.write("# Bee\n")
        self.launch(folder, "explorer")
        try:
            X, Y, W, H = self.box
            left = (X, Y, W // 3, H)
            rows = self.words_like("explorer-1-tree.png", "a.md", left)
            if not rows:
                self.fail("explorer: no a.md row in the tree")
                return
            row = rows[0]
            self.click(row[1], row[2], pause=1.5)
            self.click_text()
            self.keys("ctrl+End")
            # A click on a file row opens it, and the opened document takes the keys.
            self.click(row[1], row[2], pause=0.8)
            self.type("r")
            # A click on the tree's empty area gives them to its speed search.
            self.click(row[1], Y + H - 120, pause=0.8)
            self.type("b")
            self.walk.shot("explorer-2-search.png")
            self.keys("Escape", "Escape", pause=0.5)
            self.type("E")
            self.walk.shot("explorer-3-typed.png")
            saved = self.save_and_read(a)
            if saved != "# A\n\nAlpha text.rE\n":
                self.fail(f"explorer: row click, r, empty-area click, b, Escape Escape, E: a.md saved {saved!r}")
            with open(os.path.join(folder, "b.md")) as f:
                if f.read() != "# Bee\n":
                    self.fail("explorer: b.md changed")
            self.window_state("explorer")
        finally:
            self.close()

    def explorer_menu(self):
        folder = os.path.join(self.walk.docs, "ws-menu")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        a = os.path.join(folder, "a.md")
        text = "# A\n\nAlpha text.\n"
        with open(a, "w") as f:
            f.write(text)
        self.launch(folder, "explorer-menu")
        try:
            X, Y, W, H = self.box
            rows = self.words_like("explorer-menu-1-tree.png", "a.md", (X, Y, W // 3, H))
            if not rows:
                self.fail("explorer-menu: no a.md row in the tree")
                return
            row = rows[0]
            self.click(row[1], row[2], pause=1.5)
            self.click_text()
            self.keys("ctrl+End")
            self.x("mousemove", int(row[1]), int(row[2]))
            self.x("click", 3)
            time.sleep(0.8)
            self.walk.shot("explorer-menu-2-open.png")
            self.keys("Down", "Down", pause=0.3)
            self.walk.shot("explorer-menu-3-row.png")
            self.keys("Return", pause=0.8)
            self.keys("Escape", pause=0.5)
            self.keys("Escape", pause=0.5)
            self.walk.shot("explorer-menu-4-closed.png")
            saved = self.save_and_read(a) if os.path.exists(a) else None
            if saved != text:
                self.fail(f"explorer-menu: Down Down Return Escape Escape Ctrl+S: a.md saved {saved!r}")
            if sorted(os.listdir(folder)) != ["a.md"]:
                self.fail(f"explorer-menu: the folder holds {sorted(os.listdir(folder))}")
            self.window_state("explorer-menu")
        finally:
            self.close()

    def status_chip(self):
        path = self.doc("chip.md", FIND_DOC)
        self.launch(path, "status-chip", {"zoomControlVisible": "true", "writingStatsVisible": "false"})
        try:
            X, Y, W, H = self.box
            self.click_text()
            self.keys("ctrl+End")
            # The rightmost trigger: 46 px from the window's right edge, 28 px from its bottom.
            self.click(X + W - 46, Y + H - 28, pause=0.6)
            self.walk.shot("status-chip-1-popup.png")
            self.keys("Escape", pause=0.4)
            self.walk.shot("status-chip-2-trigger.png")
            self.keys("Escape", pause=0.4)
            self.type("C")
            saved = self.save_and_read(path)
            want = FIND_DOC.replace("Last line.", "Last line.C")
            if saved != want:
                self.fail(f"status-chip: chip, Escape Escape, C: saved {saved!r}, want {want!r}")
            self.window_state("status-chip")
        finally:
            self.close()

    def undo_typing(self, variant):
        path = self.doc("undo.md", UNDO_DOC)
        self.launch(path, f"undo-{variant}")
        try:
            two = self.word(f"undo-{variant}-0.png", "two")
            if not two:
                self.fail(f"undo-typing {variant}: no 'two.' on the screen")
                return
            self.click(two[4] + 4, two[2])
            self.keys("End")
            self.type(" bakamo")
            if variant == "mode-switch":
                self.keys("ctrl+e", pause=0.8)
                self.keys("ctrl+e", pause=0.8)
            self.keys("ctrl+z", pause=0.4)
            if variant == "redo":
                self.keys("ctrl+y", pause=0.4)
            self.type(" bukumu")
            # Drawn at once and still there a while later, without any other input.
            time.sleep(1.5)
            name = f"undo-{variant}-1-typed.png"
            words = [w[0] for w in self.read(name)]
            for must in ("Alpha", "bukumu", "Charlie", "three."):
                if not any(w.startswith(must) for w in words):
                    self.fail(f"undo-typing {variant}: '{must}' not drawn after the undo and typing ({name})")
            saved = self.save_and_read(path)
            typed = " bakamo bukumu" if variant == "redo" else " bukumu"
            want = UNDO_DOC.replace("Bravo two.", "Bravo two." + typed)
            if saved != want:
                self.fail(f"undo-typing {variant}: saved {saved!r}, want {want!r}")
            self.window_state(f"undo-typing {variant}")
        finally:
            self.close()

    def play(self, only, runs):
        scenarios = {
            "late-find": lambda: [self.late_find(n) for n in range(1, runs + 1)],
            "find-tab": self.find_tab,
            "outline": self.outline,
            "explorer": self.explorer,
            "explorer-menu": self.explorer_menu,
            "status-chip": self.status_chip,
            "undo-typing": lambda: [self.undo_typing(v) for v in ("plain", "redo", "mode-switch")],
        }
        self.walk.start()
        try:
            for name, play in scenarios.items():
                if only and name not in only:
                    continue
                try:
                    play()
                except RuntimeError as e:
                    self.fail(str(e))
                print(f"{self.language}/{self.theme} {name}: {len(self.failures)} failures so far", flush=True)
        finally:
            self.close()
            self.walk.stop()
        return self.walk.report()


def main():
    ap = walk_arguments(ROOT)
    ap.add_argument("--languages", default="en-US,zh-CN")
    ap.add_argument("--themes", default="light,dark")
    ap.add_argument("--only", default="")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))
    status = 0
    for language in args.languages.split(","):
        for theme in args.themes.split(","):
            status |= Run(args, language, theme).play(only, args.runs)
    return status


if __name__ == "__main__":
    sys.exit(main())
