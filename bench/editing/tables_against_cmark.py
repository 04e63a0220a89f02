#!/usr/bin/env python3
"""Pipe tables of real Markdown read and edited by kova-tool, checked against cmark-gfm.

    bench/editing/tables_against_cmark.py [--tool build/test/tools/kova-tool/kova-tool] [FILE...]

Without files it reads the Markdown the machine's packages ship as documentation
(/usr/share/doc, .md and .markdown, gzipped or not). Per file:

  reading  `kova-tool edit FILE tables` must list the tables `cmark-gfm -e table` writes, each
           with as many rows and columns; each table is written again from kova's cells (as
           written, one canonical line per row) and cmark-gfm must read the same cell texts and
           alignments from it as from the file, so every cell boundary agrees;
  editing  per table, with the caret in its first cell, `InsertColumn 1`, `DeleteRow 1` and
           `AlignColumn 0 center` through `kova-tool edit`: cmark-gfm then reads one column
           more, one row fewer, align="center" in column 0 (or the tool refuses an irregular
           table and writes nothing), and the text changes only inside that table.

Prints one line per disagreement and the totals; exits 1 when anything disagrees. Not part of
the test suite: it reads files outside the repository.
"""
import argparse
import gzip
import html.parser
import json
import os
import subprocess
import sys
import tempfile

CARET = "\u2038"
MARKERS = (CARET, "\u00ab", "\u00bb")


class TableReader(html.parser.HTMLParser):
    """The tables of cmark-gfm's HTML: per table its rows of (plain text, align) cells."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables = []
        self.depth = 0  # nesting of tables (a table inside a cell is read as text of that cell)
        self.cell = None

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.depth += 1
            if self.depth == 1:
                self.tables.append([])
        elif self.depth == 1 and tag == "tr":
            self.tables[-1].append([])
        elif self.depth == 1 and tag in ("td", "th"):
            self.cell = ["", dict(attrs).get("align")]

    def handle_endtag(self, tag):
        if tag == "table":
            self.depth -= 1
        elif self.depth == 1 and tag in ("td", "th") and self.cell is not None:
            self.tables[-1][-1].append((self.cell[0].strip(), self.cell[1]))
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[0] += data


def cmark_tables(text):
    out = subprocess.run(["cmark-gfm", "-e", "table"], input=text.encode(), capture_output=True, check=True)
    reader = TableReader()
    reader.feed(out.stdout.decode("utf-8", "replace"))
    return reader.tables


def kova(tool, path, *command):
    return subprocess.run([tool, "edit", path, *command], capture_output=True)


def read_text(path):
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    return data.decode("utf-8")


def corpus():
    for root, _, files in os.walk("/usr/share/doc"):
        for name in sorted(files):
            low = name.lower()
            if low.endswith((".md", ".md.gz", ".markdown", ".markdown.gz")):
                yield os.path.join(root, name)


def delimiter_align(cell):
    left, right = cell.startswith(":"), cell.endswith(":")
    return "center" if left and right else "left" if left else "right" if right else None


def rewritten(table):
    """kova's cells as one canonical table: the cells as written, outer pipes, one line each."""
    lines = ["| " + " | ".join(row) + " |" for row in table["rows"][:1]]
    lines.append("| " + " | ".join(table["delimiter"]) + " |")
    lines += ["| " + " | ".join(row) + " |" for row in table["rows"][1:]]
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "../../build/test/tools/kova-tool/kova-tool"))
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    files = args.files or list(corpus())
    totals = dict(files=0, with_tables=0, cmark_tables=0, kova_tables=0, tables_agree=0, cells=0, cells_agree=0,
                  edits=0, edits_agree=0, refused_irregular=0)
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        for path in files:
            try:
                text = read_text(path)
            except (UnicodeDecodeError, OSError):
                continue
            if any(m in text for m in MARKERS):
                continue  # the tool would read these as selection marks
            totals["files"] += 1
            theirs = cmark_tables(text)
            plain = os.path.join(tmp, "doc.md")
            with open(plain, "w", encoding="utf-8", newline="") as f:
                f.write(text)
            r = kova(args.tool, plain, "tables")
            if r.returncode != 0:
                problems.append(f"{path}: tables: {r.stdout.decode()} {r.stderr.decode()}")
                continue
            ours = json.loads(r.stdout)
            if theirs or ours:
                totals["with_tables"] += 1
            totals["cmark_tables"] += len(theirs)
            totals["kova_tables"] += len(ours)
            if len(theirs) != len(ours):
                problems.append(f"{path}: cmark-gfm reads {len(theirs)} tables, kova {len(ours)}")
                continue
            for k, (t, o) in enumerate(zip(theirs, ours)):
                where = f"{path}: table {k} (byte {o['start']})"
                # The same cells, read back from kova's cells written canonically.
                # The file follows so that its link reference definitions still apply.
                again = cmark_tables(rewritten(o) + "\n\n" + text)
                columns = len(t[0])
                shape_ok = len(t) == len(o["rows"]) and columns == o["columns"]
                cells_ok = len(again) == len(theirs) + 1 and len(again[0]) == len(t)
                if cells_ok:
                    for row_t, row_a in zip(t, again[0]):
                        for cell_t, cell_a in zip(row_t, row_a):
                            totals["cells"] += 1
                            if cell_t == cell_a:
                                totals["cells_agree"] += 1
                            else:
                                cells_ok = False
                                problems.append(f"{where}: cell {cell_t!r} read by kova as {cell_a!r}")
                aligns_ok = [delimiter_align(c) for c in o["delimiter"]] == [c[1] for c in t[0]]
                if shape_ok and cells_ok and aligns_ok:
                    totals["tables_agree"] += 1
                else:
                    problems.append(f"{where}: rows {len(t)}/{len(o['rows'])} columns {columns}/{o['columns']}"
                                    f" cells {'agree' if cells_ok else 'differ'} alignment {'agrees' if aligns_ok else 'differs'}")
                # The edits, with the caret in the first cell.
                first = o["rows"][0][0] if o["rows"][0] else ""
                line_end = text.encode().find(b"\n", o["start"])
                head = text.encode()[o["start"]:line_end if line_end >= 0 else o["end"]]
                at = o["start"] + (head.find(first.encode()) if first and head.find(first.encode()) >= 0 else 1)
                raw = text.encode()
                marked = os.path.join(tmp, "marked.md")
                with open(marked, "wb") as f:
                    f.write(raw[:at] + CARET.encode() + raw[at:])
                for command, check in (
                    (("InsertColumn", "1"), lambda a: len(a[0]) == columns + 1 and len(a) == len(t)),
                    (("DeleteRow", "1"), lambda a: len(a) == len(t) - 1),
                    (("AlignColumn", "0", "center"), lambda a: all(row[0][1] == "center" for row in a if row)),
                ):
                    if command[0] == "DeleteRow" and len(o["rows"]) < 2:
                        continue
                    totals["edits"] += 1
                    r = kova(args.tool, marked, *command)
                    name = " ".join(command)
                    if r.returncode == 1 and r.stdout.decode().startswith("Context: ") and "不规则表格" in r.stdout.decode():
                        totals["refused_irregular"] += 1
                        totals["edits_agree"] += 1
                        continue
                    if r.returncode != 0:
                        problems.append(f"{where}: {name}: {r.stdout.decode().strip()} {r.stderr.decode().strip()}")
                        continue
                    shown = r.stdout.decode()
                    shown = shown[: shown.rstrip("\n").rfind("\n")]  # the JSON line is last
                    for m in MARKERS:
                        shown = shown.replace(m, "")
                    new = shown.encode()
                    tail = len(raw) - o["end"]
                    local = new[: o["start"]] == raw[: o["start"]] and new[len(new) - tail:] == raw[o["end"]:]
                    after = cmark_tables(shown)
                    table_ok = len(after) == len(theirs) and check(after[k])
                    if local and table_ok:
                        totals["edits_agree"] += 1
                    else:
                        problems.append(f"{where}: {name}: {'changes outside the table' if not local else ''}"
                                        f"{' cmark-gfm reads ' + str([len(r) for r in after[k]]) if not table_ok and k < len(after) else ''}")
    for p in problems:
        print(p)
    print(json.dumps(totals))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
