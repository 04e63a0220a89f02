#!/usr/bin/env python3
"""The table paste checked against cmark-gfm with real tab-separated data: the data lines of the
time-zone database's zone table pasted with `kova-tool edit DOC paste-table @FILE` into the
header cell of a one-column pipe table; cmark-gfm (-e table) must read one row per line, one
column per field and each cell as its field's text. The file twice (past 512 rows) must be
refused with the row budget's message and replace nothing.

  bench/tables/paste_against_cmark.py build/test/tools/kova-tool/kova-tool [/usr/share/zoneinfo/zone1970.tab]
"""
import html.parser
import json
import subprocess
import sys
import tempfile
from pathlib import Path

CARET = "\u2038"
BUDGET = "Unsupported: 当前控件尚不支持：粘贴表格超过当前行列预算；原文已保留"


class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def paste(tool, doc, data):
    with tempfile.TemporaryDirectory() as d:
        (Path(d) / "doc.md").write_text(doc, encoding="utf-8")
        (Path(d) / "grid.tsv").write_text(data, encoding="utf-8")
        r = subprocess.run([tool, "edit", str(Path(d) / "doc.md"), "paste-table", "@" + str(Path(d) / "grid.tsv")],
                           capture_output=True, text=True)
    return r


def main():
    tool = sys.argv[1]
    source = Path(sys.argv[2] if len(sys.argv) > 2 else "/usr/share/zoneinfo/zone1970.tab")
    lines = [l for l in source.read_text(encoding="utf-8").split("\n") if l and not l.startswith("#")]
    data = "\n".join(lines) + "\n"
    fields = [l.split("\t") for l in lines]
    width = max(len(f) for f in fields)
    doc = "| " + CARET + "a |\n| --- |\n"
    r = paste(tool, doc, data)
    if r.returncode != 0:
        sys.exit(f"paste refused: {r.stdout}{r.stderr}")
    out = r.stdout.split("\n")
    text = "\n".join(out[:-2]).replace(CARET, "")  # the marked text, then the JSON line
    json.loads(out[-2])
    rendered = subprocess.run(["cmark-gfm", "-e", "table"], input=text, capture_output=True, text=True).stdout
    cells = Cells()
    cells.feed(rendered)
    failures = 0
    if len(cells.rows) != len(lines):
        print(f"rows: cmark-gfm reads {len(cells.rows)}, the file has {len(lines)} lines")
        failures += 1
    for i, (row, want) in enumerate(zip(cells.rows, fields)):
        want = want + [""] * (width - len(want))
        if row != want:
            failures += 1
            if failures <= 5:
                print(f"line {i + 1}: cmark-gfm reads {row}, the fields are {want}")
    print(f"{len(lines)} lines, {width} columns, {len(text)} bytes of table: "
          f"{len(cells.rows)} rows read, {failures} differences")
    twice = paste(tool, doc, data + data)
    refused = twice.returncode == 1 and twice.stdout.strip() == BUDGET
    print(f"{2 * len(lines)} lines: {'refused, nothing replaced' if refused else 'NOT REFUSED: ' + twice.stdout[:200]}")
    sys.exit(0 if failures == 0 and refused else 1)


if __name__ == "__main__":
    main()
