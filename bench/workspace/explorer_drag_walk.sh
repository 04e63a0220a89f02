#!/usr/bin/env bash
# Dragging explorer rows in the real window (Xvfb + openbox, xdotool through XTEST): a file row
# held over a folder row (gap, badge, highlight, the row label following the pointer), Escape
# mid-drag, then a drop that moves the file into the folder on disk. Usage:
# explorer_drag_walk.sh [KOVA] with THEME (light|dark), ROW_X, FOLDER_Y, FILE_Y, OTHER_Y (screen
# points of the rows); screenshots land in $OUT (default /tmp/explorer-drag-walk).
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
work=${OUT:-/tmp/explorer-drag-walk}
rm -rf "$work/docs"
mkdir -p "$work/docs/guide" "$work/docs/notes"
printf '# Alpha\n\ntext\n' >"$work/docs/a.md"
printf '# Beta\n' >"$work/docs/b.md"
printf '# Gamma\n' >"$work/docs/c.md"
printf '# Guide\n' >"$work/docs/guide/intro.md"
source "$here/kova_window.sh"
bench_display wm
kova_config=$(settings_config themeMode "\"${THEME:-light}\"")
kova_start "$work/docs/a.md"
sleep 3
shot "$work/start.png"
x=${ROW_X:-158} folder_y=${FOLDER_Y:-209} file_y=${FILE_Y:-299} other_y=${OTHER_Y:-329}
# Holds the row at $1 near its bottom edge and walks it into the top of the folder row's line
# (past its first 22 %, so inside it): the row label then hangs above, clear of the folder's badge.
hold_onto_folder() {
  xdotool mousemove "$x" "$(($1 + 11))"; sleep 0.2
  xdotool mousedown 1; sleep 0.1
  local y
  for y in $(seq "$(($1 + 11))" -10 "$((folder_y - 6))") "$((folder_y - 6))"; do
    xdotool mousemove "$((x + 20))" "$y"; sleep 0.05
  done
  sleep 0.6
}
# Escape mid-drag: nothing moves.
hold_onto_folder "$other_y"
shot "$work/escape-before.png"
xdotool key Escape; sleep 0.3
xdotool mouseup 1; sleep 0.6
shot "$work/escape-after.png"
[ -f "$work/docs/c.md" ] && [ ! -e "$work/docs/guide/c.md" ] && echo "escape: c.md stays" || echo "escape: c.md MOVED"
# The drop: b.md lands in guide/.
hold_onto_folder "$file_y"
shot "$work/over-folder.png"
xdotool mouseup 1; sleep 1
shot "$work/dropped.png"
[ -f "$work/docs/guide/b.md" ] && [ ! -e "$work/docs/b.md" ] && echo "drop: b.md in guide/" || echo "drop: b.md NOT moved"
kova_stop
echo "screenshots in $work"
