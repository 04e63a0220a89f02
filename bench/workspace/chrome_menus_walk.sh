#!/usr/bin/env bash
# The title-bar menus of the real window, as a person uses them, under Xvfb with openbox: F10
# shows File and Escape removes it; F10 then Left shows View with its checks; Bottom Right,
# Open recent and Heading open beside their rows; a mouse click on Format, then on Bold, bolds
# the selected line (checked in the saved file); a right press in the bar's empty middle opens
# the window menu; a 700 px high window has compact rows; then dark and zh-CN. Every step
# leaves a screenshot in OUT_DIR, and the words each should show are read back with tesseract.
# Not part of CI.
#   BENCH_DISPLAY=:102 bench/workspace/chrome_menus_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: chrome_menus_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm

failures=0
# The centre (screen coordinates) of the first word WORD that tesseract reads in the window's
# top ROWS pixels (all of it by default); empty when it reads none.
find_word() {
  local word=$1 rows=${2:-$HEIGHT}
  sleep 0.3  # a closed menu fades out first
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${WIDTH}x${rows}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v x="$X" -v y="$Y" \
      '$12 == w { printf "%d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2; exit }'
}
keys() { for k in "$@"; do xdotool key "$k"; done; }

printf '# Walk\n\nhello world\n\nSecond paragraph.\n' >"$work/doc.md"
kova_start "$work/doc.md"
xdotool windowactivate --sync "$win" 2>/dev/null || true

keys F10
ocr_step 01-file "New Markdown" "Open recent" "Quit"
keys Escape
ocr_step 02-closed
keys F10 Left
ocr_step 03-view "Semantic" "Show sidebar" "Bottom Right"
keys Down Down Down Down Down Down Down Down Down Right
ocr_step 04-view-bottom-right "Document stats" "Edit lock button"
keys Escape Escape F10 Down Down Down Down Down Right
# The highlighted entry and the muted "No recent records" are beyond tesseract; look at the shot.
ocr_step 05-file-open-recent "New Markdown" "Recover unsaved"
keys Escape Escape
read -r px py < <(find_word Paragraph 60)
xdotool mousemove "$px" "$py" click 1
sleep 0.5
xdotool mousemove "$px" $((py + 40)) mousemove $((px + 5)) $((py + 44))
ocr_step 06-paragraph-heading "Heading 1" "Heading 6"
keys Escape Escape

# The line "hello world" selected, then Format and Bold with the mouse.
read -r hx hy < <(find_word hello)
xdotool mousemove "$hx" "$hy" click 1
keys Home shift+End
read -r fx fy < <(find_word Format 60)
xdotool mousemove "$fx" "$fy" click 1
ocr_step 07-format "Bold" "Italic"
read -r bx by < <(find_word Bold)
xdotool mousemove "$bx" "$by" click 1
sleep 0.5
keys ctrl+s
sleep 1.5
ocr_step 08-bold
if grep -qF '**hello world**' "$work/doc.md"; then echo "bold: saved"; else
  echo "bold: the file holds $(sed -n 3p "$work/doc.md")" >&2
  failures=$((failures + 1))
fi

# The window menu at a right press in the bar's empty middle.
xdotool mousemove $((X + WIDTH / 2 - 200)) $((Y + 20)) click 3
ocr_step 09-window-menu "Minimize" "Close window"
keys Escape

# A window 700 high: compact rows.
xdotool windowsize "$win" 1200 700
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
keys F10 Left Down Down Down Down Down Down Down Down Down Down Right
ocr_step 10-compact-700 "Zoom in" "Fine typography"
keys Escape Escape
kova_stop

# Dark, in zh-CN.
kova_config=$(settings_config themeMode '"dark"' interfaceLanguage '"zh-CN"')
kova_start "$work/doc.md"
xdotool windowactivate --sync "$win" 2>/dev/null || true
keys F10 Down Down Down Down Down Right
ocr_step 11-dark-zh-CN-file
keys Escape Escape F10 Left Down Down Down Down Down Down Down Down Down Down Right
ocr_step 12-dark-zh-CN-view
kova_stop

echo "failures: $failures"
[ "$failures" -eq 0 ]
