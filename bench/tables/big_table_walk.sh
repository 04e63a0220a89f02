#!/usr/bin/env bash
# A pipe table past 32 KiB (500 rows of 8 columns, about 40 KB) in the real `kova` window under
# Xvfb with openbox and xdotool (keys through XTEST): it opens drawn as a table (no pipes read on
# the page), Down from the heading puts the caret in its head row, typing, Tab and typing again
# fill two neighbouring cells, Ctrl+S saves. The saved file must still be one table of 500 rows
# and 8 columns as cmark-gfm reads it, with the two typed texts in neighbouring cells of its
# head row. Screenshots of each step stay in WORK_DIR. Not part of CI.
#
#   bench/tables/big_table_walk.sh KOVA [WORK_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: big_table_walk.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../workspace/kova_window.sh"
bench_display wm

python3 - "$work/big.md" <<'PY'
import sys
rows = ["| " + " | ".join(f"h{c}" for c in range(8)) + " |", "|" + " --- |" * 8]
rows += ["| " + " | ".join(f"r{r}c{c}xx" for c in range(8)) + " |" for r in range(1, 500)]
open(sys.argv[1], "w").write("# Big table\n\n" + "\n".join(rows) + "\n\nAfter the table.\n")
PY
echo "document: $(stat -c %s "$work/big.md") bytes"
kova_start "$work/big.md" || exit 1
failures=0
ocr_step 0-opened h1 h7 r4c4xx r5c5xx '!| r4c4xx'
xdotool key ctrl+Home
sleep 0.3
xdotool key Down End
sleep 0.5
xdotool type --delay ${type_delay:-60} Qa
sleep ${key_pause:-0}
xdotool key Tab
sleep 0.5
xdotool type --delay ${type_delay:-60} Wb
ocr_wait=2 ocr_step 1-typed Qa Wb
xdotool key ctrl+s
sleep 2
shot "$work/2-saved.png"
kova_stop

python3 - "$work/big.md" <<'PY'
import subprocess, sys, xml.etree.ElementTree as ET
ns = "{http://commonmark.org/xml/1.0}"
src = open(sys.argv[1]).read()
xml = subprocess.run(["cmark-gfm", "-e", "table", "-t", "xml"], input=src, capture_output=True, text=True).stdout
tables = list(ET.fromstring(xml).iter(ns + "table"))
def text(cell):
    return "".join(t.text or "" for t in cell.iter() if t.tag in (ns + "text", ns + "code"))
ok = len(tables) == 1
rows = [[text(c) for c in row.iter(ns + "table_cell")] for row in tables[0]
        if row.tag in (ns + "table_header", ns + "table_row")] if ok else []
head = rows[0] if rows else []
checks = [
    ("one table", ok),
    ("500 rows of 8 cells", len(rows) == 500 and all(len(r) == 8 for r in rows)),
    ("the typed texts in neighbouring head cells", any(head[i].endswith("Qa") and head[i + 1].startswith("Wb")
                                                       for i in range(len(head) - 1))),
]
for name, good in checks:
    print(("ok   " if good else "FAIL ") + name)
if not all(g for _, g in checks):
    print(head)
    sys.exit(1)
PY
[ "$failures" -eq 0 ] || { echo "$failures OCR misses"; exit 1; }
echo "screenshots in $work"
