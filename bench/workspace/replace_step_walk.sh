#!/usr/bin/env bash
# The replace field's first Ctrl+Enter in the real `kova` window under Xvfb with openbox and
# XTEST keys: it makes the one match current. A match already in view is selected where it
# stands (tesseract reads its word at the same height before and after); one far below is
# brought into view. Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:93 bench/workspace/replace_step_walk.sh KOVA [OUT_DIR]
set -uo pipefail
kova=$(realpath "${1:?usage: replace_step_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
kova_config=$(settings_config interfaceLanguage '"en-US"')

# The screen height of the word read in the window that starts with $1 (empty: not read).
word_y() { word_at "$1" | awk '{print $2}'; }

# NAME WORD MARK TEXT: Ctrl+H, WORD typed, Tab, Ctrl+Enter; prints the height of MARK (a word
# on the match's line that the find field does not hold) before and after.
step_walk() {
  local name=$1 word=$2 mark=$3
  printf '%b' "$4" >"$work/$name.md"
  kova_start "$work/$name.md" || { failures=$((failures + 1)); return 1; }
  xdotool mousemove "$text_x" "$((Y + 120))" click 1
  sleep 0.5
  # $wheel notches down first, the pointer over the text.
  for _ in $(seq "${wheel:-0}"); do xdotool click 5; sleep 0.15; done
  sleep 1
  xdotool key ctrl+h
  sleep 0.6
  keys_of "$word"
  sleep 1.2
  shot "$work/$name-1-typed.png"
  before=$(word_y "$mark")
  xdotool key Tab
  sleep 0.3
  xdotool key ctrl+Return
  sleep 1.5
  shot "$work/$name-2-current.png"
  after=$(word_y "$mark")
  echo "$name: \"$mark\" at y=${before:-none} before, y=${after:-none} after"
  kova_stop
}

filler=
for i in $(seq 0 150); do filler+="Filler paragraph number $i.\n\n"; done

lines=
for i in 0 1 2 3 4 5; do lines+="Line $i of the first part.\n\n"; done
kova_settle=${near_settle:-3} step_walk near Zanzibar Tanganyika "# Notes\n\nOpening paragraph of the notes.\n\n${lines}The Zanzibar line by Tanganyika.\n\n$filler"
check "a match in view is read before the step" "$([ -n "$before" ] && echo yes || echo none)"
check "a match in view stays where it stood" "$([ -n "$before" ] && [ "$before" = "$after" ] && echo yes || echo "$before -> $after")"

middle=
for i in $(seq 0 150); do
  middle+="Filler paragraph number $i.\n\n"
  [ "$i" = 60 ] && middle+="The Zanzibar line by Tanganyika.\n\n"
done
wheel=44 step_walk scrolled Zanzibar Tanganyika "# Notes\n\n$middle"
check "a match scrolled into view is read before the step" "$([ -n "$before" ] && echo yes || echo none)"
check "a match scrolled into view stays where it stood" "$([ -n "$before" ] && [ "$before" = "$after" ] && echo yes || echo "$before -> $after")"

step_walk far Kilimanjaro Serengeti "# Notes\n\nOpening paragraph of the notes.\n\n${filler}The Kilimanjaro line by Serengeti.\n"
check "a match far below is not in view before the step" "$([ -z "$before" ] && echo yes || echo "$before")"
check "a match far below is brought into view" "$([ -n "$after" ] && echo yes || echo none)"

echo "screenshots in $work"
[ "$failures" -eq 0 ] && [ "$failed" -eq 0 ]
