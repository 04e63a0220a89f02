#!/usr/bin/env bash
# A file manager's drop on an open document: with a.md open, b.md and a PNG dropped on a.md's
# text (bench_drop_source speaks XDND) open b.md in a tab and insert nothing into a.md; a PNG
# alone dropped far below the text is still taken (the view accepts the drag anywhere).
#
# Usage: editor_drop_walk.sh [KOVA] with LANG_UI (en-US), THEME (light), BENCH_DISPLAY; the
# screenshots land in $OUT (default /tmp/editor-drop-walk). Exits 1 when a check failed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
drop_source=${DROP_SOURCE:-$(dirname "$kova")/../bench/workspace/bench_drop_source}
work=${OUT:-/tmp/editor-drop-walk}
failures=0
rm -rf "$work"
mkdir -p "$work/docs" "$work/drop"
printf '# Alpha\n\nalpha text\n' >"$work/docs/a.md"
printf '# Beta\n\nbeta text\n' >"$work/drop/b.md"
convert -size 40x30 xc:red "$work/drop/red.png"
source "$here/kova_window.sh"
bench_display wm
shot() { import -window root "$1"; }
kova_config=$(settings_config interfaceLanguage "\"${LANG_UI:-en-US}\"" themeMode "\"${THEME:-light}\"")

check() {  # STATUS NAME: counts a failure when STATUS is not 0
  if [ "$1" != 0 ]; then
    echo "FAILED: $2" >&2
    failures=$((failures + 1))
  else
    echo "ok: $2"
  fi
}
wait_title() {  # WINDOW TITLE: waits up to 10 s for the window's title
  for _ in $(seq 100); do
    [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

kova_start "$work/docs/a.md"
shot "$work/1-a-open.png"

# 1. b.md (its extension in capitals too) and a PNG on a.md's text.
cp "$work/drop/b.md" "$work/drop/C.MD"
printf 'file://%s\r\nfile://%s\r\n' "$work/drop/red.png" "$work/drop/C.MD" >"$work/uri-list"
# "alpha text": the paragraph's line, left of the column's middle (the window as kova_start sizes it).
on_x=$((X + 500)) on_y=$((Y + 232))
xdotool mousemove "$on_x" "$on_y"
"$drop_source" "$work/uri-list" text/uri-list "$on_x" "$on_y" >"$work/drop.log" 2>&1
check $? "the editor accepted the drop of C.MD and a PNG"
wait_title "$win" "C.MD — Kova"
check $? "C.MD opened in the window (title: $(xdotool getwindowname "$win"))"
ocr_step 2-dropped C.MD Beta

# a.md's tab again: its text is as it was, no image link in it and nothing unsaved.
xdotool key ctrl+shift+Tab
sleep 0.8
wait_title "$win" "a.md — Kova"
check $? "a.md is back and not marked edited"
ocr_step 3-a-unchanged Alpha '!red' '![' 
cmp -s "$work/docs/a.md" <(printf '# Alpha\n\nalpha text\n')
check $? "a.md on disk is unchanged"

# 2. A PNG alone, released far below the text: the drag is taken there as well (the image goes
# to the end of the document, beside the import folder).
printf 'file://%s\r\n' "$work/drop/red.png" >"$work/uri-list-png"
xdotool mousemove "$text_x" "$text_y"
"$drop_source" "$work/uri-list-png" text/uri-list "$text_x" "$text_y" >"$work/drop2.log" 2>&1
check $? "a PNG dropped below the text is accepted"
sleep 1.5
shot "$work/4-png-below.png"

kova_stop
echo "screenshots in $work"
[ "$failures" -eq 0 ]
