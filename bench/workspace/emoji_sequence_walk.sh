#!/bin/bash
# An emoji sequence joined by U+200D that the colour face draws as two pictures, typed key by
# key (each key its own XTEST event) in rendered and source mode: the pictures take the room
# they take when typed without the joiner, so neither covers the letters beside it; the caret
# steps over the sequence as one character; the file keeps the joiner.
# Screenshots stay in the run folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${KOVA:-$here/../../build/release/src/kova}
work=$(mktemp -d)
BENCH_DISPLAY=${BENCH_DISPLAY:-:93}
source "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
# NAME MODE KEYS...: types "a ", the keys one event each, " b" into an empty file; shoots
# NAME.png, then Left three times and "X", shoots NAME-caret.png and saves.
walk() {
  local name=$1 mode=$2
  shift 2
  kova_config=$(settings_config interfaceLanguage '"en-US"' editorMode "\"$mode\"")
  : >"$work/$name.md"
  kova_start "$work/$name.md"
  xdotool mousemove "$text_x" "$text_y" click 1
  sleep 0.5
  for k in a space "$@" space b; do xdotool key "$k"; sleep 0.15; done
  sleep 1
  shot "$work/$name.png"
  for k in Left Left Left X; do xdotool key "$k"; sleep 0.15; done
  sleep 1
  shot "$work/$name-caret.png"
  xdotool key ctrl+s
  sleep 1
  kova_stop
}
# Column ranges in the window of the coloured pixels (the pictures) and of all ink on their rows.
extents() {
  convert "$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" ppm:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
pos += 1
w, h = int(fields[1]), int(fields[2])
px = lambda x, y: data[pos + 3 * (y * w + x): pos + 3 * (y * w + x) + 3]
colour = [(x, y) for y in range(h) for x in range(w)
          if (lambda r, g, b: max(r, g, b) - min(r, g, b) > 120 and max(r, g, b) > 120)(*px(x, y))]
if not colour: print("none"); sys.exit()
rows = sorted({y for _, y in colour})
xs = [x for x, _ in colour]
ink = [x for y in range(rows[0], rows[-1] + 1) for x in range(w) if sum(px(x, y)) < 300]
print(min(xs), max(xs), min(ink), max(ink))'
}
same_extents() {  # NAME A B: the pictures and the ink of the two shots within 3 px
  check "$1" "$(python3 -c '
import sys
a, b = sys.argv[1].split(), sys.argv[2].split()
print("yes" if len(a) == 4 and len(b) == 4 and all(abs(int(p) - int(q)) <= 3 for p, q in zip(a, b)) else sys.argv[1] + " vs " + sys.argv[2])' "$2" "$3")"
}
for mode in semantic source; do
  walk "joined-$mode" "$mode" U1F468 U200D U1F469
  walk "alone-$mode" "$mode" U1F468 U1F469
  joined=$(extents "$work/joined-$mode.png")
  alone=$(extents "$work/alone-$mode.png")
  echo "$mode: joined $joined, alone $alone (pictures left right, ink left right)"
  same_extents "joined pictures take their own room ($mode)" "$joined" "$alone"
  saved_is "caret steps over the sequence ($mode)" "$work/joined-$mode.md" "'a X\U0001F468\u200d\U0001F469 b\n'"
  saved_is "caret steps over each picture alone ($mode)" "$work/alone-$mode.md" "'a \U0001F468X\U0001F469 b\n'"
done
echo "screenshots in $work"
exit $failed
