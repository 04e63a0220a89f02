#!/usr/bin/env bash
# The table keys on a semantic HTML table with a merged cell, in the real `kova` window under
# Xvfb with openbox and xdotool (keys and clicks through XTEST): a click in the last cell, Tab
# (a new last row, the caret in its first cell) and typing; a click in the row beside the merged
# cell, Ctrl+Enter (a new row under it, inside the merged cell's span) and typing; Ctrl+S. The
# saved file must read back, through `kova-tool window`, as the semantic table with the merged
# cell grown over the new row and the typed texts in the new rows' cells. Screenshots of each
# step stay in WORK_DIR. Not part of CI.
#
#   bench/tables/semantic_table_keys.sh KOVA KOVA_TOOL [WORK_DIR]
#
# The clicks aim at the cells as the default theme and window size lay them out (the table
# stands below the document's heading).
set -euo pipefail
kova=$(realpath "${1:?usage: semantic_table_keys.sh KOVA KOVA_TOOL [WORK_DIR]}")
tool=$(realpath "${2:?usage: semantic_table_keys.sh KOVA KOVA_TOOL [WORK_DIR]}")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../workspace/kova_window.sh"
bench_display wm

cat >"$work/table.md" <<'EOF'
# Merged table

<table data-kova-table="semantic"><tbody><tr><th><p>Name</p></th><th><p>Value</p></th></tr><tr><td rowspan="2"><p>merged</p></td><td><p>one</p></td></tr><tr><td><p>two</p></td></tr></tbody></table>

After the table.
EOF
kova_start "$work/table.md" || exit 1
shot "$work/0-opened.png"
# The cell "two" (row 2, column 1), then Tab from the end of its text.
xdotool mousemove $((X + 367)) $((Y + 313)) click 1
sleep 0.5
xdotool key End Tab
sleep 1
xdotool type --delay 60 new
sleep 1
shot "$work/1-tab.png"
# The cell "one" beside the merged cell, then Ctrl+Enter.
xdotool mousemove $((X + 364)) $((Y + 273)) click 1
sleep 0.5
xdotool key ctrl+Return
sleep 1
xdotool type --delay 60 mid
sleep 1
shot "$work/2-ctrl-enter.png"
xdotool key ctrl+s
sleep 2
shot "$work/3-saved.png"
kova_stop

"$tool" window "$work/table.md" 0 "$(stat -c %s "$work/table.md")" >"$work/window.json"
python3 - "$work/window.json" <<'PY'
import json, sys
grids = json.load(open(sys.argv[1]))["html_grids"]
assert len(grids) == 1, f"{len(grids)} semantic tables"
g = grids[0]
cells = {(c["row"], c["column"]): c for c in g["cells"]}
def text(r, c):
    return cells[(r, c)]["text"] if (r, c) in cells else None
want = {(0, 0): "Name", (0, 1): "Value", (1, 0): "merged", (1, 1): "one", (2, 1): "mid", (3, 1): "two",
        (4, 0): "new", (4, 1): ""}
got = {k: text(*k) for k in want}
merged = cells.get((1, 0), {})
checks = [
    ("5 rows, 2 columns", (g["rows"], g["columns"]) == (5, 2)),
    ("the merged cell spans rows 1 to 3", (merged.get("row_span"), merged.get("column_span")) == (3, 1)),
    ("the typed texts are in the new rows", got == want),
    ("the header row stays", cells[(0, 0)]["header"] and cells[(0, 1)]["header"]),
]
for name, ok in checks:
    print(("ok   " if ok else "FAIL ") + name)
if not all(ok for _, ok in checks):
    print(json.dumps(got))
    sys.exit(1)
PY
echo "screenshots in $work"
