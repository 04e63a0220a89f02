#!/bin/bash
# Keys typed one at a time in the real window: blanks typed at the end of an HTML block's text
# stay where they were typed, Tab leaves a table cell after a typed blank, and Ctrl+K over a
# selection inside a link (or over it with the blank before it) edits that link's address.
# Each saved file is compared byte for byte; screenshots stay in the run folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${KOVA:-$here/../../build/release/src/kova}
work=$(mktemp -d)
BENCH_DISPLAY=${BENCH_DISPLAY:-:93}
source "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
kova_config=$(settings_config interfaceLanguage '"en-US"')
failures=0
saved_is() {  # NAME FILE PYTHON-LITERAL
  check "$1" "$(python3 -c "import sys; t=open(sys.argv[1], newline='').read(); w=$3; print('yes' if t==w else repr(t))" "$2")"
}
# Each character of TEXT as a key event of its own.
keys_of() {
  local text=$1 i c
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      ' ') xdotool key space ;;
      ':') xdotool key colon ;;
      '/') xdotool key slash ;;
      '.') xdotool key period ;;
      *) xdotool key "$c" ;;
    esac
    sleep 0.12
  done
}
walk() {  # NAME TEXT STEPS... (key:K, type:T one key per character, word:W clicks a word read on screen)
  local name=$1 text=$2
  shift 2
  printf '%b' "$text" >"$work/$name.md"
  kova_start "$work/$name.md"
  xdotool mousemove "$text_x" "$text_y" click 1
  sleep 0.5
  for step in "$@"; do
    case $step in
      key:*) xdotool key --delay 120 ${step#key:} ;;
      type:*) keys_of "${step#type:}" ;;
      word:*) click_word "${step#word:}" 1 ;;
      shot:*) shot "$work/$name-${step#shot:}.png" ;;
    esac
    sleep 0.4
  done
  shot "$work/$name-before-save.png"
  xdotool key ctrl+s
  sleep 1
  shot "$work/$name.png"
  kova_stop
}
walk html-centred '<p align="center">Centered</p>\n\nAfter para.\n' key:ctrl+Home key:End 'type: more words here'
saved_is "blanks at a centred paragraph's end" "$work/html-centred.md" \
  "'<p align=\"center\">Centered more words here</p>\n\nAfter para.\n'"
walk html-summary '<details>\n<summary>Summary line</summary>\n\nBody text.\n\n</details>\n\nAfter para.\n' \
  word:Summary key:End 'type: more words'
saved_is "blanks at a summary's end" "$work/html-summary.md" \
  "'<details>\n<summary>Summary line more words</summary>\n\nBody text.\n\n</details>\n\nAfter para.\n'"
walk html-div '<div>\n<p>Inside the div</p>\n</div>\n\nAfter para.\n' word:Inside key:End 'type: more words'
saved_is "blanks at a div paragraph's end" "$work/html-div.md" \
  "'<div>\n<p>Inside the div more words</p>\n</div>\n\nAfter para.\n'"
walk cell-tab '| A | B |\n| --- | --- |\n| one | two |\n' word:one key:End 'type:x ' key:Tab type:y
saved_is "Tab after a blank typed in a cell" "$work/cell-tab.md" "'| A | B |\n| --- | --- |\n| onex | ytwo |\n'"
# "See old now." is drawn: Home, then past "See " and over "ol".
walk link-part 'See [old](https://old.example) now.\n' word:See key:Home key:Right key:Right key:Right key:Right \
  key:shift+Right key:shift+Right key:ctrl+k shot:popover 'type:https://new.example' key:Return
saved_is "Ctrl+K over part of a link" "$work/link-part.md" "'See [old](https://new.example) now.\n'"
walk link-blank 'See [old](https://old.example) now.\n' word:See key:Home key:Right key:Right key:Right \
  key:shift+Right key:shift+Right key:shift+Right key:shift+Right key:ctrl+k 'type:https://new.example' key:Return
saved_is "Ctrl+K over a link and the blank before it" "$work/link-blank.md" "'See [old](https://new.example) now.\n'"
walk link-bold 'Some **bold** text here.\n' word:Some key:Home key:shift+End key:shift+Left key:shift+Left \
  key:shift+Left key:shift+Left key:shift+Left key:shift+Left key:ctrl+k 'type:https://new.example' key:Return
saved_is "Ctrl+K across bold" "$work/link-bold.md" "'[Some **bold** text](https://new.example) here.\n'"
echo "screenshots in $work"
[ "$failures" -eq 0 ] || failed=1
exit $failed
