#!/bin/bash
# The first key after opening a file, and after Ctrl+Home, in the real window: it goes into the
# first text the view draws (the heading after front matter, a task's text, the paragraph after
# a rule or a comment), never into the block above it. Each saved file is compared byte for
# byte; screenshots stay in the run folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${KOVA:-$here/../../build/release/src/kova}
work=$(mktemp -d)
BENCH_DISPLAY=${BENCH_DISPLAY:-:93}
source "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
# No click: the keys go where the view put the caret.
walk_click=0
kova_config=$(settings_config interfaceLanguage '"en-US"')
fm='---\ntitle: Front matter\ntags: [a, b]\n---\n\n# Heading one\n\nText.\n'
walk_file front-matter "$fm" type:X
saved_is "typed at open after front matter" "$work/front-matter.md" \
  "'---\ntitle: Front matter\ntags: [a, b]\n---\n\n# XHeading one\n\nText.\n'"
walk_file front-matter-home "$fm" key:ctrl+End key:ctrl+Home type:Y key:Delete
saved_is "typed after Ctrl+Home, then Delete" "$work/front-matter-home.md" \
  "'---\ntitle: Front matter\ntags: [a, b]\n---\n\n# Yeading one\n\nText.\n'"
walk_file task '- [ ] first task\n- [ ] second\n' type:X
saved_is "typed at open in a task list" "$work/task.md" "'- [ ] Xfirst task\n- [ ] second\n'"
walk_file rule '***\n\nText.\n' type:X
saved_is "typed at open after a rule" "$work/rule.md" "'***\n\nXText.\n'"
walk_file comment '<!-- note -->\n\nText.\n' key:ctrl+Home key:Delete type:Z
saved_is "Ctrl+Home and Delete after a comment" "$work/comment.md" "'<!-- note -->\n\nZext.\n'"
echo "screenshots in $work"
exit $failed
