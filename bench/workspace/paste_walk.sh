#!/usr/bin/env bash
# The editor's paste in the real window: browser-style HTML from the clipboard pasted with Ctrl+V
# comes back as Markdown, and plain text pasted with Ctrl+Shift+V stays literal. Saves with
# Ctrl+S and checks the file; screenshots go to the work folder.
#   bench/workspace/paste_walk.sh [KOVA_BINARY] [WORK_DIR]     (BENCH_DISPLAY, default :93)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
work=${2:-$(mktemp -d)}
mkdir -p "$work"
# shellcheck source=kova_window.sh
. "$here/kova_window.sh"
bench_display wm
doc="$work/paste.md"
printf 'start\n' >"$doc"
kova_start "$doc"
xdotool mousemove "$text_x" "$((Y + 120))" click 1
sleep 0.5
xdotool key ctrl+End
xdotool key Return Return

html='<meta charset="utf-8"><b style="font-weight:normal;">bold text</b> and <a href="https://example.org/a_(b)">a link</a>'
printf '%s' "$html" | xclip -selection clipboard -t text/html -i
sleep 0.5
xdotool key ctrl+v
sleep 1
shot "$work/paste-html.png"
xdotool key ctrl+s
sleep 1.5
grep -q '\*\*bold text\*\*' "$doc" || { echo "no bold in the saved file:"; cat "$doc"; exit 1; }
grep -qF '[a link](https://example.org/a_%28b%29)' "$doc" || { echo "no link in the saved file:"; cat "$doc"; exit 1; }

xdotool key ctrl+End Return Return
printf '1. a' | xclip -selection clipboard -i
sleep 0.5
xdotool key ctrl+shift+v
sleep 1
shot "$work/paste-plain.png"
xdotool key ctrl+s
sleep 1.5
grep -qxF '1\. a' "$doc" || { echo "no escaped item in the saved file:"; cat "$doc"; exit 1; }
echo "saved file:"
cat "$doc"
echo "screenshots: $work/paste-html.png $work/paste-plain.png"
kova_stop
