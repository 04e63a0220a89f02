#!/bin/bash
# Undo and redo typed fast in the real window under Xvfb with openbox, each key its own XTEST
# event with no pause between: letters, Ctrl+S and Ctrl+Z (twice, or with Ctrl+Y) come while the
# letters are still on their way to the session and the save still writes. Every history key
# steps once, in order; the file saved after them is compared byte for byte. Screenshots stay in
# the run folder. Not part of CI.
#   BENCH_DISPLAY=:40 bench/workspace/undo_keys_walk.sh KOVA [OUT_DIR]
set -u
kova=$(realpath "${1:?usage: undo_keys_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
kova_config=$(settings_config interfaceLanguage '"en-US"' softwareUpdateAutoCheckEnabled false)

# A few megabytes after the two lines, so that a save and a commit take a while.
tail=$(python3 -c "print(''.join(f'Filler paragraph {i} of the walk.\\n\\n' for i in range(${UNDO_WALK_PARAGRAPHS:-120000})), end='')")
doc="Alpha one.\n\nBravo two.\n\n$tail\n"
# The final save of walk_file writes megabytes.
walk_save_wait=5
# FILE holds the document with its first two lines replaced by the Python literal HEAD.
saved_head_is() {
  check "$1" "$(python3 - "$2" "$work/tail.txt" "$3" <<'PY'
import sys
t = open(sys.argv[1], newline='', encoding='utf-8').read()
want = eval(sys.argv[3]) + "\n" + open(sys.argv[2], encoding='utf-8').read()
print('yes' if t == want else ascii(t[:80]) + ('' if len(t) == len(want) else f' ({len(t)} bytes for {len(want)})'))
PY
)"
}
printf '%s\n' "$tail" >"$work/tail.txt"
original="'Alpha one.\n\nBravo two.\n'"
# Two history steps first: "xyz" after "two.", then (after Ctrl+Home) "abc" typed fast.
two=(key:ctrl+Home key:Down key:End 'type:xyz' wait:1 key:ctrl+Home)

walk_file save-undo "$doc" key:ctrl+Home 'fast:a b c ctrl+s ctrl+z' wait:3 shot:undone
saved_head_is "abc, Ctrl+S, Ctrl+Z: the letters are undone" "$work/save-undo.md" "$original"
walk_file undo-at-once "$doc" key:ctrl+Home 'fast:a b c ctrl+z' wait:3 shot:undone
saved_head_is "abc, Ctrl+Z: the letters are undone" "$work/undo-at-once.md" "$original"
walk_file save-undo-twice "$doc" "${two[@]}" 'fast:a b c ctrl+s ctrl+z ctrl+z' wait:3 shot:undone
saved_head_is "abc, Ctrl+S, Ctrl+Z, Ctrl+Z: both steps are undone" "$work/save-undo-twice.md" "$original"
walk_file save-undo-redo "$doc" "${two[@]}" 'fast:a b c ctrl+s ctrl+z ctrl+z ctrl+y' wait:3 shot:undone
saved_head_is "abc, Ctrl+S, Ctrl+Z, Ctrl+Z, Ctrl+Y: one step comes back" "$work/save-undo-redo.md" \
  "'Alpha one.\n\nBravo two.xyz\n'"
walk_file undo-type "$doc" "${two[@]}" 'fast:a b c ctrl+s ctrl+z q' wait:3 shot:undone
saved_head_is "abc, Ctrl+S, Ctrl+Z, q: q goes in after the undo" "$work/undo-type.md" \
  "'qAlpha one.\n\nBravo two.xyz\n'"
rm -f "$work"/*.md "$work/tail.txt"
echo "screenshots in $work"
[ "$failed" = 0 ]
