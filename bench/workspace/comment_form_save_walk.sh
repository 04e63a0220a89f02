#!/usr/bin/env bash
# Ctrl+S typed in the floating "Edit Comment" form, in the real window under Xvfb with openbox,
# keys and the pointer through XTEST: split view, a double click on the comment's chip in the
# rendered pane opens the form, the comment's word is typed over and Ctrl+S writes the file
# with the new comment. Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:33 bench/workspace/comment_form_save_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: comment_form_save_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
mkdir -p "$work/doc"
printf 'Alpha one.\n\nSee <!-- a note --> here.\n\nCharlie three.\n' >"$work/doc/c.md"
kova_start "$work/doc/c.md"
ocr_step 01-opened "one."
# The leftmost "here." read in the window is the rendered pane's; the chip sits left of it.
left_here() {
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v x="$X" -v y="$Y" 'index($12, "here") == 1 { printf "%d %d\n", x + $7 / 2, y + ($8 + $10 / 2) / 2 }' |
    sort -n | head -1
}
# Split mode: the toolbar's split button, the third mode button, 107 px in from the right edge.
mx=$((X + WIDTH - 107)) my=$((Y + 94))
xdotool mousemove "$mx" "$my" click 1
sleep 1.5
ocr_step 02-split "one." "three."
read -r hx hy < <(left_here) || true
[ -n "${hx:-}" ] || { echo "no rendered \"here.\"" >&2; exit 1; }
# The chip's word, a little left of "here.".
xdotool mousemove $((hx - 35)) "$hy" click 1
sleep 0.3
xdotool click --repeat 2 --delay 80 1
sleep 1.5
shot "$work/03-form.png"
for k in z q; do xdotool key "$k"; sleep 0.1; done
sleep 0.5
shot "$work/04-typed.png"
xdotool key ctrl+s
sleep 2
shot "$work/05-saved.png"
saved=$(cat "$work/doc/c.md")
echo "saved: $(tr '\n' '|' <<<"$saved")"
check "Ctrl+S in the comment form wrote the new comment" "$(grep -q 'zq' <<<"$saved" && echo yes || echo "unchanged")"
kova_stop
echo "failures: $failures failed: $failed"
[ "$failed" -eq 0 ]
