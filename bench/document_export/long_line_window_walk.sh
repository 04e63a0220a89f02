#!/usr/bin/env bash
# PDF and HTML export from the real `kova` window under Xvfb with openbox and xdotool, of a
# document the layout used to refuse or read three ways: a paragraph, a list item and a quote
# line of 600 KiB each on one line, and a script block that never closes. Ctrl+Shift+P writes
# the PDF, Ctrl+Shift+E the page; each is read back (pdftotext, Python's html.parser) for every
# word of the long lines in order and for the unclosed block as the source the editor shows.
# Not part of CI.
#
#   bench/document_export/long_line_window_walk.sh KOVA [WORK_DIR]
#
# Prints one line per check; leaves the step screenshots in WORK_DIR. Exits 1 when a check fails.
set -uo pipefail
kova=$(realpath "${1:?usage: long_line_window_walk.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")/../workspace" && pwd)
. "$here/kova_window.sh"
bench_display wm

rm -f "$work"/walked.pdf "$work"/long.html
python3 - "$work/long.md" <<'PY'
import sys
def line(prefix):
    words, text = 0, ""
    while len(text) < 600 * 1024:
        text += f"{prefix}{words} "
        words += 1
    return text
open(sys.argv[1], "w").write("# Long line\n\nBefore.\n\n" + line("word") + "\n\n- " + line("item") + "\n\n> " +
                             line("quote") + "\n\n<script>\nalert(1)\n\n## Later heading\n\nLater text.\n")
PY
# The numbers after a word's prefix (argument 1), which must run 0, 1, 2, ... to the end.
in_order='import re, sys
numbers = [int(n) for n in re.findall(sys.argv[1] + r"(\d+)", sys.stdin.read())]
print("yes" if numbers and numbers == list(range(len(numbers))) and len(numbers) > 50000 else f"{len(numbers)} words, in order: {numbers == list(range(len(numbers)))}")'
kova_config=$(settings_config interfaceLanguage '"en-US"')
kova_start "$work/long.md"
sleep 3
shot "$work/1-open.png"
xdotool mousemove "$text_x" "$text_y" click 1; sleep 1
xdotool key ctrl+shift+p; sleep 3
shot "$work/2-dialog.png"
xdotool key ctrl+a; sleep 0.5
xdotool type --delay 50 "walked.pdf"; sleep 1
xdotool key Return
for _ in $(seq 1 120); do [ -s "$work/walked.pdf" ] && break; sleep 1; done
sleep 3
shot "$work/3-pdf-written.png"
check "the PDF is written" "$([ -s "$work/walked.pdf" ] && echo yes || echo "$(ls "$work")")"
text=$(pdftotext "$work/walked.pdf" - 2>/dev/null)
check "every word of the long line, in order" "$(python3 -c "$in_order" word <<<"$text")"
check "every word of the long list item, in order" "$(python3 -c "$in_order" item <<<"$text")"
check "every word of the long quote line, in order" "$(python3 -c "$in_order" quote <<<"$text")"
check "the unclosed script as its source" "$(tr -s ' \n\f' ' ' <<<"$text" | grep -q '<script> alert(1) ## Later heading Later text.' && echo yes || echo "${text: -200}")"
check "no outline entry read out of it" "$(qpdf --json --json-key=outlines "$work/walked.pdf" | grep -c '"title"' | grep -qx 1 && echo yes || echo 'outline has more than the first heading')"

xdotool key ctrl+shift+e; sleep 3
shot "$work/4-html-dialog.png"
xdotool key Return
for _ in $(seq 1 60); do [ -s "$work/long.html" ] && break; sleep 1; done
sleep 2
shot "$work/5-html-written.png"
check "the page is written" "$([ -s "$work/long.html" ] && echo yes || echo "$(ls "$work")")"
page_text=$(python3 -c '
import sys
from html.parser import HTMLParser
class R(HTMLParser):
    def __init__(self):
        super().__init__(); self.out = []; self.on = False
    def handle_starttag(self, tag, attrs): self.on = self.on or tag == "main"
    def handle_data(self, data): self.out.append(data) if self.on else None
r = R(); r.feed(open(sys.argv[1], encoding="utf-8").read()); print(" ".join(r.out))' "$work/long.html")
for prefix in word item quote; do
  check "the page holds the same $prefix words" "$(python3 -c "$in_order" "$prefix" <<<"$page_text")"
done
check "the page shows the unclosed script as its source" "$(tr -s ' \n\f' ' ' <<<"$page_text" | grep -q '<script> alert(1) ## Later heading Later text.' && echo yes || echo "${page_text: -200}")"
kova_stop
exit $failed
