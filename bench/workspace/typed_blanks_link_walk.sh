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
walk_file html-centred '<p align="center">Centered</p>\n\nAfter para.\n' key:ctrl+Home key:End 'keys: more words here'
saved_is "blanks at a centred paragraph's end" "$work/html-centred.md" \
  "'<p align=\"center\">Centered more words here</p>\n\nAfter para.\n'"
walk_file html-summary '<details>\n<summary>Summary line</summary>\n\nBody text.\n\n</details>\n\nAfter para.\n' \
  word:Summary key:End 'keys: more words'
saved_is "blanks at a summary's end" "$work/html-summary.md" \
  "'<details>\n<summary>Summary line more words</summary>\n\nBody text.\n\n</details>\n\nAfter para.\n'"
walk_file html-div '<div>\n<p>Inside the div</p>\n</div>\n\nAfter para.\n' word:Inside key:End 'keys: more words'
saved_is "blanks at a div paragraph's end" "$work/html-div.md" \
  "'<div>\n<p>Inside the div more words</p>\n</div>\n\nAfter para.\n'"
walk_file cell-tab '| A | B |\n| --- | --- |\n| one | two |\n' word:one key:End 'keys:x ' key:Tab keys:y
saved_is "Tab after a blank typed in a cell" "$work/cell-tab.md" "'| A | B |\n| --- | --- |\n| onex | ytwo |\n'"
# "See old now." is drawn: Home, then past "See " and over "ol".
walk_file link-part 'See [old](https://old.example) now.\n' word:See key:Home key:Right key:Right key:Right key:Right \
  key:shift+Right key:shift+Right key:ctrl+k shot:popover 'keys:https://new.example' key:Return
saved_is "Ctrl+K over part of a link" "$work/link-part.md" "'See [old](https://new.example) now.\n'"
walk_file link-blank 'See [old](https://old.example) now.\n' word:See key:Home key:Right key:Right key:Right \
  key:shift+Right key:shift+Right key:shift+Right key:shift+Right key:ctrl+k 'keys:https://new.example' key:Return
saved_is "Ctrl+K over a link and the blank before it" "$work/link-blank.md" "'See [old](https://new.example) now.\n'"
walk_file link-bold 'Some **bold** text here.\n' word:Some key:Home key:shift+End key:shift+Left key:shift+Left \
  key:shift+Left key:shift+Left key:shift+Left key:shift+Left key:ctrl+k 'keys:https://new.example' key:Return
saved_is "Ctrl+K across bold" "$work/link-bold.md" "'[Some **bold** text](https://new.example) here.\n'"
echo "screenshots in $work"
[ "$failures" -eq 0 ] || failed=1
exit $failed
