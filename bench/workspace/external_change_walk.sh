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
  tesseract "$work/ocr.png" - --psm 11 ${ocr_lang:+-l "$ocr_lang"} tsv 2>/dev/null |
    awk -F'\t' 'NR > 1 && $12 != "" { print $7, $8, $9, $10, $12 }'
}
# Clicks the centre of the first word tesseract finds in the screenshot that holds WORD; false
# when none.
# Light text on a filled button is read from the thresholded, inverted image.
click_word() {
  local box
  box=$(words "$1" | awk -v w="$2" 'index($5, w) { print; exit }')
  if [ -z "$box" ]; then
    convert "$work/ocr.png" -colorspace Gray -threshold 60% -negate "$work/ocr-light.png"
    box=$(tesseract "$work/ocr-light.png" - --psm 11 ${ocr_lang:+-l "$ocr_lang"} tsv 2>/dev/null |
      awk -F'\t' -v w="$2" 'NR > 1 && index($12, w) { print $7, $8, $9, $10, $12; exit }')
  fi
  [ -n "$box" ] || return 1
  set -- $box
  xdotool mousemove $((X + ($1 + $3 / 2) / 2)) $((Y + ($2 + $4 / 2) / 2)) click 1
}
seen() {
  enlarged "$1"
  local text=$(tesseract "$work/ocr.png" - --psm 11 ${ocr_lang:+-l "$ocr_lang"} 2>/dev/null | tr '\n' ' ')
  # Chinese and Japanese come back with spaces between their characters.
  [ -n "${ocr_lang:-}" ] && text=${text// /}
  local want=$2
  [ -n "${ocr_lang:-}" ] && want=${want// /}
  grep -qF -- "$want" <<<"$text" && echo yes || echo "no \"$2\""
}

printf 'first text of the walk\n' >"$work/a.md"
# The prompts' words in the walk's language (KOVA_WALK_LANGUAGE, en-US): the deletion prompt,
# its Recreate button, the dirty prompt and its Overwrite button.
language=${KOVA_WALK_LANGUAGE:-en-US}
ocr_language "$language"
case $language in
  ja-JP) deleted=削除または移動 recreate=作り直す dirty=自動保存を一時停止 card=外部 overwrite=上書き ;;
  zh-TW) deleted=刪除或移動 recreate=重建 dirty=自動儲存已暫停 card=修改 overwrite=覆寫 ;;
  *) deleted='deleted or moved' recreate=Recreate dirty='modified externally and autosave' card=externally overwrite=Overwrite ;;
esac
kova_config=$(settings_config interfaceLanguage "\"$language\"")
# Answers a prompt: a click on its button WORD in English; elsewhere (tesseract splits the
# buttons' Japanese and Chinese labels apart) TABS Tabs to the button and Return.
answer() {
  if [ -z "${ocr_lang:-}" ]; then
    click_word "$1" "$2" || echo "no $2 button found"
  else
    for _ in $(seq "$3"); do xdotool key Tab; sleep 0.3; done
    xdotool key Return
  fi
}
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
check "the deletion prompt shows" "$(seen "$work/2-deleted-prompt.png" "$deleted")"
check "it offers Recreate original" "$(seen "$work/2-deleted-prompt.png" "$recreate")"
answer "$work/2-deleted-prompt.png" "$recreate" 2
sleep 2
check "Recreate original writes the document back byte for byte" \
  "$(cmp -s "$work/a.md" "$work/a.saved" && echo yes || echo "file: $(head -c 80 "$work/a.md" 2>&1)")"
sleep 2.4
shot "$work/3-recreated.png"
check "no prompt after the recreate" "$([ "$(seen "$work/3-recreated.png" "$recreate")" = yes ] && echo 'prompt again' || echo yes)"

# 4. A rewrite under a modified document: the dirty prompt, then Overwrite.
xdotool key ctrl+End; sleep 0.5
xdotool type --delay 80 ' more'; sleep 1.5
printf 'third text from the shell\n' >"$work/a.md"
sleep 3.6
shot "$work/4-dirty-prompt.png"
check "the dirty prompt shows" "$(seen "$work/4-dirty-prompt.png" "$dirty")"
# The prompt keeps the document's keys: a click on its text and "zz" typed change nothing, and
# it still stands. (A click on the dimmed window around it answers it as Escape does.)
click_word "$work/4-dirty-prompt.png" "$card" || echo "no prompt text found"
sleep 0.4
xdotool key z; sleep 0.2
xdotool key z; sleep 0.6
shot "$work/4-after-typing.png"
check "the prompt stands after a click and keys behind it" \
  "$(seen "$work/4-after-typing.png" "$dirty")"
answer "$work/4-dirty-prompt.png" "$overwrite" 3
sleep 2.5
on_disk=$(cat "$work/a.md")
check "Overwrite writes the document's text" \
  "$([ "$on_disk" = 'Xsecond text from the shell more' ] && echo yes || echo "file: $on_disk")"
shot "$work/5-overwritten.png"
kova_stop
exit $failed
