#!/bin/bash
# Lists as people type them and block commands at a bare caret, in the real window under Xvfb
# with openbox, each key its own XTEST event: a README's steps typed from empty (a numbered list,
# nested bullets, Shift+Tab back out, Enter twice to leave), read back by cmark-gfm with the
# nesting the view draws; Tab and Shift+Tab on a numbered line of the source view; then a click
# inside "notes" of "# Garden notes" and each block command of the Paragraph menu (its keys or
# a click on its row): the block goes after the heading and no word is cut. Each saved file is
# compared byte for byte; screenshots stay in the run folder. Not part of CI.
#   BENCH_DISPLAY=:31 bench/workspace/list_typing_walk.sh KOVA [OUT_DIR]
set -u
kova=$(realpath "${1:?usage: list_typing_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8

# NAME MODE TEXT STEPS...: the steps of walk_file in editor mode MODE.
walk() {
  local name=$1 mode=$2 text=$3
  shift 3
  kova_config=$(settings_config interfaceLanguage '"en-US"' editorMode "\"$mode\"")
  walk_file "$name" "$text" "$@"
}

# cmark-gfm's HTML of FILE is the Python literal PY.
reads_as() {
  check "$1" "$(cmark-gfm "$2" | python3 -c "import sys; t=sys.stdin.read(); w=$3; print('yes' if t==w else ascii(t))")"
}

walk readme semantic '' 'type:1. Download' key:Return 'type:Unpack it:' key:Return key:Tab 'type:- on Linux' \
  key:Return 'type:on macOS' key:Return shot:nested key:shift+Tab type:Start. key:Return key:Return type:After.
saved_is "a README's steps typed from empty" "$work/readme.md" \
  "'1. Download\n2. Unpack it:\n   - on Linux\n   - on macOS\n3. Start.\n\nAfter.\n'"
reads_as "cmark-gfm reads the nesting drawn" "$work/readme.md" \
  "'<ol>\n<li>Download</li>\n<li>Unpack it:\n<ul>\n<li>on Linux</li>\n<li>on macOS</li>\n</ul>\n</li>\n<li>Start.</li>\n</ol>\n<p>After.</p>\n'"

walk source-tab source '1. Download\n2. Unpack it:\n3. on Linux\n' key:ctrl+End key:Up key:Home key:Tab shot:tab
saved_is "source view: Tab nests the numbered item" "$work/source-tab.md" \
  "'1. Download\n2. Unpack it:\n   1. on Linux\n'"
walk source-tab-back source '1. Download\n2. Unpack it:\n3. on Linux\n' key:ctrl+End key:Up key:Home key:Tab \
  key:shift+Tab
saved_is "source view: Shift+Tab takes it back" "$work/source-tab-back.md" \
  "'1. Download\n2. Unpack it:\n3. on Linux\n'"

doc='# Garden notes\n\nSome text here.\n'
after="'# Garden notes\n\n"
walk code-block semantic "$doc" word:notes key:ctrl+shift+k
saved_is "code block beside the heading" "$work/code-block.md" "$after\`\`\`ts\n\n\`\`\`\n\nSome text here.\n'"
walk callout semantic "$doc" word:notes menu:Paragraph/Callout
saved_is "callout beside the heading" "$work/callout.md" "$after> [!NOTE]\n> \n\nSome text here.\n'"
walk details semantic "$doc" word:notes menu:Paragraph/Details
saved_is "details beside the heading" "$work/details.md" "$after<details>\n<summary></summary>\n\n\n</details>\n\nSome text here.\n'"
walk toc semantic "$doc" word:notes menu:Paragraph/contents
saved_is "table of contents beside the heading" "$work/toc.md" \
  "$after<!-- toc -->\n- [Garden notes](#garden-notes)\n<!-- /toc -->\n\nSome text here.\n'"
walk comment semantic "$doc" word:notes menu:Paragraph/Block
check "block comment keeps the heading whole" "$(grep -q '^# Garden notes$' "$work/comment.md" && echo yes || cat "$work/comment.md")"
echo "screenshots in $work"
exit $failed
