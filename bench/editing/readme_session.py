#!/usr/bin/env python3
"""A long scripted editing session in the real `kova` window on real READMEs, checked byte for byte.

Under Xvfb with openbox, keys through XTEST. Each README of /usr/share/doc named below is copied
into a scratch folder and edited in turn for its share of --minutes: rounds of edits drawn from a
seed (a word replaced, text typed after a word, a heading's level, a list item added, a list left
before its link definitions, a table cell typed into, a code line typed into, Ctrl+K over a
selection, find and replace all, undo and redo, an edit in source mode and back), each applied
by the script to its own copy of the text too. Every edit reaches its place through the find bar
(Ctrl+F, the words, Enter, Escape: the match is selected), so the model knows where the caret is.
After each round Ctrl+S, and the saved file must equal the model byte for byte; every few rounds
the tab is closed and the file opened again in a new kova. A difference is kept in --out (the
saved file, the intended one, the round's steps and a screenshot) and the session goes on from
the saved text. Exit status 0 only when every save was the intended text.

  bench/editing/readme_session.py [--kova PATH] [--display :N] [--out DIR] [--minutes M] [--seed S]
"""

import os
import random
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from desktop_walk import DesktopWalk, walk_arguments  # noqa: E402

READMES = ["/usr/share/doc/git/README.md", "/usr/share/doc/zstd/README.md.gz",
           "/usr/share/doc/libgdk-pixbuf-2.0-0/README.md"]
LIST_ITEM = re.compile(r"^( {0,3})([*+-]) (\S.*)$")
ATX = re.compile(r"^(#{1,6}) (\S.*)$")
DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]: ")
PHRASE = re.compile(r"(?<![\w\[\]`*_/.:@<>()#=-])([A-Za-z]{3,} [A-Za-z]{3,})(?![\w\[\]`*_/:@<>()=-])")
CODE_WORD = re.compile(r"(?<![\w/.-])([A-Za-z]{4,})(?![\w/-])")


def read_readme(path):
    if path.endswith(".gz"):
        return subprocess.run(["zcat", path], capture_output=True, text=True, check=True).stdout
    with open(path, encoding="utf-8") as f:
        return f.read()


class Lines:
    """The model's lines, each with its kind: code (fenced or indented), table, heading, item,
    definition, blank or text."""

    def __init__(self, text):
        self.text = text
        self.lines = text.split("\n")
        self.kinds = []
        fence = None
        prev_blank = True
        for line in self.lines:
            s = line.strip()
            if fence:
                self.kinds.append("fence" if s.startswith(fence) else "code")
                if s.startswith(fence):
                    fence = None
            elif s.startswith("```") or s.startswith("~~~"):
                fence = s[:3]
                self.kinds.append("fence")
            elif not s:
                self.kinds.append("blank")
            elif line.startswith("    ") and prev_blank and (not self.kinds or self.kinds[-1] in ("blank", "code")):
                self.kinds.append("code")
            elif s.startswith("|"):
                self.kinds.append("table")
            elif ATX.match(line):
                self.kinds.append("heading")
            elif LIST_ITEM.match(line):
                self.kinds.append("item")
            elif DEFINITION.match(line):
                self.kinds.append("definition")
            else:
                self.kinds.append("text")
            prev_blank = self.kinds[-1] in ("blank", "code")

    def offset(self, index):
        return sum(len(l) + 1 for l in self.lines[:index])


def plain_at(line, start):
    """Whether the text before `start` leaves it outside code spans, link brackets, addresses,
    emphasis and HTML: the words are shown as typed in the semantic view."""
    before = line[:start]
    return (before.count("`") % 2 == 0 and before.count("[") == before.count("]")
            and before.count("(") == before.count(")") and before.count("<") == before.count(">")
            and before.count("*") % 2 == 0 and before.count("_") % 2 == 0 and "<" not in line
            and "http" not in line[start:start + 40].split(" ")[0])


class Session:
    def __init__(self, args, walk, rng):
        self.args, self.walk, self.rng = args, walk, rng
        self.x = walk.x
        self.proc = self.win = self.box = None
        self.path = self.model = None
        self.steps = []
        self.tokens = 0
        self.saves = self.mismatches = 0

    # ---- the window ----

    def launch(self):
        self.proc = self.walk.launch([self.args.kova, self.path], "kova.log")
        self.win = self.walk.window_of(self.proc, os.path.basename(self.path), seconds=60)
        if not self.win:
            raise RuntimeError(f"no window for {self.path}")
        time.sleep(2.5)
        self.x("windowactivate", "--sync", self.win)
        self.box = self.walk.geometry(self.win)
        X, Y, W, H = self.box
        # A click in the text column gives the document the keyboard.
        self.x("mousemove", X + W // 2 - 100, Y + H // 2)
        self.x("click", 1)
        time.sleep(0.4)

    def quit(self):
        if self.proc and self.proc.poll() is None:
            self.key("ctrl+w", pause=1.0)
            self.proc.kill()
            self.proc.wait()
        self.proc = None

    def key(self, *names, pause=0.2):
        for k in names:
            self.x("key", k)
            time.sleep(pause)

    def type(self, text):
        self.x("type", "--delay", 35, text)
        time.sleep(0.25)

    def goto(self, phrase):
        """Ctrl+F, the phrase, Enter, Escape: the phrase is selected in the document."""
        self.key("ctrl+f", "ctrl+a")
        self.type(phrase)
        self.key("Return", pause=0.7)
        self.key("Escape", pause=0.3)

    def token(self):
        self.tokens += 1
        n, word = self.tokens, ""
        while n:
            n, r = divmod(n, 26)
            word = "abcdefghijklmnopqrstuvwxyz"[r] + word
        return "zq" + word

    # ---- picking places ----

    def phrases(self, kinds, at_end=False):
        """(line index, start, phrase) of two plain words on lines of these kinds, unique in
        the whole text whatever the case; at line end with `at_end`."""
        doc = Lines(self.model)
        lower = self.model.lower()
        found = []
        for i, (line, kind) in enumerate(zip(doc.lines, doc.kinds)):
            if kind not in kinds:
                continue
            for m in PHRASE.finditer(line):
                p = m.group(1)
                if at_end and line[m.end():].strip():
                    continue
                if plain_at(line, m.start()) and lower.count(p.lower()) == 1:
                    found.append((i, m.start(), p))
        return doc, found

    def pick(self, kinds, at_end=False):
        doc, found = self.phrases(kinds, at_end)
        if not found:
            return doc, None
        return doc, self.rng.choice(found)

    def insert_after(self, phrase, text):
        at = self.model.index(phrase) + len(phrase)
        self.model = self.model[:at] + text + self.model[at:]

    # ---- edits ----

    def replace_words(self):
        _, p = self.pick({"text", "item", "heading"})
        if not p:
            return False
        t = self.token()
        self.goto(p[2])
        self.type(t)
        self.model = self.model.replace(p[2], t, 1)
        return f"replace {p[2]!r} by {t!r}"

    def type_after(self):
        _, p = self.pick({"text", "item"})
        if not p:
            return False
        t = self.token()
        self.goto(p[2])
        self.key("Right")
        self.type(" " + t)
        self.insert_after(p[2], " " + t)
        return f"type {t!r} after {p[2]!r}"

    def heading_level(self):
        doc, found = self.phrases({"heading"})
        if not found:
            return False
        i, _, p = self.rng.choice(found)
        m = ATX.match(doc.lines[i])
        level = self.rng.choice([n for n in range(1, 7) if n != len(m.group(1))])
        self.goto(p)
        self.key(f"ctrl+{level}", pause=0.4)
        doc.lines[i] = "#" * level + " " + m.group(2)
        self.model = "\n".join(doc.lines)
        return f"heading {p!r} to level {level}"

    def list_item(self):
        doc, found = self.phrases({"item"}, at_end=True)
        # An item of one line: the next line is another item or ends the list.
        found = [f for f in found if f[0] + 1 < len(doc.lines) and doc.kinds[f[0] + 1] in ("item", "blank")]
        if not found:
            return False
        i, _, p = self.rng.choice(found)
        m = LIST_ITEM.match(doc.lines[i])
        t = self.token()
        self.goto(p)
        self.key("Right", "Return")
        self.type(f"{t} item")
        doc.lines.insert(i + 1, f"{m.group(1)}{m.group(2)} {t} item")
        self.model = "\n".join(doc.lines)
        return f"list item {t!r} after {p!r}"

    def leave_list(self):
        """Enter twice at the end of a list's last item, then a paragraph: the paragraph stands
        after the list, before whatever follows it (link definitions too)."""
        doc, found = self.phrases({"item"}, at_end=True)
        found = [f for f in found if f[0] + 2 < len(doc.lines) and doc.kinds[f[0] + 1] == "blank"
                 and doc.kinds[f[0] + 2] not in ("item", "code")]
        if not found:
            return False
        i, _, p = self.rng.choice(found)
        t = self.token()
        self.goto(p)
        self.key("Right", "Return", "Return")
        self.type(f"Paragraph {t}.")
        doc.lines[i + 1:i + 1] = ["", f"Paragraph {t}."]
        self.model = "\n".join(doc.lines)
        return f"leave the list after {p!r} with {t!r}"

    def table_cell(self):
        doc = Lines(self.model)
        lower = self.model.lower()
        cells = []
        for i, (line, kind) in enumerate(zip(doc.lines, doc.kinds)):
            if kind != "table" or set(line) <= set("|-: "):
                continue
            # A cell's last word or figure ("2.887" in a benchmark table), unique in the text.
            for m in re.finditer(r"(?<=[| ])([A-Za-z0-9][A-Za-z0-9.]*[A-Za-z0-9])(?= +\|)", line):
                p = m.group(1)
                if len(p) >= 4 and lower.count(p.lower()) == 1 and plain_at(line, m.start()):
                    cells.append((i, p))
        if not cells:
            return False
        i, p = self.rng.choice(cells)
        t = self.token()
        self.goto(p)
        self.key("Right")
        self.type(" " + t)
        self.insert_after(p, " " + t)
        return f"table cell: {t!r} after {p!r}"

    def code_line(self):
        doc = Lines(self.model)
        lower = self.model.lower()
        words = []
        for i, (line, kind) in enumerate(zip(doc.lines, doc.kinds)):
            if kind != "code":
                continue
            for m in CODE_WORD.finditer(line):
                if lower.count(m.group(1).lower()) == 1:
                    words.append(m.group(1))
        if not words:
            return False
        p = self.rng.choice(words)
        t = self.token()
        self.goto(p)
        self.key("Right")
        self.type(t)
        self.insert_after(p, t)
        return f"code: {t!r} after {p!r}"

    def link(self):
        _, p = self.pick({"text", "item"})
        if not p:
            return False
        url = f"https://example.org/{self.token()}"
        self.goto(p[2])
        self.key("ctrl+k", pause=0.6)
        self.type(url)
        self.key("Return", pause=0.5)
        self.model = self.model.replace(p[2], f"[{p[2]}]({url})", 1)
        return f"link {p[2]!r} to {url}"

    def replace_all(self):
        """A token typed after two places, then the find bar's replace all."""
        _, found = self.phrases({"text", "item"})
        if len(found) < 2:
            return False
        a, b = self.rng.sample(found, 2)
        t, r = self.token(), self.token()
        for p in (a, b):
            self.goto(p[2])
            self.key("Right")
            self.type(" " + t)
            self.insert_after(p[2], " " + t)
        self.key("ctrl+h", pause=0.4)
        self.key("ctrl+a")
        self.type(t)
        self.key("Tab")
        self.key("ctrl+a")
        self.type(r)
        time.sleep(0.6)
        X, Y, W, H = self.box
        # The replace row's last button, at the bar's right (the bar ends 272 px from the area's
        # right edge; 8 px of margin, a 24 px button).
        bx = X + W - 272 - 8 - 12
        shot = f"replace-bar-{r}.png"
        self.walk.shot(shot)
        # The replace field is the lower of the two fields, both holding a token; the band holds
        # the bar only (the document's text below it holds tokens too).
        fields = [w for w in self.walk.words(shot, (X + W - 272 - 400, Y + 100, 400, 110))
                  if w[0].startswith("zq")]
        by = max(w[2] for w in fields) if len(fields) >= 2 else Y + 175
        self.x("mousemove", bx, int(by))
        self.x("click", 1)
        time.sleep(0.6)
        self.key("Escape", pause=0.4)
        self.model = self.model.replace(t, r)
        return f"replace all {t!r} by {r!r} (after {a[2]!r} and {b[2]!r})"

    def undo_redo(self):
        _, p = self.pick({"text", "item"})
        if not p:
            return False
        t = self.token()
        self.goto(p[2])
        self.type(t)
        self.key("ctrl+z", pause=0.4)
        redo = self.rng.random() < 0.5
        if redo:
            self.key("ctrl+y", pause=0.4)
            self.model = self.model.replace(p[2], t, 1)
        return f"{'undo, redo' if redo else 'undo'} of {t!r} over {p[2]!r}"

    def source_mode(self):
        _, p = self.pick({"text", "item", "table", "heading"})
        if not p:
            return False
        t = self.token()
        self.key("ctrl+e", pause=1.0)
        self.goto(p[2])
        self.key("Right")
        self.type(" " + t)
        self.key("ctrl+e", pause=1.0)
        self.insert_after(p[2], " " + t)
        return f"source mode: {t!r} after {p[2]!r}"

    EDITS = [("replace_words", 3), ("type_after", 3), ("heading_level", 2), ("list_item", 2),
             ("leave_list", 1), ("table_cell", 2), ("code_line", 2), ("link", 2), ("replace_all", 1),
             ("undo_redo", 2), ("source_mode", 1)]

    # ---- rounds ----

    def check(self, label):
        with open(self.path, encoding="utf-8") as f:
            saved = f.read()
        self.saves += 1
        if saved == self.model:
            return True
        self.mismatches += 1
        n = self.mismatches
        at = next((i for i, (a, b) in enumerate(zip(saved, self.model)) if a != b), min(len(saved), len(self.model)))
        out = self.walk.out
        with open(os.path.join(out, f"mismatch-{n}-saved.md"), "w") as f:
            f.write(saved)
        with open(os.path.join(out, f"mismatch-{n}-intended.md"), "w") as f:
            f.write(self.model)
        with open(os.path.join(out, f"mismatch-{n}-steps.txt"), "w") as f:
            f.write("\n".join(self.steps) + "\n")
        self.walk.shot(f"mismatch-{n}.png")
        self.walk.failures.append(
            f"{os.path.basename(self.path)} {label}: saved differs at byte {at}: "
            f"saved {saved[max(0, at - 40):at + 40]!r}, intended {self.model[max(0, at - 40):at + 40]!r} "
            f"(last steps: {self.steps[-3:]})")
        print("MISMATCH", self.walk.failures[-1], flush=True)
        self.model = saved
        return False

    def round(self):
        names = [n for n, w in self.EDITS for _ in range(w)]
        self.steps = []
        for _ in range(self.rng.randint(3, 6)):
            for _attempt in range(5):
                done = getattr(self, self.rng.choice(names))()
                if done:
                    self.steps.append(done)
                    print("  " + done, flush=True)
                    break
            if self.proc.poll() is not None:
                raise RuntimeError(f"kova ended with {self.proc.returncode}")
        self.key("ctrl+s", pause=1.2)
        self.check("after the save")

    def readme(self, source, seconds):
        name = os.path.basename(source).removesuffix(".gz")
        folder = os.path.join(self.walk.docs, os.path.basename(os.path.dirname(source)))
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(folder, name)
        self.model = read_readme(source)
        with open(self.path, "w", encoding="utf-8") as f:
            f.write(self.model)
        end = time.monotonic() + seconds
        rounds = 0
        print(f"{source}: {len(self.model)} bytes", flush=True)
        while time.monotonic() < end:
            self.launch()
            for _ in range(3):
                if time.monotonic() >= end:
                    break
                self.round()
                rounds += 1
            # Closed and opened again: the reopened file is what was saved.
            self.quit()
            self.check("after close and reopen")
        print(f"{source}: {rounds} rounds", flush=True)


def main():
    ap = walk_arguments(ROOT)
    ap.add_argument("--minutes", type=float, default=20)
    ap.add_argument("--seed", type=int, default=188)
    ap.add_argument("--readmes", default=",".join(READMES))
    args = ap.parse_args()
    walk = DesktopWalk("kova-readme-", args.display, args.out)
    walk.write_settings({"interfaceLanguage": '"en-US"', "softwareUpdateAutoCheckEnabled": "false",
                         "markdownLintEnabled": "false"})
    session = Session(args, walk, random.Random(args.seed))
    readmes = args.readmes.split(",")
    started = time.monotonic()
    try:
        walk.start()
        for source in readmes:
            session.readme(source, args.minutes * 60 / len(readmes))
    except RuntimeError as e:
        walk.failures.append(str(e))
    finally:
        session.quit()
        walk.stop()
    print(f"{session.saves} saves checked, {session.mismatches} differed, "
          f"{(time.monotonic() - started) / 60:.1f} minutes")
    return walk.report()


if __name__ == "__main__":
    sys.exit(main())
