#!/usr/bin/env bash
# Side-by-side pairs in the real window, under Xvfb with openbox: `kova alpha.md bravo.md`, a
# right press on bravo's tab, Return on "Combine with another tab" and on alpha shows both
# documents; Home and End on the divider move the split; typing into bravo and Ctrl+W answered
# Save closes both tabs and writes only bravo.md. A second run types, swaps and ungroups from the
# pair's menu (the text stays), then locks alpha with Ctrl+Shift+R (typing does nothing until it
# is pressed again). Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:21 THEME=light LANG_UI=en-US bench/workspace/comparison_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: comparison_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
kova_config=$(settings_config themeMode "\"${THEME:-light}\"" interfaceLanguage "\"${LANG_UI:-en-US}\"")

# Both files, bravo last (active).
start_two() {
  printf '# Alpha\n\nalpha text\n' >"$work/alpha.md"
  printf '# Bravo\n\nbravo text\n' >"$work/bravo.md"
  rm -rf "$work/data"; mkdir -p "$work/data"
  printf '%s\n' "$kova_config" >"$work/data/config.json"
  local runtime; runtime=$(mktemp -d); chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$work/alpha.md" "$work/bravo.md" >"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --name "^bravo.md" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window" >&2; exit 1; }
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
}
# Left x, top y, width of each word WORD tesseract reads in the window, one a line.
words_at() {
  local word=$1
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v x="$X" -v y="$Y" 'index($12, w) == 1 { printf "%d %d %d %d\n", x + $7 / 2, y + $8 / 2, $9 / 2, $10 / 2 }'
}
# Tab row: the strip's word WORD (the first one in the top 60 px).
tab_of() { words_at "$1" | awk -v top="$Y" '$2 > top + 35 && $2 < top + 70 { print $1 + $3 / 2, $2 + $4 / 2; exit }'; }
combine_bravo_onto_alpha() {
  read -r tx ty < <(tab_of bravo)
  xdotool mousemove "$tx" "$ty" click 3
  sleep 0.6
  shot "$work/${tag}-01-menu.png"
  xdotool key Return
  sleep 0.5
  shot "$work/${tag}-02-combine-page.png"
  xdotool key Return
  sleep 1
}
# The divider: 8 px left of the right pane's header text start minus its handle and icon.
divider_x() {
  words_at bravo | awk -v top="$Y" '$2 > top + 60 { print $1 - 12 - 45 ; exit }'
}
tag=${THEME:-light}-${LANG_UI:-en-US}

# ---- run 1: combine, divider keys, type and close with Save ----
start_two
combine_bravo_onto_alpha
ocr_step "${tag}-03-pair" "Alpha" "Bravo" "alpha text" "bravo text"
dx=$(divider_x || true)
if [ -n "$dx" ]; then
  xdotool mousemove "$dx" $((Y + HEIGHT / 2)) mousedown 1 mouseup 1
  xdotool key Home
  sleep 0.4
  shot "$work/${tag}-04-home.png"
  xdotool key End
  sleep 0.4
  shot "$work/${tag}-05-end.png"
  xdotool key Home shift+Right shift+Right shift+Right
  sleep 0.4
  shot "$work/${tag}-06-half.png"
fi
# Into bravo's text, type, Ctrl+W, Save.
read -r bx by bw bh < <(words_at bravo | awk -v top="$Y" -v left="$X" '$2 > top + 150 && $1 > left + 260 { print; exit }')
xdotool mousemove $((bx + bw + 30)) $((by + bh / 2)) click 1
xdotool key End
xdotool type --delay 40 " typed"
sleep 1.5
xdotool key ctrl+w
# The prompt comes once the typed text has reached the document.
for _ in $(seq 30); do
  sleep 0.2
  words_at Save | grep -q . && break
  words_at 保存 | grep -q . && break
done
sleep 0.5
shot "$work/${tag}-07-prompt.png"
xdotool key Return
sleep 2.5
shot "$work/${tag}-08-closed.png"
check "bravo.md written" "$(grep -q typed "$work/bravo.md" && echo yes || cat "$work/bravo.md")"
check "alpha.md untouched" "$([ "$(cat "$work/alpha.md")" = "$(printf '# Alpha\n\nalpha text')" ] && echo yes || cat "$work/alpha.md")"
kova_stop

# ---- run 2: type, swap, ungroup, lock ----
start_two
combine_bravo_onto_alpha
read -r bx by bw bh < <(words_at bravo | awk -v top="$Y" -v left="$X" '$2 > top + 150 && $1 > left + 260 { print; exit }')
xdotool mousemove $((bx + bw + 30)) $((by + bh / 2)) click 1
xdotool key End
xdotool type --delay 40 " kept"
sleep 1
# The pair's tab: with its changed dot the title is cut after the first member's name.
tx=; read -r tx ty < <(tab_of bravo) || true
[ -n "${tx:-}" ] || read -r tx ty < <(tab_of alpha)
xdotool mousemove "$tx" "$ty" click 3
sleep 0.6
shot "$work/${tag}-09-pair-menu.png"
xdotool key Return  # Swap sides
ocr_step "${tag}-10-swapped" "bravo text kept" "alpha text"
tx=; read -r tx ty < <(tab_of bravo) || true
[ -n "${tx:-}" ] || read -r tx ty < <(tab_of alpha)
xdotool mousemove "$tx" "$ty" click 3
sleep 0.6
xdotool key Down Return  # Ungroup
ocr_step "${tag}-11-ungrouped" "bravo text"
# alpha: its tab, then the lock.
read -r tx ty < <(tab_of alpha)
xdotool mousemove "$tx" "$ty" click 1
sleep 0.8
read -r ax ay aw ah < <(words_at alpha | awk -v top="$Y" -v left="$X" '$2 > top + 150 && $1 > left + 260 { print; exit }')
xdotool mousemove $((ax + aw + 30)) $((ay + ah / 2)) click 1
xdotool key End ctrl+shift+r
sleep 0.5
xdotool type --delay 40 " nope"
ocr_step "${tag}-12-locked" "!nope"
xdotool key ctrl+shift+r
sleep 0.5
xdotool type --delay 40 " yes"
ocr_step "${tag}-13-unlocked" "alpha text yes"
kova_stop
echo "failures: $failures failed: $failed"
[ "$failures" -eq 0 ] && [ "$failed" -eq 0 ]
