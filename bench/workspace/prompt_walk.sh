#!/usr/bin/env bash
# The window prompts in the real `kova` window under Xvfb with openbox and xdotool: typing
# makes the document modified; Ctrl+W shows the save-before-close question inside the window
# (no second top-level window); Escape keeps the tab; Ctrl+W, Tab, Tab, Return discards and the
# file stays as it was; the bar's close button shows the close-window question, Shift+Tab and
# Space tick its remember box, Tab and Return choose Close window, and config.json then holds
# closeWindowBehavior "close-window". Not part of CI.
#
#   bench/workspace/prompt_walk.sh KOVA [WORK_DIR]
#
# Prints one line per check (ok or what was found); leaves the step screenshots in WORK_DIR.
# Exits 1 when a check fails.
set -uo pipefail
kova=$(realpath "${1:?usage: prompt_walk.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
bench_display wm
tops() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
# The text of the window's middle, where a prompt's panel stands (cut out and enlarged for OCR).
ocr() {
  convert "$1" -crop 800x400+$((X + WIDTH / 2 - 400))+$((Y + HEIGHT / 2 - 200)) -resize 200% png:- |
    tesseract stdin - 2>/dev/null
}

printf '# Plan\n\nalpha beta\n' >"$work/a.md"
cp "$work/a.md" "$work/a.orig"
kova_config=$(settings_config closeWindowBehavior '"ask-every-time"' interfaceLanguage '"en-US"')
kova_start "$work/a.md"
xdotool mousemove "$text_x" "$text_y" click 1; sleep 1
xdotool type --delay 60 "changed "; sleep 2
xdotool key ctrl+w; sleep 2
shot "$work/1-prompt.png"
check "the question shows inside the window" "$([ "$(tops)" = 1 ] && ocr "$work/1-prompt.png" | grep -q 'Close without saving' && echo yes || echo "$(tops) windows")"
xdotool key Escape; sleep 2
shot "$work/2-escaped.png"
check "escape keeps the tab" "$(tesseract "$work/2-escaped.png" - 2>/dev/null | grep -q 'alpha' && echo yes || echo 'no document')"
xdotool key ctrl+w; sleep 2
xdotool key Tab; sleep 1
xdotool key Tab; sleep 1
shot "$work/3-discard-focused.png"
xdotool key Return; sleep 3
shot "$work/4-discarded.png"
check "discard closes the tab" "$(ocr "$work/4-discarded.png" | grep -q 'No document open' && echo yes || echo 'tab still open')"
check "the file is unchanged" "$(cmp -s "$work/a.md" "$work/a.orig" && echo yes || echo changed)"
# The bar's close button at the window's top-right corner.
xdotool mousemove $((X + WIDTH - 20)) $((Y + 14)) click 1; sleep 2
shot "$work/5-close-question.png"
check "the close-window question shows" "$(ocr "$work/5-close-question.png" | grep -q 'Use this as the default' && echo yes || echo missing)"
xdotool key shift+Tab; sleep 1
xdotool key space; sleep 1
xdotool key Tab; sleep 1
shot "$work/6-remembered.png"
xdotool key Return; sleep 4
stored=$(python3 -c "import json,sys; print(json.loads(json.load(open(sys.argv[1]))['app']['settings']['closeWindowBehavior']['value_json']))" "$work/data/config.json" 2>&1)
check "closeWindowBehavior is stored" "$([ "$stored" = close-window ] && echo yes || echo "$stored")"
kova_stop
exit $failed
