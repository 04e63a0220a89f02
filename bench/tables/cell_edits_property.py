#!/usr/bin/env python3
"""Random cell edits in the real editor keep every table a table with the intended cells.

    bench/tables/cell_edits_property.py KOVA_TOOL [--readmes N] [--steps N] [--seed S] [--show N]

The tables: every pipe table (as cmark-gfm -e table finds it) and every HTML <table> of the N
largest READMEs under /usr/share/doc (300 by default; bats left out, its README is broken). Each
table alone is opened in `kova-tool view --script` and edited STEPS times at random, one
command at a time:
  - typing at the end of a cell's text: letters, "\\", "|", "`", "\\|" and mixes of them;
  - Tab or Shift+Tab from a cell, then "T" (which lands at the start of the next or previous
    cell, in a new row after the last cell); not in an HTML <table> without Kova's
    data-kova-table="semantic" mark, which the editor shows as its HTML source;
  - the table controls: a row or a column added after the last, a row or a column deleted.
After every step the source is read back and judged by cmark-gfm: the table is still one table,
with the intended rows and columns, and each cell's text is the intended one. Texts are compared
with backslashes and backticks dropped and blanks folded, so an escape the editor adds, or a
code span that typed backticks close, does not count; a pipe that splits a cell, a cell that
leaks out of its table, typed text in the wrong cell or a table that stops being one does.
Cell positions come from cmark-gfm's source positions (pipe tables) or the HTML tags, never
from the editor. A control the view does not show (a column's delete button below a long table)
is not clicked; that step only checks that nothing changed ("out_of_view" counts them).
Prints one JSON line per table and a summary; exits 1 on any failure.
"""
import argparse
import gzip
import html
import html.parser
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = "{http://commonmark.org/xml/1.0}"
TYPED = ["x", "\\", "|", "`", "\\|", "a|b", "c\\", "``", "q`r`", "\\\\", "|\\", " y"]


def readmes(count):
    found = []
    for root, _, files in os.walk("/usr/share/doc"):
        if root.startswith("/usr/share/doc/bats"):
            continue
        for f in files:
            p = os.path.join(root, f)
            if f.lower().startswith("readme") and not os.path.islink(p):
                found.append((os.path.getsize(p), p))
    found.sort(reverse=True)
    out = []
    for _, p in found[:count]:
        data = open(p, "rb").read()
        if p.endswith(".gz"):
            try:
                data = gzip.decompress(data)
            except OSError:
                continue
        out.append((p, data.decode("utf-8", "replace")))
    return out


def fold(text):
    return " ".join(text.replace("\\", "").replace("`", "").split())


# ---- the judge: cmark-gfm's reading of a source ----

def cmark_xml(source):
    r = subprocess.run(["cmark-gfm", "-e", "table", "-t", "xml", "--sourcepos", "--unsafe"],
                       input=source.encode(), capture_output=True, check=True)
    # Control characters of a README are no XML.
    return ET.fromstring(re.sub(rb"[\x00-\x08\x0b\x0c\x0e-\x1f]", b"", r.stdout))


def node_text(node):
    out = []
    for n in node.iter():
        if n.tag in (NS + "text", NS + "code"):
            out.append(n.text or "")
        elif n.tag == NS + "softbreak":
            out.append(" ")
    return "".join(out)


class HtmlGrid(html.parser.HTMLParser):
    """Rows of cell texts of the first <table> of an HTML text, with each cell's content range."""

    def __init__(self, source):
        super().__init__(convert_charrefs=True)
        self.rows, self.cells, self.depth, self.cell = [], [], 0, None
        self.source, self.lines = source, [0]
        for m in re.finditer("\n", source):
            self.lines.append(m.end())
        self.feed(source)

    def source_offset(self):
        line, column = self.getpos()
        return self.lines[line - 1] + column

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.depth += 1
        elif tag == "tr" and self.depth == 1:
            self.rows.append([])
            self.cells.append([])
        elif tag in ("td", "th") and self.depth == 1 and self.rows:
            end = self.source.index(">", self.source_offset()) + 1
            if self.source.startswith("<p>", end):
                end += 3
            self.cell = [""]
            self.rows[-1].append(self.cell)
            self.cells[-1].append(end)

    def handle_endtag(self, tag):
        if tag == "table":
            self.depth -= 1
        elif tag in ("td", "th") and self.depth == 1 and self.cell is not None:
            at = self.source_offset()
            if self.source.endswith("</p>", 0, at):
                at -= 4
            self.cells[-1][-1] = (self.cells[-1][-1], at)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[0] += data


def pipe_reading(source):
    """[(cell texts per row, cell end offsets per row)] per pipe table cmark-gfm reads."""
    lines = [0]
    for m in re.finditer("\n", source):
        lines.append(m.end())
    raw = source.encode()

    def offset(pos):  # "line:column" (1-based, bytes) as a character offset
        line, column = (int(x) for x in pos.split(":"))
        return len(raw[: len(source[: lines[line - 1]].encode()) + column - 1].decode("utf-8", "replace"))

    out = []
    for table in cmark_xml(source).iter(NS + "table"):
        rows, ends = [], []
        for row in table:
            rows.append([fold(node_text(c)) for c in row])
            ends.append([offset(c.get("sourcepos").split("-")[1]) + 1 if c.get("sourcepos") else None for c in row])
        out.append((rows, ends))
    return out


def html_reading(source):
    """The same for the HTML table of a source: texts, and each cell's content (start, end)."""
    g = HtmlGrid(source)
    return [[fold(c[0]) for c in r] for r in g.rows], g.cells


# ---- the editor ----

class View:
    """The commands of one step, run on the current text in a fresh editor (the view reads its
    whole script before it runs it); `source` gives the text after them."""

    def __init__(self, tool, path):
        self.tool, self.path, self.lines = tool, path, []

    def run(self, line):
        self.lines.append(line)

    def source(self, text):
        open(self.path, "w").write(text)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0")
        script = "\n".join(self.lines + ["source"]) + "\n"
        self.lines = []
        r = subprocess.run([self.tool, "view", self.path, "--script", "--width", "1400"], input=script,
                           capture_output=True, env=env, text=True, timeout=300)
        out = [json.loads(l) for l in r.stdout.splitlines() if l.strip()]
        # A control out of view (a column's delete button below a long table) is not clicked.
        self.missed = any(o.get("cmd") == "element" and not o.get("ok") for o in out)
        if not out or "source" not in out[-1]:
            raise RuntimeError("the editor gave no source: " + r.stderr[-2000:])
        return out[-1]["source"]

    def close(self):
        pass


def char_to_byte(text, at):
    return len(text[:at].encode())


def check_table(tool, source, kind, steps, rng, show):
    failures, done, missed = [], 0, 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "t.md")
        open(path, "w").write(source)
        view = View(tool, path)
        text = source
        for step in range(steps):
            reading = pipe_reading(text) if kind == "pipe" else [html_reading(text)]
            if len(reading) != 1 or not reading[0][0]:
                failures.append({"step": step, "error": "no longer one table", "source": text})
                break
            rows, ends = reading[0]
            want = [list(r) for r in rows]
            r = rng.randrange(len(rows))
            c = rng.randrange(len(rows[r]))
            end = ends[r][c]
            end = end[1] if isinstance(end, tuple) else end
            if kind == "pipe":
                what = rng.choice(["type", "type", "type", "tab", "shift-tab", "row", "column", "delete-row",
                                   "delete-column"])
            elif semantic_table(source):
                what = rng.choice(["type", "type", "tab", "shift-tab"])
            else:
                # Any other <table> is an HTML block the editor shows as its source, where Tab and
                # Shift+Tab are the source's own keys: only typing is checked there.
                what = "type"
            # The toolbar stands above the header row and a column's delete button below the last
            # row: each is in view from the caret in that row.
            if what in ("row", "column", "delete-column"):
                r = 0 if what != "delete-column" else len(rows) - 1
                c = min(c, len(rows[r]) - 1)
                end = ends[r][c]
                end = end[1] if isinstance(end, tuple) else end
            if end is None:
                continue
            # A pipe cell's source range may take in the blanks after its text: the caret goes
            # before them.
            while kind == "pipe" and end > 0 and text[end - 1] in " \t":
                end -= 1
            # In a blank cell that leaves the caret on the pipe before it, between two cells: it
            # goes one blank in, inside the cell, as a click into the cell puts it.
            if kind == "pipe" and not rows[r][c] and end > 0 and text[end - 1] == "|" and text[end:end + 2] == "  ":
                end += 1
            # The view runs a step's commands at once: a step skipped below takes its goto back.
            view.run("goto %d" % char_to_byte(text, end))
            desc = {"step": step, "do": what, "cell": [r, c]}
            if what == "type":
                typed = rng.choice(TYPED)
                desc["typed"] = typed
                view.run("type " + json.dumps(typed))
                want[r][c] = fold(rows[r][c] + typed)
            elif what in ("tab", "shift-tab"):
                view.run("press " + ("tab" if what == "tab" else "shift-tab"))
                view.run("type T")
                if what == "tab":
                    if c + 1 < len(rows[r]):
                        want[r][c + 1] = fold("T" + rows[r][c + 1])
                    elif r + 1 < len(rows):
                        want[r + 1][0] = fold("T" + rows[r + 1][0])
                    else:
                        want.append(["T"] + [""] * (len(rows[0]) - 1))
                else:
                    if c > 0:
                        want[r][c - 1] = fold("T" + rows[r][c - 1])
                    elif r > 0:
                        want[r - 1][-1] = fold("T" + rows[r - 1][-1])
                    else:
                        want[r][c] = fold(rows[r][c] + "T")
            else:
                columns = len(rows[0])
                if what == "row":
                    view.run("element table-util-2")
                    want.append([""] * columns)
                elif what == "column":
                    view.run("element table-util-3")
                    want = [w + [""] for w in want]
                elif what == "delete-row":
                    if r == 0 or len(rows) < 3:
                        view.lines.pop()
                        continue
                    view.run("element table-row-delete-%d" % r)
                    del want[r]
                else:
                    if columns < 3:
                        view.lines.pop()
                        continue
                    view.run("scroll 0 400")  # the buttons stand below the last row
                    view.run("element table-col-delete-%d" % c)
                    want = [w[:c] + w[c + 1:] for w in want]
            before = text
            text = view.source(text)
            if view.missed:
                want = [list(r) for r in rows]  # then nothing changes
                missed += 1
            done += 1
            now = pipe_reading(text) if kind == "pipe" else [html_reading(text)]
            got = now[0][0] if len(now) == 1 else None
            if got != want:
                desc.update({"want": want, "got": got})
                if len(failures) < show:
                    desc["before"] = before
                    desc["source"] = text
                failures.append(desc)
                if got is None:
                    break
        view.close()
    return done, missed, failures


def pipe_tables(source):
    """The source lines of each pipe table cmark-gfm finds."""
    lines = source.splitlines(keepends=True)
    out = []
    for table in cmark_xml(source).iter(NS + "table"):
        a, b = table.get("sourcepos").split("-")
        out.append("".join(lines[int(a.split(":")[0]) - 1:int(b.split(":")[0])]).rstrip("\n") + "\n")
    return out


def html_tables(source):
    return [m.group(0) + "\n" for m in re.finditer(r"(?is)<table\b.*?</table>", source)]


def semantic_table(source):
    """Whether the editor draws and walks this HTML table: only its own marked form is a table there."""
    return re.match(r'\s*<table data-kova-table="semantic">', source) is not None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("--readmes", type=int, default=300)
    ap.add_argument("--steps", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--show", type=int, default=5)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    tables = edits = failed = out_of_view = 0
    for path, source in readmes(a.readmes):
        for kind, found in (("pipe", pipe_tables(source)), ("html", html_tables(source))):
            for table in found:
                done, missed, failures = check_table(a.tool, table, kind, a.steps, rng, a.show)
                tables += 1
                edits += done
                out_of_view += missed
                failed += len(failures)
                print(json.dumps({"file": path, "kind": kind, "edits": done, "out_of_view": missed,
                                  "failures": failures[: a.show]},
                                 ensure_ascii=False))
    print(json.dumps({"tables": tables, "edits": edits, "out_of_view": out_of_view, "failed": failed}))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
