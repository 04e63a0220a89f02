#!/usr/bin/env bash
# Compares the screenshots of two frame_shots.sh runs pixel by pixel: for each PNG in DIR_A, the
# count of differing pixels (compare -metric AE, no fuzz) and, when some differ, the rectangle
# holding them all, so a caret caught in another phase of its blink (a rectangle 1-2 px wide and
# one line high) tells itself apart from a real change.
#
#   bench/workspace/compare_shots.sh DIR_A DIR_B
set -euo pipefail
a=${1:?usage: compare_shots.sh DIR_A DIR_B}
b=${2:?usage: compare_shots.sh DIR_A DIR_B}
for left in "$a"/*.png; do
  name=$(basename "$left")
  right="$b/$name"
  [ -f "$right" ] || { echo "$name: missing in $b"; continue; }
  ae=$(compare -metric AE "$left" "$right" null: 2>&1 || true)
  if [ "${ae%% *}" = 0 ]; then
    echo "$name: identical"
  else
    box=$(convert "$left" "$right" -compose difference -composite -threshold 0 -trim -format '%wx%h+%X+%Y' info: 2>/dev/null)
    echo "$name: $ae pixels differ, within $box"
  fi
done
