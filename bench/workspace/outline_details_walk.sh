#!/usr/bin/env bash
# Outline jumps to headings around `details` elements far below the first window, in the real
# `kova` window under Xvfb with openbox and xdotool (XTEST): a click on a row, two keys typed one
# per event and Ctrl+S put the keys at the start of that heading's text, never in the summary of
# the element above. Screenshots of each jump go to WORK_DIR. Not part of CI.
#
#   bench/workspace/outline_details_walk.sh KOVA [WORK_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: outline_details_walk.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
mkdir -p "$work"

# A heading at the top, then far below it a heading inside an open `details`, one after it, and
# one after a closed `details`.
doc="$work/details.md"
python3 - "$doc" <<'PY'
import sys
out = ["# Top heading\n\n"]
out += [f"Paragraph {n} of the long part before the blocks.\n\n" for n in range(12000)]
out.append("<details open>\n<summary>Open summary</summary>\n\nOpen body.\n\n## Inside heading\n\nInside text.\n\n</details>\n\n")
out.append("## After open\n\nAfter open text.\n\n")
out.append("<details>\n<summary>Closed summary</summary>\n\nClosed body.\n\n</details>\n\n")
out.append("## After closed\n\nAfter closed text.\n\n")
out += [f"Tail {n}.\n\n" for n in range(50)]
open(sys.argv[1], "w").write("".join(out))
PY
cp "$doc" "$work/original.md"

bench_display wm
kova_config=$(settings_config interfaceLanguage '"en-US"')
kova_start "$doc"
eval "$(xdotool getwindowgeometry --shell "$win")"
# The outline card's rows, as outline_walk.sh places them.
card_left=$((X + WIDTH - 16 - 220))
card_top=$((Y + 168))
row_x=$((card_left + 110))
row_y() { echo $((card_top + 54 + $1 * 32 + 12)); }
for _ in $(seq 60); do
  shot "$work/ocr.png"
  tesseract "$work/ocr.png" - 2>/dev/null | grep -q "After closed" && break
  sleep 1
done
xdotool mousemove "$text_x" "$text_y" click 1
sleep 0.5

# Row, the two keys, the text the saved heading line must then read.
steps=("1 q 1 ## q1Inside heading" "2 z 2 ## z2After open" "3 x 3 ## x3After closed")
n=0
for step in "${steps[@]}"; do
  read -r row k1 k2 want <<<"$step"
  n=$((n + 1))
  xdotool mousemove "$row_x" "$(row_y "$row")" click 1
  sleep 2.5
  shot "$work/jump-$n.png"
  xdotool key "$k1"
  sleep 0.3
  xdotool key "$k2"
  sleep 0.5
  xdotool key ctrl+s
  sleep 2
  shot "$work/typed-$n.png"
  python3 - "$doc" "$want" "$k1$k2" <<'PY' && check "row $row: keys at the heading text" yes || check "row $row: keys at the heading text" no
import sys
text = open(sys.argv[1]).read()
want, keys = sys.argv[2], sys.argv[3]
ok = ("\n" + want + "\n") in text and text.count(keys) == 1
if not ok:
    at = text.find(keys)
    print("  typed at", at, repr(text[max(0, at - 60):at + 40]))
sys.exit(0 if ok else 1)
PY
done
kova_stop
exit "$failed"
