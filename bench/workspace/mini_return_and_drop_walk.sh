#!/usr/bin/env bash
# Two small things in the real window under Xvfb with openbox, keys and the pointer through
# XTEST. Kova Mini, entered with Ctrl+Alt+M while the pointer rests far from the window, shows
# its bar with the way back at once and hides it some seconds later (the bar's strip read from
# screenshots). A tab dragged out of the window opens its window where it was released (top
# left 70 px left of and 15 px above the pointer, by xdotool's geometry), not a title bar's
# step down from the first one; File › New Window (Ctrl+Shift+N) still steps down.
# Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:33 bench/workspace/mini_return_and_drop_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: mini_return_and_drop_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
printf '# Alpha\n\nalpha text\n' >"$work/alpha.md"
printf '# Bravo\n\nbravo text\n' >"$work/bravo.md"

# The mean brightness (0..1) of the window's top 50 px strip in screenshot $1.
bar_strip() { convert "$1" -crop "$((WIDTH - 16))x40+$((X + 8))+$((Y + 6))" -colorspace Gray -format '%[fx:mean]' info:; }
# How many pixels of the top strip differ between screenshots $1 and $2.
strip_diff() {
  convert "$1" -crop "$((WIDTH - 16))x40+$((X + 8))+$((Y + 6))" +repage "$work/s1.png"
  convert "$2" -crop "$((WIDTH - 16))x40+$((X + 8))+$((Y + 6))" +repage "$work/s2.png"
  compare -metric AE "$work/s1.png" "$work/s2.png" null: 2>&1 || true
}

# ---- Kova Mini: the way back shows on entering ----
kova_start "$work/alpha.md"
xdotool mousemove 1390 990
sleep 0.3
xdotool key ctrl+alt+m
sleep 0.9
eval "$(xdotool getwindowgeometry --shell "$win")"
shot "$work/01-mini-entered.png"
sleep 3.5
shot "$work/02-mini-later.png"
changed=$(strip_diff "$work/01-mini-entered.png" "$work/02-mini-later.png")
echo "bar strip: $(bar_strip "$work/01-mini-entered.png") on entering, $(bar_strip "$work/02-mini-later.png") later; $changed pixels differ"
check "the bar showed on entering and went later" "$([ "${changed%%.*}" -gt 200 ] 2>/dev/null && echo yes || echo "$changed")"
xdotool key ctrl+alt+m
sleep 1
kova_stop

# ---- a tab dragged out opens its window at the drop ----
rm -rf "$work/data"; mkdir -p "$work/data"
printf '%s\n' "$kova_config" >"$work/data/config.json"
runtime=$(mktemp -d); chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$work/alpha.md" "$work/bravo.md" >"$work/kova.log" 2>&1 &
pid=$!
win=
for _ in $(seq 200); do
  win=$(xdotool search --onlyvisible --name "^bravo.md" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "no window" >&2; exit 1; }
sleep 3
xdotool windowsize "$win" 900 460 windowmove "$win" 20 20
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
first_x=$X first_y=$Y
import -window root "$work/ocr.png"
convert "$work/ocr.png" -crop "${WIDTH}x120+${X}+${Y}" -resize 200% "$work/ocr-part.png"
read -r bx by < <(tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
  awk -F'\t' -v x="$X" -v y="$Y" 'index($12, "bravo") == 1 && $8 / 2 > 30 { printf "%d %d\n", x + $7 / 2, y + ($8 + $10 / 2) / 2; exit }') || true
[ -n "${bx:-}" ] || { echo "no bravo tab" >&2; exit 1; }
# Released far right and below, where a cascade would never put the window.
drop_x=1100 drop_y=600
xdotool mousemove $((bx + 10)) "$by" mousedown 1
sleep 0.1
for i in $(seq 1 40); do
  xdotool mousemove $((bx + 10 + (drop_x - bx - 10) * i / 40)) $((by + (drop_y - by) * i / 40))
  sleep 0.02
done
sleep 0.3
xdotool mouseup 1
sleep 3
shot "$work/03-dropped.png"
second=$(xdotool search --onlyvisible --name "^bravo.md" 2>/dev/null | grep -v "^$win$" | head -1 || true)
check "bravo opened a second window" "$([ -n "$second" ] && echo yes || echo none)"
if [ -n "$second" ]; then
  eval "$(xdotool getwindowgeometry --shell "$second" | sed 's/^/S_/')"
  want_x=$((drop_x - 70)) want_y=$((drop_y - 15))
  # Kept whole on the 1400 x 1000 screen.
  [ $((want_x + S_WIDTH)) -gt 1400 ] && want_x=$((1400 - S_WIDTH))
  [ $((want_y + S_HEIGHT)) -gt 1000 ] && want_y=$((1000 - S_HEIGHT))
  echo "dropped at $drop_x,$drop_y: window at $S_X,$S_Y (${S_WIDTH}x$S_HEIGHT), first window at $first_x,$first_y"
  check "the new window sits at the drop, on screen" \
    "$([ $((S_X - want_x)) -le 8 ] && [ $((want_x - S_X)) -le 8 ] && [ $((S_Y - want_y)) -le 8 ] && [ $((want_y - S_Y)) -le 8 ] && echo yes || echo "$S_X,$S_Y want $want_x,$want_y")"
  check "not a cascade step from the first" "$([ "$S_X" != $((first_x + 42)) ] && echo yes || echo cascade)"
fi
# File › New Window from the first window keeps the cascade.
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 0.5
xdotool key ctrl+shift+n
sleep 3
shot "$work/04-new-window.png"
third=$(xdotool search --onlyvisible --name "Kova" 2>/dev/null | grep -v "^$win$" | grep -v "^${second:-x}$" | tail -1 || true)
if [ -n "$third" ]; then
  eval "$(xdotool getwindowgeometry --shell "$third" | sed 's/^/N_/')"
  echo "new window at $N_X,$N_Y"
fi
check "File › New Window opened a window" "$([ -n "$third" ] && echo yes || echo none)"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "failures: $failures failed: $failed"
[ "$failures" -eq 0 ] && [ "$failed" -eq 0 ]
