#!/bin/bash
# Typing as people type, in the real window, each key its own XTEST event: format characters
# (a zero-width non-joiner, a joiner between emoji, a right-to-left mark, a soft hyphen) are
# kept in rendered and source mode; Enter then Backspace before a blank gives the text back; a
# double click right of a line's end and Ctrl+B bolds the word there; Enter twice leaves a quote
# (rendered) or a list (source) as the user made them; Tab right after Enter nests the new item;
# Enter while the emoji list has nothing to offer breaks the line.
# Each saved file is compared byte for byte; screenshots stay in the run folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${KOVA:-$here/../../build/release/src/kova}
work=$(mktemp -d)
BENCH_DISPLAY=${BENCH_DISPLAY:-:93}
source "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
failures=0
# NAME MODE TEXT STEPS...: key:"K1 K2" single key events 150 ms apart, fast:"K1 K2" with no
# pause between them, type:T, right-of:W a double click 250 px right of the word W read on screen.
walk() {
  local name=$1 mode=$2 text=$3 at
  shift 3
  kova_config=$(settings_config interfaceLanguage '"en-US"' editorMode "\"$mode\"")
  printf '%b' "$text" >"$work/$name.md"
  kova_start "$work/$name.md"
  xdotool mousemove "$text_x" "$text_y" click 1
  sleep 0.5
  for step in "$@"; do
    case $step in
      key:*) for k in ${step#key:}; do xdotool key "$k"; sleep 0.15; done ;;
      fast:*) for k in ${step#fast:}; do xdotool key "$k"; done ;;
      type:*) xdotool type --delay 30 -- "${step#type:}" ;;
      right-of:*)
        at=$(word_at "${step#right-of:}")
        if [ -z "$at" ]; then echo "no \"${step#right-of:}\" on screen" >&2; failures=$((failures + 1)); continue; fi
        xdotool mousemove $((${at% *} + 250)) "${at#* }" click --repeat 2 --delay 80 1 ;;
    esac
    sleep 0.3
  done
  shot "$work/$name-before-save.png"
  xdotool key ctrl+s
  sleep 1
  kova_stop
}
# Format characters, sent as single key events by their code points.
for mode in semantic source; do
  walk "format-$mode" "$mode" '' type:mi key:U200C type:ravam 'key:space U1F468 U200D U1F469' key:space \
    type:a key:U200F type:b key:U00AD type:c
  saved_is "format characters kept ($mode)" "$work/format-$mode.md" \
    "'mi\u200cravam \U0001F468\u200d\U0001F469 a\u200fb\u00adc\n'"
done
walk enter-backspace semantic 'One two, three four.\n' key:ctrl+Home 'key:Right Right Right Right Right Right Right Right' \
  key:Return key:BackSpace
saved_is "Enter then Backspace before a blank" "$work/enter-backspace.md" "'One two, three four.\n'"
walk double-click-bold semantic 'Alpha beta gamma\ndelta epsilon.\n\nNext para.\n' right-of:gamma key:ctrl+b
saved_is "double click right of a line's end, then bold" "$work/double-click-bold.md" \
  "'Alpha beta **gamma**\ndelta epsilon.\n\nNext para.\n'"
walk quote-leave semantic '> Eat well.\n' key:ctrl+End key:Return key:Return type:After.
saved_is "leaving a quote" "$work/quote-leave.md" "'> Eat well.\n\nAfter.\n'"
walk list-leave source '' 'type:- apples' key:Return type:pears key:Return key:Return 'type:After the list.'
saved_is "leaving a list in source mode" "$work/list-leave.md" "'- apples\n- pears\n\nAfter the list.\n'"
walk tab-after-enter semantic '- apples\n- pears\n' key:ctrl+End 'fast:Return Tab' type:x
saved_is "Tab right after Enter nests the item" "$work/tab-after-enter.md" "'- apples\n- pears\n  - x\n'"
walk emoji-enter semantic '' 'type:Happy :smile' key:Return type:day.
saved_is "Enter while the emoji list waits" "$work/emoji-enter.md" "'Happy :smile\n\nday.\n'"
echo "screenshots in $work"
[ "$failures" -eq 0 ] || failed=1
exit $failed
