#!/usr/bin/env bash
# Five Ctrl+wheel notches in the real window (Xvfb + openbox, xdotool through XTEST): while the
# zoom settles the text keeps its 100 % size (no layout per notch), and once it settles the text
# is laid out at 125 %. The text's size is read from tesseract's word boxes (the median word
# height of each screenshot). Not part of CI.
#   BENCH_DISPLAY=:36 bench/workspace/zoom_settle_walk.sh [KOVA] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kova=$(realpath "${1:-$here/../../build/test/src/kova}")
work=$(realpath -m "${2:-/tmp/zoom-settle-walk}")
rm -rf "$work/docs"
mkdir -p "$work/docs"
doc="$work/docs/zoom.md"
{ printf '# Zoom\n\n'; for i in $(seq 40); do printf 'Line %d of the document, long enough to wrap once or twice in a narrow window.\n\n' "$i"; done; } >"$doc"
source "$here/kova_window.sh"
bench_display wm
kova_config=$(settings_config interfaceLanguage '"en-US"' themeMode '"light"' zoomPercent 100 ctrlWheelZoomEnabled true)
kova_start "$doc"
sleep 1

# The median height of the words tesseract finds in the window.
word_height() {
  convert "$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$work/crop.png"
  tesseract "$work/crop.png" - --psm 11 tsv 2>/dev/null | python3 -c '
import statistics, sys
rows = [l.split("\t") for l in sys.stdin.read().splitlines()[1:]]
h = [int(r[9]) for r in rows if len(r) > 11 and r[11].strip().isalpha() and len(r[11].strip()) > 2 and float(r[10]) > 60]
print(statistics.median(h) if h else 0)'
}

xdotool mousemove "$text_x" "$text_y"
sleep 0.3
shot "$work/before.png"
xdotool keydown ctrl
for _ in 1 2 3 4 5; do xdotool click 4; sleep 0.12; done
xdotool keyup ctrl
sleep 0.2
shot "$work/settling.png"
sleep 1.5
shot "$work/settled.png"
b=$(word_height "$work/before.png") s=$(word_height "$work/settling.png") a=$(word_height "$work/settled.png")
echo "median word height: before $b, settling $s, settled $a"
check "the text keeps its size while the zoom settles" \
  "$(python3 -c "print('yes' if abs($s / $b - 1) < 0.08 else $s / $b)")"
check "the settled text is laid out at 125 %" \
  "$(python3 -c "print('yes' if abs($a / $b - 1.25) < 0.1 else $a / $b)")"
kova_stop
[ "${failures:-0}" -eq 0 ] || failed=1
exit "${failed:-0}"
