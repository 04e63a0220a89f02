#!/usr/bin/env bash
# Screenshots of the big-document bench's three places (top, middle, end) with the sidebar, the
# outline card and the status cluster shown, in each theme, for comparing two builds pixel by
# pixel (bench/workspace/compare_shots.sh). The window is set up as big_document.sh sets it up;
# nothing is typed, so two builds show the same text. Each shot waits until the window has
# stopped changing (settled_shot); at 100 MB the middle and the end may still land a few
# pixels apart between runs (see big_document_window.sh).
#
#   bench/workspace/frame_shots.sh KOVA WORK_DIR OUT_DIR [MB] [THEMES]
#
# WORK_DIR holds (or gets) big.md of MB megabytes (default 1); the window shows its folder
# "doc", which holds the copy opened and nothing else (the profiles the window writes stay
# outside, so the folder tree does not change under the shots): give both builds the same
# WORK_DIR, one after the other. OUT_DIR gets THEME-PLACE.png for each theme of THEMES
# (default "light dark").
set -euo pipefail
kova=$(realpath "${1:?usage: frame_shots.sh KOVA WORK_DIR OUT_DIR [MB] [THEMES]}")
work=$(realpath "${2:?usage: frame_shots.sh KOVA WORK_DIR OUT_DIR [MB] [THEMES]}")
out=${3:?usage: frame_shots.sh KOVA WORK_DIR OUT_DIR [MB] [THEMES]}
mb=${4:-1}
themes=${5:-light dark}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
original="$work/big.md"
[ -f "$original" ] && [ "$(stat -Lc %s "$original")" -eq $((mb * 1000000)) ] ||
  "$here/../viewport/make_corpus.sh" "$original" "$mb"

. "$here/kova_window.sh"
. "$here/big_document_window.sh"
bench_display

# The end waits longer on a large document: its last stretch is read and laid out first
# ($END_WAIT seconds when set).
end_wait=${END_WAIT:-$((mb >= 10 ? 8 : 3))}
for theme in $themes; do
  kova_config=$(outline_config themeMode "\"$theme\"")
  rm -rf "$work/doc"
  mkdir -p "$work/doc"
  cp "$original" "$work/doc/work.md"
  kova_start "$work/doc/work.md"
  wait_indexed
  pointer_away
  sleep 1
  settled_shot "$out/$theme-top.png"
  go_middle "$original"
  sleep 2
  settled_shot "$out/$theme-middle.png"
  xdotool key ctrl+End
  sleep "$end_wait"
  # Once the last stretch is laid out, the end again: its height may have changed meanwhile.
  xdotool key ctrl+End
  sleep 1
  settled_shot "$out/$theme-end.png"
  kova_stop
done
echo "screenshots: $out"
