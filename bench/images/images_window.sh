#!/usr/bin/env bash
# Drives the real kova under Xvfb (openbox inside) on documents of pictures and takes the
# screenshots a person checks: a PNG, an SVG, a JPEG and an animated GIF shown in place of
# their text at their own aspect ratios, the GIF's frames (0.3 s each) changing over four raw
# shots taken 0.1 s apart and converted afterwards, a 1000 x 1000 GIF shown still with the
# budget badge and a missing file with its error. Then a document of 60 animated 800 x 800 GIFs, scrolled
# through: kova's resident memory is printed beside the image budget.
# Usage: bench/images/images_window.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/test}
work=${2:-$(mktemp -d)}
kova=$build/src/kova
mkdir -p "$work/pics"
source "$here/../workspace/kova_window.sh"

pics=$work/pics
convert -size 320x200 gradient:'#1e88e5-#fdd835' "$pics/wide.png"
convert -size 200x300 plasma:fractal -seed 7 "$pics/tall.jpg"
cat >"$pics/shape.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="240" height="120" viewBox="0 0 240 120">
  <rect x="4" y="4" width="232" height="112" rx="16" fill="#43a047"/>
  <circle cx="60" cy="60" r="36" fill="#ffffff"/>
  <text x="110" y="72" font-size="36" fill="#ffffff" font-family="sans-serif">SVG</text>
</svg>
SVG
for n in 1 2 3; do
  colour=$(echo "#e53935 #8e24aa #00897b" | cut -d' ' -f$n)
  convert -size 160x160 "xc:$colour" -fill white -pointsize 96 -gravity center -annotate 0 "$n" "$pics/f$n.png"
done
convert -delay 30 "$pics/f1.png" "$pics/f2.png" "$pics/f3.png" -loop 0 "$pics/anim.gif"
convert -delay 30 -size 1000x1000 xc:'#fb8c00' xc:'#3949ab' -loop 0 "$pics/big.gif"

# Pictures alone in their paragraphs are shown as pictures; the line above each names it.
doc=$work/pictures.md
cat >"$doc" <<'MD'
# Pictures

An animation, 0.3 s a frame:

![anim](pics/anim.gif)

A PNG, 320 x 200:

![wide](pics/wide.png)

A JPEG, 200 x 300, and an SVG, 240 x 120:

![tall](pics/tall.jpg) ![shape](pics/shape.svg)

A missing file:

![gone](pics/missing.png)

A 1000 x 1000 GIF, too costly to animate:

![big](pics/big.gif)
MD

BENCH_DISPLAY=${BENCH_DISPLAY:-:86}
bench_display wm
kova_start "$doc"
sleep 2
# Raw shots first, so that converting one does not space them a whole cycle apart.
for n in 1 2 3 4; do
  xwd -root -silent >"$work/pictures-$n.xwd"
  sleep 0.1
done
for n in 1 2 3 4; do
  xwdtopnm "$work/pictures-$n.xwd" 2>/dev/null | pnmtopng >"$work/pictures-$n.png"
  rm -f "$work/pictures-$n.xwd"
  echo "$work/pictures-$n.png"
done
# Scrolled down: the JPEG, the SVG and the missing file's error.
xdotool mousemove "$text_x" "$text_y"
xdotool click --repeat 34 --delay 60 5
sleep 1.5
shot "$work/pictures-middle.png"
echo "$work/pictures-middle.png"
# The end of the document: the large GIF with its badge.
xdotool click 1
xdotool key ctrl+End
sleep 1.5
shot "$work/pictures-end.png"
echo "$work/pictures-end.png"
kova_stop

# Sixty animations, each 800 x 800 with three frames of 20 ms.
for n in $(seq 60); do
  convert -delay 2 -size 800x800 xc:"rgb($((n * 4)),80,160)" xc:"rgb(80,$((n * 4)),160)" xc:"rgb(160,80,$((n * 4)))" \
    -loop 0 "$pics/a$n.gif"
done
many=$work/many.md
{
  echo "# Sixty animations"
  for n in $(seq 60); do printf '\n![a%d](pics/a%d.gif)\n' "$n" "$n"; done
} >"$many"
kova_start "$many"
sleep 2
rss_start=$(rss_mb "$pid")
xdotool mousemove "$text_x" "$text_y" click 1
for _ in $(seq 40); do
  xdotool key Page_Down
  sleep 0.4
done
shot "$work/many-end.png"
echo "$work/many-end.png"
sleep 2
rss_end=$(rss_mb "$pid")
echo "rss MB: at the top $rss_start, after scrolling through 60 animations $rss_end (image budget 256 MiB; a sanitizer build adds its own)"
kova_stop
