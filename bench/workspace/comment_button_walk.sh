#!/usr/bin/env bash
# The toolbar's comment button on a plain paragraph, in the real `kova` under openbox, keys and
# clicks through XTEST: the caret at the paragraph's end, a click on the button, Escape and
# Ctrl+S; the file holds the comment where the caret was and no "not supported" notice shows. Then the same over a selected word (Shift+Ctrl+Left).
#   BENCH_DISPLAY=:75 bench/workspace/comment_button_walk.sh KOVA [WORK_DIR]
set -uo pipefail
kova=$(realpath "${1:?usage: comment_button_walk.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
bench_display wm
key() { xdotool key --delay 100 "$1"; sleep 0.4; }
failures=0
comment_button() {  # the toolbar's speech bubble, at its place in a 1400 x 1000 screen
  xdotool mousemove $((X + 664 - 59)) $((Y + 183 - 89)) click 1
  sleep 1
}
# The refusal this button used to show, in the walk's language.
ocr_language "${KOVA_WALK_LANGUAGE:-en-US}"
case ${KOVA_WALK_LANGUAGE:-en-US} in
  ja-JP) refused=対応していません ;;
  zh-TW) refused=不受支援 ;;
  *) refused="not supported" ;;
esac
for pass in caret selection; do
  printf 'Plain words here\n' >"$work/c.md"
  kova_config=$(settings_config interfaceLanguage "\"${KOVA_WALK_LANGUAGE:-en-US}\"" themeMode '"light"')
  kova_start "$work/c.md"
  key ctrl+End
  [ "$pass" = selection ] && key ctrl+shift+Left
  comment_button
  ocr_step "comment-$pass" "!$refused"
  key Escape
  key ctrl+s
  sleep 1
  got=$(cat "$work/c.md")
  case $pass in
    caret) want='Plain words here<!-- ' ;;      # the placeholder comment at the caret
    selection) want='Plain words <!-- here -->' ;;  # the selected word becomes the comment
  esac
  check "the comment button with a $pass" "$(grep -qF -- "$want" <<<"$got" && echo yes || echo "$got")"
  echo "  $pass: $got"
  kova_stop
done
[ "$failed" = 0 ] && [ "$failures" = 0 ]
