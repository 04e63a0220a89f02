#!/usr/bin/env bash
# Screenshots of the table, formula, diagram and emoji surfaces in the real `kova` window under
# Xvfb with openbox and xdotool (keys through XTEST), in en-US and zh-CN, light and dark:
#   big-*.png     a 500 × 8 pipe table, drawn as a table;
#   mixed-*.png   a `cases` formula with `\quad` and `\text`, and a pie chart;
#   emoji-*.png   the emoji completion after ":smi" typed in a one-line document, and
#                 emoji-later-*.png 8 s on (offline: the index's download has failed);
#   table-*.png   the caret in a table's last row, its toolbar and edge buttons shown;
#   quick-*.png   quick insert with the formula row on its display option.
# They are for looking at; nothing is judged. Not part of CI.
#
#   bench/tables/followup_shots.sh KOVA [WORK_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: followup_shots.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../workspace/kova_window.sh"
bench_display wm

python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
rows = ["| " + " | ".join(f"h{c}" for c in range(8)) + " |", "|" + " --- |" * 8]
rows += ["| " + " | ".join(f"r{r}c{c}" for c in range(8)) + " |" for r in range(1, 500)]
open(f"{w}/big.md", "w").write("# Big table\n\n" + "\n".join(rows) + "\n\nAfter the table.\n")
open(f"{w}/mixed.md", "w").write(
    "# Formulas and a chart\n\n"
    "$$\nf(x) = \\begin{cases} -x, &\\quad \\text{for}\\: x < 0 \\\\ x, &\\quad x \\ge 0 \\end{cases}\n$$\n\n"
    "```mermaid\npie title Pets\n    \"Dogs\" : 386\n    \"Cats\" : 85\n    \"Rats\" : 15\n```\n\n"
    "| Name | Size |\n| --- | --- |\n| a | 1 |\n| b | 2 |\n")
open(f"{w}/one.md", "w").write("Feeling good ")
PY

for lang in en-US zh-CN; do
  for theme in light dark; do
    kova_config=$(settings_config interfaceLanguage "\"$lang\"" themeMode "\"$theme\"")
    tag="$lang-$theme"
    cp "$work/big.md" "$work/big-$tag.md"
    kova_start "$work/big-$tag.md" || exit 1
    shot "$work/big-$tag.png"
    kova_stop

    cp "$work/mixed.md" "$work/mixed-$tag.md"
    kova_start "$work/mixed-$tag.md" || exit 1
    sleep 2
    shot "$work/mixed-$tag.png"
    # The caret into the table's first body cell, then the toolbar's size picker.
    xdotool key ctrl+End
    sleep 0.5
    xdotool key Up End
    sleep 1
    shot "$work/table-$tag.png"
    kova_stop

    cp "$work/one.md" "$work/one-$tag.md"
    kova_start "$work/one-$tag.md" || exit 1
    xdotool key ctrl+End
    xdotool type --delay 80 ":smi"
    sleep 2
    shot "$work/emoji-$tag.png"
    # Offline the emoji index's download fails after its lookups: the box says so.
    sleep 6
    shot "$work/emoji-later-$tag.png"
    xdotool key Escape BackSpace BackSpace BackSpace BackSpace
    xdotool key Return
    xdotool type --delay 80 "/"
    sleep 1
    for _ in $(seq 9); do xdotool key Down; done
    sleep 0.5
    shot "$work/quick-$tag.png"
    xdotool key Escape
    kova_stop
  done
done
echo "screenshots in $work"
