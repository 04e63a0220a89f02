#!/bin/bash
# The real window: a picture's right edge dragged with the mouse (XTEST) sets its width, saved
# as the width bar writes it; a display formula with limits drawn whole. Screenshots in $work.
#   bench/workspace/picture_edge_walk.sh build/test/src/kova /tmp/walk
set -euo pipefail
kova=$(realpath "$1")
work=$2
mkdir -p "$work"
BENCH_DISPLAY=${BENCH_DISPLAY:-:76}
source "$(dirname "$0")/kova_window.sh"
bench_display wm
mkdir -p "$work/pics"
convert -size 400x200 xc:steelblue "$work/pics/wide.png"
doc="$work/picture.md"
printf 'Intro words.\n\n![s](pics/wide.png)\n\n$$\n\\sum_{i=1}^n i^2\n$$\n\nAfter words.\n' > "$doc"
kova_start "$doc"
shot "$work/picture-before.png"
# The picture's top-left corner, found in the screenshot (the first steel-blue pixel).
read -r px py < <(convert "$work/picture-before.png" -fill black +opaque steelblue -fill white -opaque steelblue \
  -trim -format '%X %Y\n' info: | sed 's/+//g')
read -r pw ph < <(convert "$work/picture-before.png" -fill black +opaque steelblue -fill white -opaque steelblue \
  -trim -format '%w %h\n' info:)
echo "picture at $px,$py size ${pw}x${ph}"
edge_x=$((px + pw - 3)) edge_y=$((py + ph - 30))
xdotool mousemove $((px + 40)) $((py + 100)); sleep 0.4
xdotool mousemove "$edge_x" "$edge_y"; sleep 0.4
xdotool mousedown 1; sleep 0.1
for step in 1 2 3 4 5 6; do xdotool mousemove $((edge_x - step * 30)) "$edge_y"; sleep 0.05; done
sleep 0.2
shot "$work/picture-dragging.png"
xdotool mouseup 1; sleep 0.8
shot "$work/picture-after.png"
xdotool key ctrl+s; sleep 1
kova_stop
saved=$(cat "$doc")
echo "$saved"
case "$saved" in *'![s](pics/wide.png){width='*'%}'*) check "the dragged width is saved" yes ;;
  *) check "the dragged width is saved" "no width written" ;; esac
exit $failed
