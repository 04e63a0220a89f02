#!/bin/bash
# Keys at a block's edge in the real window: Enter twice leaves a list that link definitions
# follow, Delete at a paragraph's end before a table, list or code block keeps the block,
# Backspace after a table goes into its last cell, and blanks typed at a cell's end stay; Delete
# before a rule or a link definition changes nothing, before a heading joins its text without
# the markers; Enter right after a typed rule adds nothing and the letters after it start a
# paragraph of their own; Enter at a formula's line end adds a line inside it, and "$$" then Enter
# opens a formula whose editor takes the keys after it; a note of front matter only takes typing
# after its card, Enter at a setext heading's end keeps the heading, and Paragraph > Display
# formula opens the formula's editor in an empty document and at a document's start.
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
walk_file list-before-definitions 'Options:\n\n* First item\n* Second item\n\n[x]: https://example.com\n' \
  key:ctrl+End key:Return key:Return type:Para
saved_is "Enter twice leaves the list" "$work/list-before-definitions.md" \
  "'Options:\n\n* First item\n* Second item\n\nPara\n\n[x]: https://example.com\n'"
walk_file delete-before-table 'Alpha para.\n\n| A | B |\n|---|---|\n| 1 | 2 |\n' key:ctrl+Home key:End key:Delete type:X
saved_is "Delete before a table" "$work/delete-before-table.md" "'Alpha para.X\n\n| A | B |\n|---|---|\n| 1 | 2 |\n'"
walk_file delete-before-list 'Alpha para.\n\n- item one\n- item two\n' key:ctrl+Home key:End key:Delete
saved_is "Delete before a list" "$work/delete-before-list.md" "'Alpha para.item one\n\n- item two\n'"
walk_file delete-before-code 'Alpha para.\n\n```\ncode\n```\n' key:ctrl+Home key:End key:Delete type:X
saved_is "Delete before a code block" "$work/delete-before-code.md" "'Alpha para.X\n\n\`\`\`\ncode\n\`\`\`\n'"
walk_file backspace-after-table '| A | B |\n|---|---|\n| 1 | 2 |\n\nOmega para.\n' key:ctrl+End key:Home key:BackSpace type:X
saved_is "Backspace after a table" "$work/backspace-after-table.md" "'| A | B |\n|---|---|\n| 1 | 2X |\n\nOmega para.\n'"
walk_file cell-spaces '| A | B |\n| --- | --- |\n| one | two |\n' word:one key:End 'type: dakamo lekimu'
saved_is "blanks at a cell's end" "$work/cell-spaces.md" "'| A | B |\n| --- | --- |\n| one dakamo lekimu | two |\n'"
walk_file delete-before-rule 'Before para.\n\n---\n\nAfter para.\n' key:ctrl+Home key:End key:Delete type:X
saved_is "Delete before a rule" "$work/delete-before-rule.md" "'Before para.X\n\n---\n\nAfter para.\n'"
walk_file delete-before-heading 'Before para.\n\n## Heading two\n' key:ctrl+Home key:End key:Delete type:X
saved_is "Delete before a heading" "$work/delete-before-heading.md" "'Before para.XHeading two\n'"
walk_file delete-before-definition 'Before para.\n\n[r]: https://example.com/r\n\nSee [the link][r].\n' \
  key:ctrl+Home key:End key:Delete type:X
saved_is "Delete before a definition" "$work/delete-before-definition.md" \
  "'Before para.X\n\n[r]: https://example.com/r\n\nSee [the link][r].\n'"
walk_file rule-then-enter 'Intro.\n' key:ctrl+End key:Return key:minus key:minus key:minus key:Return type:After
saved_is "Enter right after a typed rule" "$work/rule-then-enter.md" "'Intro.\n\n---\n\nAfter\n'"
walk_file formula-enter '$$\na+b\n$$\n\nAfter para.\n' key:ctrl+Home key:Up key:Right key:Return type:c
saved_is "Enter at a formula's last line" "$work/formula-enter.md" "'\$\$\na+b\nc\n\$\$\n\nAfter para.\n'"
walk_file dollars-enter 'Intro.\n' key:ctrl+End key:Return key:dollar key:dollar key:Return type:x^2 key:Down
saved_is "\$\$ then Enter opens a formula" "$work/dollars-enter.md" "'Intro.\n\n\$\$\nx^2\n\$\$\n\n'"
# A note of front matter only: the caret is drawn after the card at open, and typing starts a
# paragraph after it, at open and after Ctrl+Home (no click: the keys go where the view put the caret).
fm='---\ntitle: Note\ntags: [a, b]\n---\n'
walk_click=0 walk_file front-matter-only "$fm" shot:open type:Hello
saved_is "typed at open in a note of front matter only" "$work/front-matter-only.md" \
  "'---\ntitle: Note\ntags: [a, b]\n---\n\nHello\n'"
walk_click=0 walk_file front-matter-only-home "$fm" key:ctrl+Home key:BackSpace key:Tab type:Hello
saved_is "Ctrl+Home, Backspace and Tab in a note of front matter only" "$work/front-matter-only-home.md" \
  "'---\ntitle: Note\ntags: [a, b]\n---\n\nHello\n'"
# Enter at the end of a setext heading's text: a paragraph after the heading.
walk_file setext-enter 'Before para.\n\nSetext title\n============\n\nAfter para.\n' \
  key:ctrl+Home key:Down key:End key:Return type:More
saved_is "Enter at a setext heading's end" "$work/setext-enter.md" \
  "'Before para.\n\nSetext title\n============\n\nMore\n\nAfter para.\n'"
# Paragraph > Display formula opens the formula's editor in an empty document and at a
# document's start, as everywhere else.
walk_click=0 walk_file formula-empty '' key:ctrl+shift+m shot:editor type:x^2 key:Down
saved_is "Display formula in an empty document" "$work/formula-empty.md" "'\$\$\nx^2\n\$\$\n\n'"
walk_click=0 walk_file formula-start 'Para.\n' key:ctrl+shift+m shot:editor type:x^2 key:Down
saved_is "Display formula at a document's start" "$work/formula-start.md" "'\$\$\nx^2\n\$\$\n\nPara.\n'"
echo "screenshots in $work"
[ "$failures" -eq 0 ] || failed=1
exit $failed
