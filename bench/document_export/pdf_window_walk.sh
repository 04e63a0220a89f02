#!/usr/bin/env bash
# The PDF export from the real `kova` window under Xvfb with openbox and xdotool: Ctrl+Shift+P on
# an open document shows the save dialog in the document's folder; a new name and Return write
# the PDF, whose text Poppler's pdftotext reads back, with its picture (pdfimages) and its
# table's cells in row order. Not part of CI.
#
#   bench/document_export/pdf_window_walk.sh KOVA [WORK_DIR]
#
# Prints one line per check; leaves the step screenshots in WORK_DIR. Exits 1 when a check fails.
set -uo pipefail
kova=$(realpath "${1:?usage: pdf_window_walk.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")/../workspace" && pwd)
. "$here/kova_window.sh"
bench_display wm

rm -f "$work"/walked.pdf "$work"/notes.pdf
cp "$(dirname "$0")/../../tests/document_export/fixtures/media/photo.png" "$work/photo.png"
printf '# Walk heading\n\nA paragraph the window exports, with 中文 and a [link](https://example.com).\n\n![photo](photo.png)\n\n| Key | Value |\n|---|---|\n| first | one |\n| second | two |\n' >"$work/notes.md"
kova_config=$(settings_config interfaceLanguage '"en-US"')
kova_start "$work/notes.md"
shot "$work/1-open.png"
xdotool mousemove "$text_x" "$text_y" click 1; sleep 1
xdotool key ctrl+shift+p; sleep 3
shot "$work/2-dialog.png"
dialogs=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
check "a save dialog opens" "$([ "$dialogs" -ge 2 ] && echo yes || echo "$dialogs windows")"
# The name field holds the suggested name, selected: typing replaces it.
xdotool key ctrl+a; sleep 0.5
xdotool type --delay 50 "walked.pdf"; sleep 1
shot "$work/3-named.png"
xdotool key Return; sleep 6
shot "$work/4-written.png"
check "the PDF is written beside the document" "$([ -s "$work/walked.pdf" ] && echo yes || echo "$(ls "$work")")"
text=$(pdftotext "$work/walked.pdf" - 2>/dev/null)
check "its text reads back" "$(grep -q 'Walk heading' <<<"$text" && grep -q 'A paragraph the window exports, with 中文' <<<"$text" && echo yes || echo "$text")"
check "its picture is one image" "$(pdfimages -list "$work/walked.pdf" 2>/dev/null | awk 'NR > 2 && $3 == "image"' | wc -l | grep -qx 1 && echo yes || echo "$(pdfimages -list "$work/walked.pdf" 2>&1)")"
check "its table reads in row order" "$(tr -s ' \n' ' ' <<<"$text" | grep -q 'Key Value first one second two' && echo yes || echo "$text")"
check "its title is the document name" "$(pdfinfo "$work/walked.pdf" 2>/dev/null | grep -q '^Title: *notes.md$' && echo yes || echo missing)"
kova_stop
exit $failed
