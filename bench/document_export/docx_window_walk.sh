#!/usr/bin/env bash
# The Word export from the real `kova` window under Xvfb with openbox and xdotool: File, then
# Export Word on an open document shows the save dialog in the document's folder; a new name and
# Return write the DOCX, which Python's zipfile and python-docx read back. Not part of CI.
#
#   bench/document_export/docx_window_walk.sh KOVA [WORK_DIR]
#
# Menu positions are taken from the top-left of the window: FILE_X/FILE_Y for the File menu,
# EXPORT_Y for its Export row, WORD_X/WORD_Y for the Word row of that submenu (defaults fit the 1400 × 1000 screen). Prints one line per
# check; leaves the step screenshots in WORK_DIR. Exits 1 when a check fails.
set -uo pipefail
kova=$(realpath "${1:?usage: docx_window_walk.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")/../workspace" && pwd)
. "$here/kova_window.sh"
bench_display wm

rm -f "$work"/walked.docx "$work"/notes.docx
printf '# Walk heading\n\nA paragraph the window exports, with 中文 and a [link](https://example.com).\n\n- one\n- two\n' >"$work/notes.md"
kova_config=$(settings_config interfaceLanguage '"en-US"')
kova_start "$work/notes.md"
shot "$work/1-open.png"
xdotool mousemove "$text_x" "$text_y" click 1; sleep 1
xdotool mousemove $((X + ${FILE_X:-110})) $((Y + ${FILE_Y:-20})) click 1; sleep 1.5
shot "$work/2-menu.png"
xdotool mousemove $((X + ${FILE_X:-110} + 30)) $((Y + ${EXPORT_Y:-338})) click 1; sleep 1.5
shot "$work/2-export.png"
xdotool mousemove $((X + ${WORD_X:-520})) $((Y + ${EXPORT_Y:-338})) sleep 0.3 mousemove $((X + ${WORD_X:-520})) $((Y + ${WORD_Y:-401})) click 1; sleep 3
shot "$work/3-dialog.png"
dialogs=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
check "a save dialog opens" "$([ "$dialogs" -ge 2 ] && echo yes || echo "$dialogs windows")"
xdotool key ctrl+a; sleep 0.5
xdotool type --delay 50 "walked.docx"; sleep 1
shot "$work/4-named.png"
xdotool key Return; sleep 6
shot "$work/5-written.png"
check "the DOCX is written beside the document" "$([ -s "$work/walked.docx" ] && echo yes || echo "$(ls "$work")")"
read_back=$(/usr/bin/python3 - "$work/walked.docx" <<'PY' 2>&1
import sys, zipfile, docx
z = zipfile.ZipFile(sys.argv[1])
assert z.namelist()[0] == "word/document.xml", z.namelist()
d = docx.Document(sys.argv[1])
print(d.core_properties.title)
# python-docx 0.8 leaves hyperlink runs out of Paragraph.text: read every w:t.
from docx.oxml.ns import qn
for p in d.paragraphs:
    print(p.style.name, "|", "".join(t.text or "" for t in p._p.iter(qn("w:t"))))
PY
)
check "its text reads back" "$(grep -q 'Heading 1 | Walk heading' <<<"$read_back" && grep -q 'A paragraph the window exports, with 中文 and a link.' <<<"$read_back" && echo yes || echo "$read_back")"
check "its title is the document name" "$(head -1 <<<"$read_back" | grep -q '^notes.md$' && echo yes || echo "$(head -1 <<<"$read_back")")"
kova_stop
exit $failed
