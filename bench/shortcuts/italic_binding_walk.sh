#!/usr/bin/env bash
# A stored binding in the real `kova` window under Xvfb with openbox and XTEST keys: with
# shortcutPreferences giving italic Ctrl+B, Ctrl+B on a selected line italicises it (checked in
# the saved file), the title bar's Format menu shows Ctrl+B on the Italic row, and Ctrl+C in the
# find field still copies the field's text (read back from the clipboard). Screenshots in
# OUT_DIR, menu rows read with tesseract. Not part of CI.
#   BENCH_DISPLAY=:93 bench/shortcuts/italic_binding_walk.sh KOVA [OUT_DIR]
set -uo pipefail
kova=$(realpath "${1:?usage: italic_binding_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/../workspace/kova_window.sh"
bench_display wm
failures=0
# The centre (screen coordinates) of the first word WORD tesseract reads in the window's top
# ROWS pixels (all of it by default); empty when it reads none.
find_word() {
  local word=$1 rows=${2:-$HEIGHT}
  sleep 0.3
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${WIDTH}x${rows}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v x="$X" -v y="$Y" \
      '$12 == w { printf "%d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2; exit }'
}

printf '# Walk\n\nhello world\n\nSecond paragraph.\n' >"$work/doc.md"
kova_config=$(settings_config interfaceLanguage '"en-US"' shortcutPreferences '{"__windows":{"italic":["Ctrl+B"]}}')
kova_start "$work/doc.md" || exit 1
xdotool windowactivate --sync "$win" 2>/dev/null || true

# Ctrl+B on the selected line, then save.
read -r hx hy < <(find_word hello)
xdotool mousemove "$hx" "$hy" click 1
xdotool key Home shift+End ctrl+b
sleep 0.5
xdotool key ctrl+s
sleep 1.5
shot "$work/01-ctrl-b.png"
line=$(sed -n 3p "$work/doc.md")
case "$line" in
  '*hello world*' | '_hello world_') check "ctrl+b italicises" yes ;;
  *) check "ctrl+b italicises" "line 3 is '$line'"; failures=$((failures + 1)) ;;
esac

# The Format menu: Ctrl+B on the row of Italic, none on Bold's.
read -r fx fy < <(find_word Format 60)
xdotool mousemove "$fx" "$fy" click 1
sleep 0.8
shot "$work/02-format-menu.png"
# The menu alone, below and right of its title: the toolbar behind it would join its rows.
convert "$work/02-format-menu.png" -crop "380x400+$((fx - 40))+$((fy + 15))" -resize 200% "$work/ocr-menu.png"
tesseract "$work/ocr-menu.png" - --psm 6 2>/dev/null >"$work/format-menu.txt" || true
italic_row=$(grep -m1 'Italic' "$work/format-menu.txt" || true)
bold_row=$(grep -m1 'Bold' "$work/format-menu.txt" || true)
if grep -qE 'Ct[a-z]* *\+ *B' <<<"$italic_row"; then check "menu: Italic shows Ctrl+B" yes; else
  check "menu: Italic shows Ctrl+B" "row read as '$italic_row'"; failures=$((failures + 1)); fi
if grep -qE 'Ct[a-z]* *\+' <<<"$bold_row"; then
  check "menu: Bold shows no key" "row read as '$bold_row'"; failures=$((failures + 1)); else check "menu: Bold shows no key" yes; fi
xdotool key Escape Escape
sleep 0.5

# The find field's own Ctrl+C.
xdotool key ctrl+f
sleep 0.5
xdotool type --delay 100 copied
xdotool key ctrl+a ctrl+c
sleep 0.5
shot "$work/03-find-copy.png"
got=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
if [ "$got" = copied ]; then check "find field ctrl+c copies" yes; else
  check "find field ctrl+c copies" "clipboard holds '$got'"; failures=$((failures + 1)); fi
xdotool key Escape
kova_stop
echo "failures: $failures; screenshots in $work"
exit $((failures > 0))
