#!/usr/bin/env bash
# Deleting a folder that holds a changed open document, in the real window (Xvfb + openbox,
# xdotool through XTEST): the tree's Delete asks first and nothing is removed on Cancel; "Save As
# and Delete…" asks for the copy's path in the system's save dialog, writes the unsaved text
# there, removes the folder and closes its tab; the sibling notes2/ stays. Usage:
# tree_delete_walk.sh [KOVA]; screenshots land in $OUT (default /tmp/tree-delete-walk). The
# points are those of the 1280 x 820 window centred on the 1400 x 1000 screen.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
work=${OUT:-/tmp/tree-delete-walk}
rm -rf "$work/docs"
mkdir -p "$work/docs/notes" "$work/docs/notes2"
printf '# Readme\n\nstart\n' >"$work/docs/README.md"
printf '# Alpha\n\nalpha text\n' >"$work/docs/notes/a.md"
printf '# Beta\n' >"$work/docs/notes2/b.md"
source "$here/kova_window.sh"
bench_display wm
kova_start "$work/docs/README.md"
failures=0
# The tree's rows, from the window's top left corner.
notes_x=$((X + 120)) notes_y=$((Y + 120))
# notes/ opens, then a.md in a tab of its own; a change stays unsaved.
xdotool mousemove "$notes_x" "$notes_y" click 1; sleep 1
xdotool mousemove "$((notes_x + 30))" "$((notes_y + 30))" click --repeat 2 --delay 80 1; sleep 2
xdotool mousemove "$text_x" "$((Y + 230))" click 1; sleep 0.5
xdotool key End; xdotool type --delay 60 " UNSAVED"; sleep 1
open_delete() {
  xdotool mousemove "$notes_x" "$notes_y" click 3; sleep 1
  xdotool mousemove "$((notes_x + 35))" "$((notes_y + 230))" click 1; sleep 1.5
}
open_delete
ocr_step dialog "deletion" "unsaved" "a.md"
xdotool key Escape; sleep 1
[ -f "$work/docs/notes/a.md" ] && echo "cancel: notes/ stays" || { echo "cancel: notes/ GONE"; failures=$((failures + 1)); }
open_delete
# "Save As and Delete…".
xdotool mousemove "$((X + 720))" "$((Y + 507))" click 1; sleep 2
ocr_step save-dialog "Save"
xdotool key ctrl+a; xdotool type --delay 50 "a-copy.md"; xdotool key Return; sleep 3
ocr_step after "a-copy.md" "notes2" "!UNSAVED"
grep -q "alpha text UNSAVED" "$work/docs/a-copy.md" && echo "copy: holds the unsaved text" ||
  { echo "copy: MISSING"; failures=$((failures + 1)); }
[ ! -e "$work/docs/notes" ] && [ -f "$work/docs/notes2/b.md" ] && echo "delete: notes/ gone, notes2/ kept" ||
  { echo "delete: WRONG"; failures=$((failures + 1)); }
kova_stop
echo "screenshots in $work; $failures failures"
