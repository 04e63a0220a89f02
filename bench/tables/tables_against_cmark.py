#!/usr/bin/env python3
"""Turning a pipe table's header row off and inserting a table in list items and quotes, checked
against cmark-gfm and Python's html.parser.

    bench/tables/tables_against_cmark.py [--tool build/test/tools/kova-tool/kova-tool] [--items N]
                                         [--only header|insert] [FILE...]

header   Per pipe table of a file (`kova-tool edit FILE tables`), `SetHeaderRow off` with the caret
         at the table's start. html.parser reads the written semantic table into rows of cell
         texts; they must equal the rows html.parser reads from `cmark-gfm -e table`'s HTML of the
         original table (header row included, white space collapsed), and `kova-tool window` must
         list a grid of the same size in html_grids at the table's start.
insert   Per list item and block quote of a file (the first N of each file, 20 unless told),
         `InsertTable 3 3` with the caret at the end of the node's first line. cmark-gfm must read
         a table of three columns whose innermost list item or quote is of the node's kind, as
         many list items and quotes as before, and the same text outside the table.

Without files it reads the Markdown under /usr/share/doc (.md and .markdown, gzipped or not).
Prints one line per disagreement and the totals; exits 1 when anything disagrees. Not part of the
test suite: it reads files outside the repository.
"""
import argparse
import collections
import gzip
import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile

CARET = "\u2038"
HERE = os.path.dirname(os.path.abspath(__file__))


def read_bytes(path):
    return gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()


def corpus():
    for root, _, files in os.walk("/usr/share/doc"):
        for name in sorted(files):
            if name.lower().endswith((".md", ".md.gz", ".markdown", ".markdown.gz")):
                yield os.path.join(root, name)


def run(tool, *args):
    r = subprocess.run([tool, *args], capture_output=True)
    if r.returncode not in (0, 1):
        raise RuntimeError(f"{' '.join(args)}: {r.stderr.decode(errors='replace')}")
    return r


def cmark(text):
    return subprocess.run(["cmark-gfm", "-e", "table", "--unsafe"], input=text, capture_output=True,
                          check=True).stdout.decode("utf-8", "replace")


def norm(s):
    return " ".join(s.split())


class Tables(html.parser.HTMLParser):
    """Every table: its rows of cell texts, its innermost li or blockquote, its column count."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.tables = []  # {"rows": [[text]], "container": "li"|"blockquote"|None}
        self.current = None
        self.cell = None
        self.outside = []
        self.containers = collections.Counter()

    def handle_starttag(self, tag, attrs):
        if tag in ("li", "blockquote"):
            self.containers[tag] += 1
        if tag == "table" and self.current is None:
            inner = next((t for t in reversed(self.stack) if t in ("li", "blockquote")), None)
            self.current = {"rows": [], "container": inner}
        elif self.current is not None and tag == "tr":
            self.current["rows"].append([])
        elif self.current is not None and tag in ("td", "th"):
            self.cell = []
        if tag not in ("br", "img", "hr", "input"):
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if tag in self.stack:
            while self.stack and self.stack.pop() != tag:
                pass
        if self.current is not None and tag in ("td", "th") and self.cell is not None:
            self.current["rows"][-1].append(norm("".join(self.cell)))
            self.cell = None
        elif self.current is not None and tag == "table":
            self.tables.append(self.current)
            self.current = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)
        elif self.current is None:
            self.outside.append(data)


def read_tables(html_text):
    p = Tables()
    p.feed(html_text)
    p.close()
    return p


def edited(tool, text_with_caret, *command):
    with tempfile.NamedTemporaryFile(suffix=".md") as f:
        f.write(text_with_caret.encode())
        f.flush()
        r = run(tool, "edit", f.name, *command)
    out = r.stdout.decode("utf-8", "replace")
    if r.returncode != 0 or not out.rstrip().endswith("}"):
        return None, out.strip()
    body = out.rstrip()
    body = body[: body.rfind("\n{") + 1] if "\n{" in body else ""
    return body.replace(CARET, "").replace("\u00ab", "").replace("\u00bb", ""), None


def check_header(tool, path, data, totals, problems):
    text = data.decode()
    r = run(tool, "edit", path, "tables")
    tables = json.loads(r.stdout.decode().strip().splitlines()[-1] or "[]")
    # cmark-gfm reads the whole file, so reference links resolve; its tables pair with kova's in order.
    original = read_tables(cmark(data)).tables
    for k, t in enumerate(tables):
        start, end = t["start"], t["end"]
        totals["header: tables"] += 1
        b = len(data[:start].decode())
        out, err = edited(tool, text[:b] + CARET + text[b:], "SetHeaderRow", "off")
        if out is None:
            totals[f"header: refused {err.split(':')[0]}"] += 1
            continue
        where = f"{path}@{start}"
        if len(original) != len(tables):
            totals["header: skipped, cmark-gfm counts other tables"] += 1
            continue
        want = [original[k]]
        got = read_tables(cmark(out.encode())).tables
        g = next((x for x in got if x["rows"] == want[0]["rows"]), None)
        if g is None:
            problems.append(f"{where}: cells differ: want {want[0]['rows'][:2]}")
            continue
        with tempfile.NamedTemporaryFile(suffix=".md") as f:
            f.write(out.encode())
            f.flush()
            size = len(out.encode())
            grids = json.loads(run(tool, "window", f.name, "0", str(size)).stdout)["html_grids"]
        rows, cols = len(want[0]["rows"]), max(len(r) for r in want[0]["rows"])
        if not any(gr["start"] == start and gr["rows"] == rows and gr["columns"] == cols for gr in grids):
            problems.append(f"{where}: html_grids has no {rows} x {cols} grid at the table's start")
            continue
        totals["header: agree"] += 1


def check_insert(tool, path, data, limit, totals, problems):
    text = data.decode()
    size = len(data)
    nodes = json.loads(run(tool, "window", path, "0", str(size)).stdout)["nodes"]
    before = read_tables(cmark(data))
    seen = 0
    for n in nodes:
        if n["kind"] not in ("item", "quote") or seen >= limit:
            continue
        seen += 1
        line_end = data.find(b"\n", n["start"])
        line_end = size if line_end < 0 else line_end
        if line_end > 0 and data[line_end - 1 : line_end] == b"\r":
            line_end -= 1
        c = len(data[:line_end].decode())
        totals[f"insert: {n['kind']}"] += 1
        out, err = edited(tool, text[:c] + CARET + text[c:], "InsertTable", "3", "3")
        where = f"{path}@{n['start']} {n['kind']}"
        if out is None:
            totals[f"insert: refused {err}"] += 1
            continue
        after = read_tables(cmark(out.encode()))
        new = [t for t in after.tables if t["rows"] and all(all(x == "" for x in r) for r in t["rows"])
               and len(t["rows"][0]) == 3]
        kind = "li" if n["kind"] == "item" else "blockquote"
        if not new:
            problems.append(f"{where}: cmark-gfm reads no empty 3-column table")
        elif new[-1]["container"] != kind and not any(t["container"] == kind for t in new):
            problems.append(f"{where}: the table stands in {new[-1]['container']}, not {kind}")
        elif after.containers != before.containers:
            problems.append(f"{where}: list items and quotes {dict(before.containers)} -> {dict(after.containers)}")
        elif norm("".join(after.outside)) != norm("".join(before.outside)):
            problems.append(f"{where}: the text outside the table changed")
        else:
            totals["insert: agree"] += 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(HERE, "../../build/test/tools/kova-tool/kova-tool"))
    ap.add_argument("--items", type=int, default=20)
    ap.add_argument("--only", choices=("header", "insert"))
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()
    totals, problems = collections.Counter(), []
    with tempfile.TemporaryDirectory() as tmp:
        for i, path in enumerate(a.files or corpus()):
            data = read_bytes(path)
            try:
                data.decode()
            except UnicodeDecodeError:
                continue
            local = path
            if path.endswith(".gz"):
                local = os.path.join(tmp, f"{i}.md")
                open(local, "wb").write(data)
            totals["files"] += 1
            if a.only != "insert":
                check_header(a.tool, local, data, totals, problems)
            if a.only != "header":
                check_insert(a.tool, local, data, a.items, totals, problems)
    for p in problems:
        print(p)
    for k in sorted(totals):
        print(f"{k}: {totals[k]}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
