#!/usr/bin/env bash
# The overlays typed inline, in the real window under Xvfb with openbox: ":smi" at a paragraph's
# end opens the emoji menu under the caret (it waits for the host's catalogue, or lists matches
# once the emoji data is there), Down and Enter choose a row or change nothing, Escape closes it;
# a click on an inline comment opens it in place, typed text goes into it and a click elsewhere
# keeps it (checked in the saved file); with quickInsertEnabled "/" opens quick insert and Escape
# closes it; the context menu closes on Escape before anything else; then the emoji menu in the
# dark theme. Every step leaves a screenshot in OUT_DIR; the words each should show are read
# back with tesseract. Not part of CI.
#   BENCH_DISPLAY=:92 bench/workspace/emoji_comment_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: emoji_comment_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm

failures=0
# The centre (screen coordinates) of the first word WORD that tesseract reads in the window.
find_word() {
  local word=$1
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  sleep 0.3
  tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v x="$X" -v y="$Y" \
      '$12 == w { printf "%d %d %d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2, x + ($7 + $9) / 2, x + $7 / 2; exit }'
}
ocr_wait=0.8
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.15; done; }
# Clicks DX px (2 by default) right of WORD's last letter.
click_after() {
  local at dx=${2:-2}
  at=$(find_word "$1")
  [ -n "$at" ] || { echo "no \"$1\" on screen" >&2; failures=$((failures + 1)); return 1; }
  set -- $at
  xdotool mousemove "$(($3 + dx))" "$2" click 1
  sleep 0.4
}
# Clicks DX px left of WORD's first letter.
click_before() {
  local at dx=$2
  at=$(find_word "$1")
  [ -n "$at" ] || { echo "no \"$1\" on screen" >&2; failures=$((failures + 1)); return 1; }
  set -- $at
  xdotool mousemove "$(($4 - dx))" "$2" click 1
  sleep 0.4
}
click_on() {
  local at
  at=$(find_word "$1")
  [ -n "$at" ] || { echo "no \"$1\" on screen" >&2; failures=$((failures + 1)); return 1; }
  set -- $at
  xdotool mousemove "$1" "$2" click 1
  sleep 0.4
}

printf '# Walk\n\nhello world\n\nA remark <!-- first --> stands here.\n\nSecond paragraph.\n' >"$work/doc.md"
run() {
  local theme=$1
  kova_config=$(settings_config quickInsertEnabled true interfaceLanguage '"en-US"' themeMode "\"$theme\"")
  kova_start "$work/doc.md"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
}

run light
click_after world
keys End
xdotool type --delay 120 ' :smi'
ocr_step 01-emoji-menu Emo
keys Down Return
ocr_step 02-down-enter
keys Escape
ocr_step 03-escape '!Emo'
keys BackSpace BackSpace BackSpace BackSpace BackSpace

# The comment chip (left of "stands") shows its text; a click opens it in place, typing goes
# into it.
click_before stands 24
ocr_step 04-comment-open
keys End
xdotool type --delay 120 ' more'
ocr_step 05-comment-typed
click_on Second
ocr_step 06-comment-kept more
keys ctrl+s
sleep 1.5
if grep -qF '<!-- first more -->' "$work/doc.md"; then echo "saved: the comment holds the text"; else
  echo "saved file lacks the typed comment:" >&2
  cat "$work/doc.md" >&2
  failures=$((failures + 1))
fi

# Quick insert on a new paragraph.
click_after paragraph.
keys End Return
xdotool type --delay 120 '/'
ocr_step 07-quick-insert Heading
keys Escape
ocr_step 08-quick-insert-closed '!Heading'
keys BackSpace BackSpace

# The context menu goes first on Escape.
at=$(find_word stands) && set -- $at && xdotool mousemove "$1" "$2" click 3
ocr_step 09-context-menu Paste
keys Escape
ocr_step 10-context-closed '!Paste'
kova_stop

run dark
click_after world
keys End
xdotool type --delay 120 ' :smi'
ocr_step 11-emoji-menu-dark Emo
keys Escape
kova_stop

echo "failures: $failures"
exit $((failures > 0))
