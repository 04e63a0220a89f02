#!/usr/bin/env bash
# The table controls' overlays in the real `kova` window under Xvfb with openbox, keys and the
# pointer through XTEST, looped: in a two-column table the caret goes into a body cell and "Q" is
# typed, then one overlay opens:
#   tip          the pointer rests on "Insert column after last column" until its tooltip shows;
#   picker       the size picker opens and the pointer rests on its 4 x 3 cell (its tooltip shows);
#   picker-cell  the same, and a click on that cell;
#   menu         the cell's context menu opens and the pointer rests on "Insert row below";
# and with it open one ending:
#   save         Ctrl+S;
#   quit         Ctrl+Q;
#   close        Ctrl+W (the tab closes or asks about the unsaved text);
#   switch       Ctrl+Tab to a second tab opened before, and a click on that tab when the key went
#                to the overlay (a context menu takes it) and the first tab still shows.
# Each run checks that kova is still running (or ended by the quit without a crash report) and,
# after a save, that the file holds the typed text (and the picker's 4 rows and 3 columns). A
# save with the context menu open is the menu's key, not the window's: it only has to leave the
# document as it was or save it. Prints one line per case with its runs and failures;
# screenshots of failed runs stay in WORK_DIR. Not part of CI; the positions fit the default
# 1400 x 1000 screen. OVERLAYS and ENDINGS (space-separated) pick cases.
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
printf '# Other\n\nA second tab.\n' >"$work/other.md"
cell_x=534 cell_y=383             # the body cell "c"
tip_x=642 tip_y=302               # "Insert column after last column" on the table's toolbar
picker_x=840 picker_y=302         # "Set row/column counts"
size_x=599 size_y=546             # the picker's cell of 4 rows and 3 columns, below the table
menu_x=622 menu_y=435             # "Insert row below" in the cell's context menu
tab_x=375 tab_y=145               # the first tab, t.md
other_x=496 other_y=145           # the second, o.md

crashed() { ! kill -0 "$pid" 2>/dev/null || grep -qE "AddressSanitizer|SEGV|Segmentation" "$work/kova.log"; }

one_run() {
  local overlay=$1 ending=$2
  cp "$work/original.md" "$work/t.md"
  cp "$work/other.md" "$work/o.md"
  kova_start "$work/t.md"
  if [ "$ending" = switch ]; then
    # The second document opens as a tab of this window; back to the first.
    XDG_RUNTIME_DIR=$kova_runtime KOVA_DATA_DIR="$work/data" "$kova" "$work/o.md" >>"$work/second.log" 2>&1 || true
    sleep 1.5
    xdotool mousemove "$tab_x" "$tab_y" click 1
    sleep 1
  fi
  xdotool mousemove "$cell_x" "$cell_y" click 1
  sleep 0.5
  xdotool type Q
  sleep 0.5
  case $overlay in
    tip)
      xdotool mousemove "$tip_x" "$tip_y"
      sleep 1.5
      ;;
    picker | picker-cell)
      xdotool mousemove "$picker_x" "$picker_y" click 1
      sleep 0.8
      xdotool mousemove "$size_x" "$size_y"
      sleep 1.5
      if [ "$overlay" = picker-cell ]; then
        xdotool click 1
        sleep 0.5
      fi
      ;;
    menu)
      xdotool mousemove "$cell_x" "$cell_y" click 3
      sleep 0.8
      xdotool mousemove "$menu_x" "$menu_y"
      sleep 1
      ;;
  esac
  case $ending in
    save) xdotool key ctrl+s ;;
    close) xdotool key ctrl+w ;;
    quit) xdotool key ctrl+q ;;
    switch)
      xdotool key ctrl+Tab
      sleep 0.8
      case $(xdotool getwindowname "$win" 2>/dev/null) in
        o.md*) ;;
        *) xdotool mousemove "$other_x" "$other_y" click 1 ;;
      esac
      ;;
  esac
  sleep 1.5
  local bad=
  if [ "$ending" = quit ]; then
    grep -qE "AddressSanitizer|SEGV|Segmentation" "$work/kova.log" && bad=crash
  elif crashed; then
    bad=crash
  fi
  if [ -z "$bad" ] && [ "$ending" = switch ]; then
    case $(xdotool getwindowname "$win" 2>/dev/null) in
      o.md*) ;;
      *) bad="not switched" ;;
    esac
  fi
  if [ -z "$bad" ] && [ "$ending" = save ]; then
    if ! grep -q "cQ" "$work/t.md"; then
      [ "$overlay" = menu ] && cmp -s "$work/t.md" "$work/original.md" || bad="not saved"
    elif [ "$overlay" = picker-cell ]; then
      [ "$(grep -c '^|' "$work/t.md")" = 5 ] && grep -q '| cQ | d |  |' "$work/t.md" || bad="not resized"
    fi
  fi
  [ -n "$bad" ] && shot "$work/$overlay-$ending-failed-$(date +%s%N).png"
  kova_stop
  echo "$bad"
}

for overlay in ${OVERLAYS:-tip picker picker-cell menu}; do
  for ending in ${ENDINGS:-save quit close switch}; do
    failures=0 notes=
    for _ in $(seq "$runs"); do
      bad=$(one_run "$overlay" "$ending")
      if [ -n "$bad" ]; then
        failures=$((failures + 1))
        notes="$notes $bad;"
      fi
    done
    echo "$overlay-$ending: $runs runs, $failures failed${notes:+ ($notes)}"
    [ "$failures" = 0 ] || failed=1
  done
done
exit "$failed"
