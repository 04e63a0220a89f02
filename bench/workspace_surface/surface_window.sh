#!/usr/bin/env bash
# The workspace surface in the real window under Xvfb with openbox, keys through XTEST:
# three tabs in the light and the dark theme, Ctrl+Tab caught mid-slide, the rounded corner over
# a scrolled document; then under xcompmgr the outer shadow in the margin and a resize started
# there; under plain Xvfb only the 1 px edge. Screenshots go to OUT (default /tmp/surface-walk).
#
#   bench/workspace_surface/surface_window.sh build/test/src/kova [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kova=$(realpath "${1:?usage: surface_window.sh KOVA [OUT]}")
out=${2:-/tmp/surface-walk}
work=$(mktemp -d)
mkdir -p "$out"
# shellcheck source=../workspace/kova_window.sh
source "$here/../workspace/kova_window.sh"
export BENCH_DISPLAY=${BENCH_DISPLAY:-:103}
bench_display wm

for n in alpha beta gamma; do
  { echo "# $n"; for i in $(seq 120); do echo; echo "Line $i of $n, long enough to fill the column with text."; done; } >"$work/$n.md"
done

start() {  # start THEME: kova on the three files with that theme mode
  rm -rf "$work/data"
  mkdir -p "$work/data"
  settings_config themeMode "\"$1\"" >"$work/data/config.json"
  local runtime
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$work/alpha.md" "$work/beta.md" "$work/gamma.md" \
    >"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 300); do
    win=$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window" >&2; exit 1; }
  sleep 4
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  sleep 0.5
}

for theme in light dark; do
  start "$theme"
  shot "$out/tabs-$theme.png"
  if [ "$theme" = light ]; then
    # Mid-slide: the shot follows the key at once; the slide takes 180 ms.
    xdotool key ctrl+Tab
    sleep 0.06
    shot "$out/ctrl-tab-mid.png"
    sleep 0.5
    shot "$out/ctrl-tab-end.png"
    # The rounded corner stays over a scrolled document.
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    for _ in $(seq 8); do xdotool click 5; done
    sleep 0.6
    shot "$out/scrolled-corner.png"
  fi
  kova_stop
done

# Plain Xvfb: no compositor, the 1 px edge only.
start light
echo "plain: window ${WIDTH}x${HEIGHT} at ${X},${Y}"
xprop -id "$win" _GTK_FRAME_EXTENTS || true
shot "$out/plain-edge.png"
kova_stop

# With a compositor: the margin holds the outer shadow, and a press there resizes.
xcompmgr >/dev/null 2>&1 &
cm=$!
trap 'kill ${pid:-} $cm $bench_wm $bench_xvfb 2>/dev/null || true' EXIT
sleep 1
start light
echo "composited: window ${WIDTH}x${HEIGHT} at ${X},${Y}"
shot "$out/composited.png"
# A screenshot of the root cannot show how a 32-bit window blends; the window's own pixels and
# the extents it announces can.
xprop -id "$win" _GTK_FRAME_EXTENTS
xwd -id "$win" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/composited-window.png"
echo "margin at mid-height, outside in (premultiplied): $(convert "$out/composited-window.png" -crop 14x1+0+$((HEIGHT / 2)) txt:- | awk 'NR>1 {printf "%s ", $3}')"
before=$WIDTH
# 5 px outside the visible right edge, inside the 12 px margin.
xdotool mousemove $((X + WIDTH - 5)) $((Y + HEIGHT / 2))
sleep 0.3
xdotool mousedown 1
sleep 0.2
for step in 1 2 3 4 5 6; do xdotool mousemove $((X + WIDTH - 5 - step * 20)) $((Y + HEIGHT / 2)); sleep 0.1; done
xdotool mouseup 1
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "resize from the margin: width $before -> $WIDTH"
shot "$out/composited-resized.png"
kova_stop
rm -rf "$work"
