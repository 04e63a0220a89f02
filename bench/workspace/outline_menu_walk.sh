#!/usr/bin/env bash
# The outline's context menu in the real window (Xvfb + openbox, xdotool through XTEST):
# a right press on a heading of the card opens the menu at the pointer, Escape closes it, and
# the editor's own context menu opened beside the card paints above it.
# Usage: outline_menu_walk.sh [KOVA] — screenshots land in $OUT (default /tmp/outline-menu).
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
work=${OUT:-/tmp/outline-menu}
mkdir -p "$work"
source "$here/kova_window.sh"
bench_display wm
printf '# One\n\ntext one\n\n## One A\n\ntext\n\n### One A i\n\ndeep\n\n# Two\n\ntext two\n\n## Two A\n\ntext\n\n# Three\n\nend\n' >"$work/o.md"
kova_config=$(settings_config interfaceLanguage '"en-US"')
kova_start "$work/o.md"
sleep 4
shot "$work/card.png"
# The card's third row ("Two") at the default 1400x1000 screen and window place.
xdotool mousemove 1153 386; sleep 0.3; xdotool click 3; sleep 0.8
shot "$work/menu.png"
xdotool key Escape; sleep 0.5
shot "$work/closed.png"
xdotool mousemove 1190 497; sleep 0.2; xdotool click 3; sleep 0.8
shot "$work/editor-menu.png"
kova_stop
command -v tesseract >/dev/null && tesseract "$work/menu.png" - 2>/dev/null | grep -E "Go to heading|Hide outline"
echo "screenshots in $work"
