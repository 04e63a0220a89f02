#!/bin/bash
# A fence typed key by key takes the language typed after it, and its first Enter goes into the
# code without a blank line; HTML and plain text pasted at a list item's end stay in the item (a
# full stop after a link unescaped); in split view the floating outline card leaves the right
# pane's text readable. The real window under Xvfb with openbox, keys through XTEST one at a
# time; saved files compared byte for byte, screenshots in the run folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${KOVA:-$here/../../build/release/src/kova}
work=$(mktemp -d)
BENCH_DISPLAY=${BENCH_DISPLAY:-:93}
# Wide enough for a split whose right pane keeps its text beside the outline card.
BENCH_SCREEN=${BENCH_SCREEN:-1600x1000x24}
source "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
kova_config=$(settings_config interfaceLanguage '"en-US"')
failures=0

fence='```'
walk_file fence-default 'Before.\n\nAfter.\n' key:ctrl+Home key:End key:Return "type:$fence" key:Return type:abc
saved_is "a fence, Enter, code" "$work/fence-default.md" "'Before.\n\n${fence}ts\nabc\n${fence}\n\nAfter.\n'"
walk_file fence-language 'Before.\n\nAfter.\n' key:ctrl+Home key:End key:Return "type:${fence}py" key:Return type:abc \
  key:Return type:def
saved_is "a fence with its language" "$work/fence-language.md" "'Before.\n\n${fence}py\nabc\ndef\n${fence}\n\nAfter.\n'"

html='<p>Fruit list:</p><ul><li>Apples</li><li>Pears</li></ul><p>See <a href="https://example.com/shop">the shop</a>.</p>'
walk_file paste-html '- item one\n- item two\n' key:ctrl+Home key:End "clip-html:$html" key:ctrl+v
saved_is "HTML pasted at an item's end" "$work/paste-html.md" \
  "'- item oneFruit list:\n\n  - Apples\n  - Pears\n\n  See [the shop](https://example.com/shop).\n- item two\n'"
walk_file paste-plain '- item one\n- item two\n' key:ctrl+Home key:End \
  "$(printf 'clip-text:Fruit list:\n\n- Apples\n- Pears')" key:ctrl+shift+v
saved_is "plain text pasted at an item's end" "$work/paste-plain.md" \
  "'- item oneFruit list:\n\n  \\\\- Apples  \n  \\\\- Pears\n- item two\n'"

# Split view with the outline card: each source line ends in a word of its own, which must be
# read on the screen beside the card.
python3 - "$work/outline.md" <<'PY'
import sys
words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
out = []
for i, w in enumerate(words):
    out.append(f"## Section {w}\n\nThe text of this section runs on for a while and ends in {w}end here.\n")
open(sys.argv[1], "w").write("\n".join(out))
PY
kova_config=$(settings_config interfaceLanguage '"en-US"' editorMode '"split"' outlineVisible true)
split_walk() {  # NAME
  kova_start "$work/outline.md"
  xdotool windowsize "$win" 1580 960
  sleep 2
  eval "$(xdotool getwindowgeometry --shell "$win")"
  sleep 1
  shot "$work/$1.png"
  # The right half of the window: the right pane's line ends and the card beside them.
  convert "$work/$1.png" -crop "$((WIDTH / 2))x${HEIGHT}+$((X + WIDTH / 2))+${Y}" -resize 200% "$work/$1-right.png"
  local text
  text=$(tesseract "$work/$1-right.png" - --psm 11 2>/dev/null || true)
  for word in alphaend bravoend charlieend "Document outline"; do
    check "$1: \"$word\" read beside the card" "$(grep -qF -- "$word" <<<"$text" && echo yes || echo missing)"
  done
  # Under the card the first sections' lines would be hidden: each shown section's line reads.
  local whiles
  whiles=$(grep -c "while" <<<"$text")
  check "$1: the lines beside the card read whole" "$([ "$whiles" -ge 5 ] && echo yes || echo "$whiles lines")"

  kova_stop
}
split_walk outline-split
# The rendered pane on the right under the card.
kova_config=$(settings_config interfaceLanguage '"en-US"' editorMode '"split"' outlineVisible true \
  splitViewLayout '"source-semantic"')
split_walk outline-split-rendered-right
echo "screenshots in $work"
[ "$failures" -eq 0 ] || failed=1
exit $failed
