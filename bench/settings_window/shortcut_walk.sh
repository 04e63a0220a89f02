#!/usr/bin/env bash
# The shortcut editor in the real `kova` under Xvfb with openbox, keys and clicks through XTEST.
# en-US, the whole road:
#   1. Ctrl+, opens Preferences; "Keyboard shortcuts"; "code" typed in the search leaves the rows
#      of the code commands; a click on the keycap Ctrl+Shift+K opens its editor;
#   2. Add binding, Ctrl+Alt+K, Enter: config.json holds ["Ctrl+Shift+K", "Ctrl+Alt+K"] for
#      insert-code-block; Escape, Escape closes the editor, then the window;
#   3. in the document Ctrl+Alt+K inserts a code block (saved with Ctrl+S, the file holds the
#      fence) and the Paragraph menu shows both chords;
#   4. again in the editor: Add binding, Ctrl+B shows the conflict with "Bold", stores nothing;
#   5. More, "Reset all to defaults", the confirmation: config.json holds ["Ctrl+Shift+K"];
#   6. the reference panel opens and Escape closes it; Ctrl+Q quits with code 0.
# Every language, theme and width: screenshots of the page, of the editor with the conflict,
# of the More menu with its confirmation and of the reference panel, in OUT/LANG-THEME-WIDTH/.
#   BENCH_DISPLAY=:36 bench/settings_window/shortcut_walk.sh KOVA OUT [LANG] [THEME] [WIDTH]
set -uo pipefail
kova=$(realpath "${1:?usage: shortcut_walk.sh KOVA OUT [LANG] [THEME] [WIDTH]}")
lang=${3:-en-US}
theme=${4:-light}
width=${5:-1000}
out=$(realpath -m "${2:?usage: shortcut_walk.sh KOVA OUT [LANG] [THEME] [WIDTH]}")/$lang-$theme-$width
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$out
. "$here/walk_common.sh"
# The stored insert-code-block list, as compact JSON ("" when none).
code_block() {
  python3 - "$work/data/config.json" <<'PY' 2>/dev/null
import json, sys
s = json.load(open(sys.argv[1]))["app"]["settings"].get("shortcutPreferences")
v = json.loads(s["value_json"]) if s else {}
print(json.dumps(v.get("__windows", {}).get("insert-code-block", ""), separators=(",", ":")))
PY
}
# The screen centre of a word WORD that tesseract reads in the settings window (WHICH: first,
# last (the default), leftmost or its number in reading order), or nothing.
find_word() {
  local word=$1 which=${2:-last}
  shot "$work/find.png"
  convert "$work/find.png" -crop "${SW}x${SH}+${SX}+${SY}" -resize 200% "$work/find-crop.png"
  tesseract "$work/find-crop.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v x="$SX" -v y="$SY" -v which="$which" '
      index($12, w) == 1 { at = sprintf("%d %d", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2); n++
                           if ((which == "first" && n == 1) || which == n) chosen = at
                           if (which == "leftmost" && (left == "" || $7 < left)) { left = $7; chosen = at } }
      END { if (which == "last") print at; else print chosen }'
}
click_word() {
  local at
  at=$(find_word "$@")
  [ -n "$at" ] || { fail "no \"$1\" on screen"; return 1; }
  set -- $at
  xdotool mousemove "$1" "$2" click 1
  sleep 0.6
}

# The shared opening, but at the walk's width and on the Keyboard shortcuts page.
open_settings() {
  xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.4
  xdotool key ctrl+comma
  sw=
  for _ in $(seq 50); do sw=$(settings_window | head -1); [ -n "$sw" ] && break; sleep 0.1; done
  [ -n "$sw" ] || { fail "no settings window"; return 1; }
  sleep 0.8
  xdotool windowsize "$sw" "$width" 620
  sleep 0.8
  eval "$(xdotool getwindowgeometry --shell "$sw")"
  SX=$X SY=$Y SW=$WIDTH SH=$HEIGHT
  # Keyboard shortcuts: the third entry, 38 px high and 4 px apart from 42 + 12 below the top.
  xdotool mousemove $((SX + 60)) $((SY + 42 + 12 + 2 * 42 + 19)) click 1
  sleep 0.8
}
# The page's fixed places: the search field and "···" on the toolbar row.
search_at() { echo "$((SX + 212 + 24 + 120)) $((SY + 42 + 18 + 16))"; }
more_at() { echo "$((SX + SW - 24 - 17)) $((SY + 42 + 18 + 16))"; }
search_code() {
  set -- $(search_at)
  xdotool mousemove "$1" "$2" click 1
  sleep 0.3
  xdotool type --delay 60 code
  sleep 0.8
}
# The editor of insert-code-block: the keycap Ctrl+Shift+K of its row (the first one read).
open_code_editor() { click_word "Ctrl+Shift+K" first; }

mkdir -p "$work/docs"
printf '# Notes\n\nSome text.\n' >"$work/docs/notes.md"
kova_config=$(settings_config interfaceLanguage "\"$lang\"" themeMode "\"$theme\"")
kova_start "$work/docs/notes.md"
main=$win

open_settings || exit 1
shot "$work/page.png"
search_code
shot "$work/search-code.png"
if [ "$lang" = en-US ]; then
  convert "$work/search-code.png" -crop "${SW}x${SH}+${SX}+${SY}" -resize 200% "$work/ocr.png"
  read_page=$(tesseract "$work/ocr.png" - --psm 11 2>/dev/null)
  grep -q "Insert code block" <<<"$read_page" || fail "no \"Insert code block\" row for \"code\""
  grep -q "Bold" <<<"$read_page" && fail "\"Bold\" still listed for \"code\""

  # 2. Add Ctrl+Alt+K, Enter.
  open_code_editor
  shot "$work/editor.png"
  click_word "Add"
  xdotool key ctrl+alt+k
  sleep 0.5
  shot "$work/captured.png"
  xdotool key Return
  sleep 0.8
  got=$(code_block)
  echo "after Enter: insert-code-block $got"
  [ "$got" = '["Ctrl+Shift+K","Ctrl+Alt+K"]' ] || fail "stored $got"
  shot "$work/applied.png"
  xdotool key Escape; sleep 0.5
  xdotool key Escape; sleep 0.8
  [ -z "$(settings_window)" ] || fail "Escape, Escape left the settings window open"

  # 3. The new chord in the document, and the Paragraph menu.
  xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove "$text_x" "$text_y" click 1; sleep 0.3
  xdotool key ctrl+End; sleep 0.2
  xdotool key Return; sleep 0.2
  xdotool key ctrl+alt+k; sleep 0.6
  xdotool type --delay 50 "let x"
  sleep 0.3
  xdotool key ctrl+s; sleep 1.2
  shot "$work/document.png"
  if grep -q '^```' "$work/docs/notes.md"; then echo "Ctrl+Alt+K inserted: $(tr '\n' '|' <"$work/docs/notes.md")"
  else fail "no code block after Ctrl+Alt+K: $(tr '\n' '|' <"$work/docs/notes.md")"; fi
  shot "$work/main.png"
  convert "$work/main.png" -crop "${WIDTH}x50+${X}+${Y}" -resize 200% "$work/bar.png"
  at=$(tesseract "$work/bar.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v x="$X" -v y="$Y" '$12 == "Paragraph" { printf "%d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2; exit }')
  if [ -n "$at" ]; then
    set -- $at
    xdotool mousemove "$1" "$2" click 1
    sleep 0.8
    shot "$work/paragraph-menu.png"
    convert "$work/paragraph-menu.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/menu-crop.png"
    menu=$(tesseract "$work/menu-crop.png" - --psm 11 2>/dev/null)
    grep -q "Ctrl+Alt+K" <<<"$menu" || fail "the Paragraph menu does not show Ctrl+Alt+K"
    grep -q "Ctrl+Shift+K" <<<"$menu" || fail "the Paragraph menu does not show Ctrl+Shift+K"
    xdotool key Escape; sleep 0.3
  else
    fail "no Paragraph menu in the title bar"
  fi

  # 4. Ctrl+B is Bold's: refused, nothing stored.
  open_settings || exit 1
  search_code
  open_code_editor
  click_word "Add"
  xdotool key ctrl+b
  sleep 0.6
  shot "$work/editor-conflict.png"
  convert "$work/editor-conflict.png" -crop "${SW}x${SH}+${SX}+${SY}" -resize 200% "$work/ocr.png"
  grep -q "Bold" <<<"$(tesseract "$work/ocr.png" - --psm 11 2>/dev/null)" || fail "no conflict with Bold shown"
  xdotool key Return; sleep 0.5
  got=$(code_block)
  [ "$got" = '["Ctrl+Shift+K","Ctrl+Alt+K"]' ] || fail "Ctrl+B changed the list to $got"
  xdotool key Escape; sleep 0.4
  xdotool key Escape; sleep 0.6

  # 5. Reset all.
  set -- $(more_at)
  xdotool mousemove "$1" "$2" click 1; sleep 0.6
  shot "$work/more-menu.png"
  click_word "Reset"
  shot "$work/more-confirm.png"
  click_word "Reset" last
  sleep 0.6
  got=$(code_block)
  echo "after Reset all: insert-code-block $got"
  [ "$got" = '["Ctrl+Shift+K"]' ] || fail "Reset all stored $got"

  # 6. The reference panel.
  click_word "Shortcut" last
  shot "$work/reference.png"
  convert "$work/reference.png" -crop "${SW}x${SH}+${SX}+${SY}" -resize 200% "$work/ocr.png"
  grep -q "primary modifier" <<<"$(tesseract "$work/ocr.png" - --psm 11 2>/dev/null)" || fail "no reference panel"
  xdotool key Escape; sleep 0.4
  xdotool key Escape; sleep 0.6
else
  # The same views by position and by keycap: the texts are in another language.
  open_code_editor
  # The editor's keycap, left of the default line's text: record it again.
  click_word "Ctrl+Shift+K" leftmost
  xdotool key ctrl+b
  sleep 0.6
  shot "$work/editor-conflict.png"
  xdotool key Escape; sleep 0.4
  xdotool key Escape; sleep 0.6
  set -- $(more_at)
  xdotool mousemove "$1" "$2" click 1; sleep 0.6
  shot "$work/more-menu.png"
  # The menu hangs under "···", right-aligned, 300 px wide: its one button.
  xdotool mousemove $((SX + SW - 24 - 300 + 16 + 40)) $((SY + 42 + 18 + 32 + 6 + 16 + 15 + 5)) click 1; sleep 0.6
  shot "$work/more-confirm.png"
  xdotool key Escape; sleep 0.4
  # The reference button: below the two rows "code" leaves.
  xdotool mousemove $((SX + 212 + 24 + 30)) $((SY + 42 + 100 + 40 + 42 + 40 + 42 + 14 + 14)) click 1; sleep 0.6
  shot "$work/reference.png"
  xdotool key Escape; sleep 0.4
fi

xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.4
xdotool key ctrl+q
code=
for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; code=$?; break; fi
  sleep 0.1
done
[ "$code" = 0 ] || fail "Ctrl+Q exit code ${code:-(still running)}"
pid=
echo "screenshots in $out"
[ "$failures" = 0 ] && echo "shortcut walk: ok" || { echo "shortcut walk: $failures failures"; exit 1; }
