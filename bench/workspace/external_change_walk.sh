#!/usr/bin/env bash
# Files changed by another program, in the real `kova` window under Xvfb with openbox and
# xdotool: a shell rewrites the open clean file and within three ticks of the window's wait
# (1.2 s each) the document shows the new text; "X" typed at its start and Ctrl+S put "X" and
# the new text on disk; the shell deletes the file and the deletion prompt shows; "Recreate
# original" writes the file back byte for byte as the document holds it; a rewrite under a
# modified document shows the dirty prompt, which keeps a click on the text behind it and the keys
# typed then from the document, and "Overwrite" writes the document's text over it.
# Not part of CI.
#
#   bench/workspace/external_change_walk.sh KOVA [WORK_DIR]
#
# Prints one line per check (ok or what was found); leaves the step screenshots in WORK_DIR.
# Exits 1 when a check fails.
set -uo pipefail
kova=$(realpath "${1:?usage: external_change_walk.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
bench_display wm
# The window's part of a screenshot, enlarged for tesseract.
enlarged() { convert "$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr.png"; }
# The words tesseract reads in the window, with their boxes in the enlarged image (left top width
# height text).
words() {
  enlarged "$1"
  tesseract "$work/ocr.png" - --psm 11 tsv 2>/dev/null | awk -F'\t' 'NR > 1 && $12 != "" { print $7, $8, $9, $10, $12 }'
}
# Clicks the centre of the first word WORD tesseract finds in the screenshot; false when none.
# Light text on a filled button is read from the thresholded, inverted image.
click_word() {
  local box
  box=$(words "$1" | awk -v w="$2" '$5 == w { print; exit }')
  if [ -z "$box" ]; then
    convert "$work/ocr.png" -colorspace Gray -threshold 60% -negate "$work/ocr-light.png"
    box=$(tesseract "$work/ocr-light.png" - --psm 11 tsv 2>/dev/null |
      awk -F'\t' -v w="$2" 'NR > 1 && $12 == w { print $7, $8, $9, $10, $12; exit }')
  fi
  [ -n "$box" ] || return 1
  set -- $box
  xdotool mousemove $((X + ($1 + $3 / 2) / 2)) $((Y + ($2 + $4 / 2) / 2)) click 1
}
seen() {
  enlarged "$1"
  tesseract "$work/ocr.png" - --psm 11 2>/dev/null | tr '\n' ' ' | grep -qF -- "$2" && echo yes || echo "no \"$2\""
}

printf 'first text of the walk\n' >"$work/a.md"
kova_config=$(settings_config interfaceLanguage '"en-US"')
kova_start "$work/a.md"

# 1. A clean document follows a rewrite without asking.
printf 'second text from the shell\n' >"$work/a.md"
sleep 3.6
shot "$work/1-reloaded.png"
check "the clean document shows the new text" "$(seen "$work/1-reloaded.png" 'text from the shell')"

# 2. X at its start, then Ctrl+S.
xdotool key ctrl+Home; sleep 0.5
xdotool type --delay 80 X; sleep 1
xdotool key ctrl+s; sleep 2
check "Ctrl+S writes X and the new text" \
  "$([ "$(cat "$work/a.md")" = 'Xsecond text from the shell' ] && echo yes || echo "file: $(head -c 80 "$work/a.md")")"
cp "$work/a.md" "$work/a.saved"

# 3. The shell deletes the file: the deletion prompt.
rm "$work/a.md"
sleep 3.6
shot "$work/2-deleted-prompt.png"
check "the deletion prompt shows" "$(seen "$work/2-deleted-prompt.png" 'deleted or moved')"
check "it offers Recreate original" "$(seen "$work/2-deleted-prompt.png" 'Recreate original')"
click_word "$work/2-deleted-prompt.png" Recreate || echo "no Recreate button found"
sleep 2
check "Recreate original writes the document back byte for byte" \
  "$(cmp -s "$work/a.md" "$work/a.saved" && echo yes || echo "file: $(head -c 80 "$work/a.md" 2>&1)")"
sleep 2.4
shot "$work/3-recreated.png"
check "no prompt after the recreate" "$([ "$(seen "$work/3-recreated.png" 'Recreate')" = yes ] && echo 'prompt again' || echo yes)"

# 4. A rewrite under a modified document: the dirty prompt, then Overwrite.
xdotool key ctrl+End; sleep 0.5
xdotool type --delay 80 ' more'; sleep 1.5
printf 'third text from the shell\n' >"$work/a.md"
sleep 3.6
shot "$work/4-dirty-prompt.png"
check "the dirty prompt shows" "$(seen "$work/4-dirty-prompt.png" 'modified externally and autosave')"
# The prompt keeps the document's clicks and keys: a click on the text behind it and "zz" typed
# change nothing, and it still stands.
xdotool mousemove "$text_x" "$text_y" click 1; sleep 0.4
xdotool key z; sleep 0.2
xdotool key z; sleep 0.6
shot "$work/4-after-typing.png"
check "the prompt stands after a click and keys behind it" \
  "$(seen "$work/4-after-typing.png" 'modified externally and autosave')"
click_word "$work/4-dirty-prompt.png" Overwrite || echo "no Overwrite button found"
sleep 2.5
on_disk=$(cat "$work/a.md")
check "Overwrite writes the document's text" \
  "$([ "$on_disk" = 'Xsecond text from the shell more' ] && echo yes || echo "file: $on_disk")"
shot "$work/5-overwritten.png"
kova_stop
exit $failed
