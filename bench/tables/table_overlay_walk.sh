#!/usr/bin/env bash
# The table controls' overlays in the real `kova` window under Xvfb with openbox, keys and the
# pointer through XTEST, looped: in a two-column table the caret goes into a body cell and "Q" is
# typed, then
#   tip-save     the pointer rests on "Insert column after last column" until its tooltip shows,
#                Ctrl+S;
#   picker-save  the size picker opens, the pointer rests on its 4 x 3 cell, a click on it, Ctrl+S;
#   tip-close    the tooltip again, Ctrl+W (the tab closes or asks about the unsaved text);
#   tip-quit     the tooltip again, Ctrl+Q.
# Each run checks that kova is still running (or ended by the quit without a crash report) and,
# after a save, that the file holds the typed text (and the picker's 4 rows and 3 columns).
# Prints one line per case with its runs and failures; screenshots of failed runs stay in
# WORK_DIR. Not part of CI; the positions fit the default 1400 x 1000 screen.
#
#   bench/tables/table_overlay_walk.sh KOVA [RUNS] [WORK_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: table_overlay_walk.sh KOVA [RUNS] [WORK_DIR]}")
runs=${2:-20}
work=${3:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../workspace/kova_window.sh"
export HOME="$work/home"
mkdir -p "$HOME"
kova_config=$(settings_config interfaceLanguage '"en-US"')
bench_display wm

printf '# Fruit\n\n| a | b |\n| --- | --- |\n| c | d |\n\ntext\n' >"$work/original.md"
cell_x=534 cell_y=383             # the body cell "c"
tip_x=642 tip_y=302               # "Insert column after last column" on the table's toolbar
picker_x=840 picker_y=302         # "Set row/column counts"
size_x=600 size_y=468             # the picker's cell of 4 rows and 3 columns

crashed() { ! kill -0 "$pid" 2>/dev/null || grep -qE "AddressSanitizer|SEGV|Segmentation" "$work/kova.log"; }

one_run() {
  local case=$1
  cp "$work/original.md" "$work/t.md"
  kova_start "$work/t.md"
  xdotool mousemove "$cell_x" "$cell_y" click 1
  sleep 0.5
  xdotool type Q
  sleep 0.5
  case $case in
    picker-save)
      xdotool mousemove "$picker_x" "$picker_y" click 1
      sleep 0.8
      xdotool mousemove "$size_x" "$size_y"
      sleep 1.5
      xdotool click 1
      sleep 0.5
      ;;
    *)
      xdotool mousemove "$tip_x" "$tip_y"
      sleep 1.5
      ;;
  esac
  case $case in
    *-save) xdotool key ctrl+s ;;
    tip-close) xdotool key ctrl+w ;;
    tip-quit) xdotool key ctrl+q ;;
  esac
  sleep 1.5
  local bad=
  if [ "$case" = tip-quit ]; then
    grep -qE "AddressSanitizer|SEGV|Segmentation" "$work/kova.log" && bad=crash
  elif crashed; then
    bad=crash
  fi
  if [ -z "$bad" ] && [ "${case%-save}" != "$case" ]; then
    grep -q "cQ" "$work/t.md" || bad="not saved"
    if [ "$case" = picker-save ] && [ -z "$bad" ]; then
      [ "$(grep -c '^|' "$work/t.md")" = 5 ] && grep -q '| cQ | d |  |' "$work/t.md" || bad="not resized"
    fi
  fi
  [ -n "$bad" ] && shot "$work/$case-failed-$(date +%s%N).png"
  kova_stop
  echo "$bad"
}

for case in tip-save picker-save tip-close tip-quit; do
  failures=0 notes=
  for _ in $(seq "$runs"); do
    bad=$(one_run "$case")
    if [ -n "$bad" ]; then
      failures=$((failures + 1))
      notes="$notes $bad;"
    fi
  done
  echo "$case: $runs runs, $failures failed${notes:+ ($notes)}"
  [ "$failures" = 0 ] || failed=1
done
exit "$failed"
