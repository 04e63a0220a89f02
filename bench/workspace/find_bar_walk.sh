#!/usr/bin/env bash
# The find bar in the real `kova` window under Xvfb with openbox and XTEST keys, in each editor
# mode (semantic, source, split; semantic again in the dark theme): Ctrl+F and "beta" typed (no
# Enter) highlight every match at once, Enter makes one current, drawn apart; the first heading
# stays readable below the open bar; Escape clears the highlights. Screenshots in OUT_DIR;
# tesseract must read the heading with the bar open, and (light theme) the match colour must be
# on screen after typing and gone after Escape. Not part of CI.
#   BENCH_DISPLAY=:93 bench/workspace/find_bar_walk.sh KOVA [OUT_DIR]
set -uo pipefail
kova=$(realpath "${1:?usage: find_bar_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
ocr_wait=1.0
# Pixels of the light theme's find match colour laid over the page, in the window.
match_pixels() {
  convert "$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
# "#f8e6abcc" over the white page, and the current match's frame "#f59e0b".
match_colour='rgb(249,235,188)'
frame_colour='rgb(245,158,11)'
printf '# First heading\n\nalpha beta gamma beta\n\nA line with beta in it, and another beta.\n\n## Second\n\nbeta once more\n' >"$work/find.md"

for run in semantic source split semantic-dark; do
  mode=${run%-dark} theme=light
  [ "$run" = "$mode" ] || theme=dark
  kova_config=$(settings_config interfaceLanguage '"en-US"' themeMode "\"$theme\"" editorMode "\"$mode\"")
  kova_start "$work/find.md" || { failures=$((failures + 1)); continue; }
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool mousemove "$text_x" "$text_y" click 1
  sleep 0.5
  xdotool key ctrl+f
  sleep 0.5
  xdotool type --delay 150 beta
  ocr_step "$run-1-typed" First heading >/dev/null
  # The dark theme's shots are for a reader to look at.
  if [ "$theme" = dark ]; then
    xdotool key Return; sleep 0.8; shot "$work/$run-2-current.png"; kova_stop; continue
  fi
  n=$(match_pixels "$work/$run-1-typed.png" "$match_colour")
  echo "$mode: $n match pixels after typing"
  [ "$n" -gt 500 ] || { echo "$mode: no match highlighted while typing" >&2; failures=$((failures + 1)); }
  xdotool key Return
  ocr_step "$run-2-current" First heading >/dev/null
  c=$(match_pixels "$work/$run-2-current.png" "$frame_colour")
  echo "$mode: $c current-match frame pixels after Enter"
  [ "$c" -gt 20 ] || { echo "$mode: the current match is not drawn apart" >&2; failures=$((failures + 1)); }
  xdotool key Escape
  sleep 0.8
  shot "$work/$run-3-closed.png"
  n=$(match_pixels "$work/$run-3-closed.png" "$match_colour")
  [ "$n" -lt 50 ] || { echo "$mode: $n match pixels left after Escape" >&2; failures=$((failures + 1)); }
  kova_stop
done

echo "failures: $failures; screenshots in $work"
exit $((failures > 0))
