#!/usr/bin/env python3
"""The strict HTML reader and the semantic table operations checked against Python's html.parser.

    bench/tables/html_against_html_parser.py [--tool build/test/tools/kova-tool/kova-tool] [FILE...]

reading  Without files it reads the Markdown the machine's packages ship as documentation
         (/usr/share/doc, .md and .markdown, gzipped or not). Per HTML block of a file,
         `kova-tool edit FILE html-elements` prints the element the strict reader reads at its
         start, or none. html.parser reads the same bytes into a strict tree: every start tag
         opens an element (a "/>" on any but `br` and `img` changes nothing, as in HTML), `br`
         and `img` are void, an end tag must close the innermost open element. Where kova prints
         a tree, html.parser must close the same element at the same byte with the same tree
         (names, nesting, attributes, text with references decoded, comments); where kova prints
         none, html.parser must leave an element unclosed or mismatched within the block, or
         find no element at its start.
editing  Every table of bench/tables/merged_tables.md gets each operation at each index through
         `kova-tool edit` with the caret in its first cell. The written table must be read by
         html.parser, laid out by the HTML table model, into the grid `kova-tool window` prints
         in html_grids (rows, columns, each cell's slot, spans and header), and `cmark-gfm
         --unsafe` must pass it through unchanged as one HTML block.

Prints one line per disagreement and the totals; exits 1 when anything disagrees. Not part of
the test suite: it reads files outside the repository.
"""
import argparse
import collections
import gzip
import html.parser
import json
import os
import subprocess
import sys
import tempfile

CARET = "\u2038"
MARKERS = (CARET, "\u00ab", "\u00bb")
VOID = ("br", "img")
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


class StrictTree(html.parser.HTMLParser):
    """The first node of a text as a strict tree: [name, {attributes}, [children]] or a string."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.text = text
        self.stack = []
        self.root = None
        self.state = "unclosed"  # closed, mismatched, no element, other markup
        self.end = None  # character offset just past the root
        self.done = False

    def _offset(self):
        line, column = self.getpos()
        lines = self.text.split("\n")
        return sum(len(x) + 1 for x in lines[: line - 1]) + column

    def _close(self, state, end=None):
        self.state, self.end, self.done = state, end, True

    def _append(self, node):
        children = self.stack[-1][2]
        if isinstance(node, str) and children and isinstance(children[-1], str):
            children[-1] += node
        else:
            children.append(node)

    def handle_starttag(self, tag, attrs):
        if self.done:
            return
        node = [tag, {k: ("" if v is None else v) for k, v in attrs}, []]
        if self.stack:
            self._append(node)
        elif self.root is None:
            self.root = node
        if tag in VOID:
            if not self.stack:
                start = self._offset()
                self._close("closed", start + len(self.get_starttag_text()))
        else:
            self.stack.append(node)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if self.done:
            return
        if not self.stack or self.stack[-1][0] != tag:
            return self._close("mismatched")
        self.stack.pop()
        if not self.stack:
            at = self._offset()
            self._close("closed", self.text.index(">", at) + 1)

    def handle_data(self, data):
        if self.done:
            return
        if self.stack:
            self._append(data)
        elif self.root is None and data.strip():
            self._close("no element")

    def handle_comment(self, data):
        if self.done:
            return
        node = ["#comment", {}, [data]]
        if self.stack:
            self._append(node)
        elif self.root is None:
            self.root = node
            at = self._offset()
            self._close("closed", self.text.index("-->", at) + 3)

    def _other(self, *_):
        if not self.done:
            self._close("other markup" if self.stack else "no element")

    handle_decl = handle_pi = unknown_decl = _other


def strict_tree(text):
    p = StrictTree(text)
    p.feed(text)
    p.close()
    if not p.done and p.root is None:
        p.state = "no element"
    return p


def merged(tree):
    """Adjacent text runs as one string, recursively."""
    if isinstance(tree, str):
        return tree
    name, attributes, children = tree
    out = []
    for c in children:
        c = merged(c)
        if isinstance(c, str) and out and isinstance(out[-1], str):
            out[-1] += c
        else:
            out.append(c)
    return [name, attributes, out]


def first_difference(a, b, path="tree"):
    if isinstance(a, str) or isinstance(b, str):
        return None if a == b else f"{path}: {a!r} / {b!r}"
    if a[0] != b[0]:
        return f"{path}: <{a[0]}> / <{b[0]}>"
    if a[1] != b[1]:
        return f"{path}<{a[0]}> attributes: {a[1]} / {b[1]}"
    if len(a[2]) != len(b[2]):
        return f"{path}<{a[0]}>: {len(a[2])} / {len(b[2])} children"
    for k, (x, y) in enumerate(zip(a[2], b[2])):
        d = first_difference(x, y, f"{path}<{a[0]}>[{k}]")
        if d:
            return d
    return None


def check_reading(tool, files, totals, problems):
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "doc.md")
        for path in files:
            try:
                data = read_bytes(path)
                text = data.decode("utf-8")
            except (UnicodeDecodeError, OSError):
                continue
            if any(m in text for m in MARKERS):
                continue  # the tool would read these as selection marks
            totals["files"] += 1
            with open(plain, "wb") as f:
                f.write(data)
            elements = json.loads(run(tool, "edit", plain, "html-elements").stdout)
            if not elements:
                continue
            totals["files with HTML blocks"] += 1
            window = json.loads(run(tool, "window", plain, "0", str(len(data))).stdout)
            blocks = [(n["start"], n["end"]) for n in window["nodes"] if n["kind"] == "html"]
            for e in elements:
                totals["HTML blocks"] += 1
                where = f"{path}: byte {e['start']}"
                if "tree" in e:
                    totals["trees"] += 1
                    piece = data[e["start"]:e["end"]].decode("utf-8")
                    p = strict_tree(piece)
                    if p.state != "closed" or len(piece[: p.end].encode()) != e["end"] - e["start"]:
                        problems.append(f"{where}: kova reads an element to byte {e['end']}, html.parser: {p.state}"
                                        + (f" at byte {e['start'] + len(piece[:p.end].encode())}" if p.end else ""))
                        continue
                    d = first_difference(merged(e["tree"]), merged(p.root))
                    if d:
                        problems.append(f"{where}: {d}")
                        continue
                    totals["trees agree"] += 1
                    if e["table"] == "semantic":
                        totals["semantic tables"] += 1
                else:
                    totals["none"] += 1
                    end = next((b for a, b in blocks if a <= e["start"] < b), None)
                    if end is None:
                        problems.append(f"{where}: no HTML block holds it")
                        continue
                    p = strict_tree(data[e["start"]:end].decode("utf-8"))
                    if p.state == "closed":
                        snippet = data[e["start"]:end][:60].decode("utf-8", "replace")
                        problems.append(f"{where}: kova reads none, html.parser closes the element: {snippet!r}")
                        continue
                    totals["none agree"] += 1
                    totals[f"none: html.parser {p.state}"] += 1


class TableModel(html.parser.HTMLParser):
    """The HTML table model of the first table: cells placed at the first free slot of their row."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth = 0
        self.rows = 0
        self.cells = []  # (row, column, row_span, column_span, header)
        self.taken = set()
        self.column = 0

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.depth += 1
        if self.depth != 1:
            return
        if tag == "tr":
            self.rows += 1
            self.column = 0
        elif tag in ("td", "th"):
            a = dict(attrs)
            r = self.rows - 1
            while (r, self.column) in self.taken:
                self.column += 1
            rs, cs = int(a.get("rowspan") or 1), int(a.get("colspan") or 1)
            for i in range(r, r + rs):
                for j in range(self.column, self.column + cs):
                    self.taken.add((i, j))
            self.cells.append((r, self.column, rs, cs, tag == "th"))
            self.column += cs

    def handle_endtag(self, tag):
        if tag == "table":
            self.depth -= 1

    def grid(self):
        columns = max((c + cs for _, c, _, cs, _ in self.cells), default=0)
        return self.rows, columns, self.cells


def operations(rows, columns):
    for i in range(rows):
        yield f"InsertRowAbove {i}"
        yield f"InsertRowBelow {i}"
        yield f"DeleteRow {i}"
    for i in range(columns + 1):
        yield f"InsertColumn {i}"
    for i in range(columns):
        yield f"DeleteColumn {i}"
        yield f"AlignColumn {i} center"
        yield f"AlignColumn {i} none"
    for r, c in ((1, 1), (rows + 1, columns), (rows, columns + 2), (max(1, rows - 1), max(1, columns - 1))):
        yield f"Resize {r} {c}"
    yield "SetHeaderRow on"
    yield "SetHeaderRow off"


def window_grids(tool, path, size):
    return json.loads(run(tool, "window", path, "0", str(size)).stdout)["html_grids"]


def check_editing(tool, fixture, totals, problems):
    data = open(fixture, "rb").read()
    with tempfile.TemporaryDirectory() as tmp:
        before, after = os.path.join(tmp, "before.md"), os.path.join(tmp, "after.md")
        grids = window_grids(tool, fixture, len(data))
        for g in grids:
            caret = data.index(b"<p>", g["start"]) + 3
            marked = data[:caret] + CARET.encode() + data[caret:]
            with open(before, "wb") as f:
                f.write(marked)
            for command in operations(g["rows"], g["columns"]):
                where = f"table at byte {g['start']}: {command}"
                r = run(tool, "edit", before, *command.split())
                if r.returncode == 1:
                    totals["refused"] += 1
                    totals[f"refused: {r.stdout.decode().split(':')[0]}"] += 1
                    continue
                out = r.stdout.decode()
                try:
                    shown, plan = out.rsplit("\n", 2)[0], json.loads(out.rsplit("\n", 2)[1])
                except (ValueError, IndexError):
                    totals["left alone"] += 1  # the view does nothing: no edit line
                    continue
                totals["operations"] += 1
                if plan["anchor"] != plan["head"] or len(plan["replacements"]) != 1:
                    problems.append(f"{where}: not one replacement and a caret: {plan}")
                    continue
                written = plan["replacements"][0]["text"]
                text = shown.replace(CARET, "").encode()
                with open(after, "wb") as f:
                    f.write(text)
                new = next((n for n in window_grids(tool, after, len(text)) if n["start"] == g["start"]), None)
                if new is None:
                    problems.append(f"{where}: the written table is no semantic table to kova")
                    continue
                model = TableModel()
                model.feed(written)
                theirs = model.grid()
                ours = (new["rows"], new["columns"],
                        [(c["row"], c["column"], c["row_span"], c["column_span"], c["header"]) for c in new["cells"]])
                if theirs != (ours[0], ours[1], ours[2]):
                    problems.append(f"{where}: html.parser lays out {theirs}, kova {ours}")
                    continue
                totals["grids agree"] += 1
                html_out = subprocess.run(["cmark-gfm", "--unsafe"], input=text, capture_output=True,
                                          check=True).stdout.decode()
                at = html_out.find(written)
                if at < 0 or html_out[:at].endswith("<p>"):
                    problems.append(f"{where}: cmark-gfm does not pass the table through as one HTML block")
                    continue
                totals["cmark-gfm passes it through"] += 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(HERE, "../../build/test/tools/kova-tool/kova-tool"))
    ap.add_argument("--fixture", default=os.path.join(HERE, "merged_tables.md"))
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    totals = collections.Counter()
    problems = []
    check_reading(args.tool, args.files or list(corpus()), totals, problems)
    check_editing(args.tool, args.fixture, totals, problems)
    for p in problems:
        print(p)
    for k, v in totals.items():
        print(f"{k}: {v}")
    print(f"disagreements: {len(problems)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
