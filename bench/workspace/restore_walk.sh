#!/usr/bin/env bash
# A window's layout coming back in the real window, under Xvfb with openbox. Run 1 opens alpha,
# bravo and charlie, clicks bravo's tab and quits with Ctrl+Q. Run 2 starts without files and
# clicks "Restore last workspace": bravo is shown and the new session folder holds one
# document's recovery folder; a click on alpha's tab opens alpha then (two folders). Run 2 then
# combines charlie with alpha, moves the divider to 30 % (Home, Shift+Right) and quits; run 3
# restores again: the pair at 30 %, the explorer's folder and the active tab are back. Run 4 puts
# a FIFO where the layouts file is: the window still opens and the layouts are saved again.
# Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:21 bench/workspace/restore_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: restore_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
docs="$work/docs"
rm -rf "$docs" "$work/data"
mkdir -p "$docs" "$work/data"
printf '# Alpha\n\nalpha text\n' >"$docs/alpha.md"
printf '# Bravo\n\nbravo text\n' >"$docs/bravo.md"
printf '# Charlie\n\ncharlie text\n' >"$docs/charlie.md"
printf '%s\n' "$kova_config" >"$work/data/config.json"
runtime=$(mktemp -d)
chmod 700 "$runtime"

# kova with the run's data folder; waits for a window whose title starts with $1.
start() {
  local title=$1
  shift
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$@" >>"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name "^$title" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window $title" >&2; exit 1; }
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
}
quit() {
  xdotool key ctrl+q
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid" 2>/dev/null || true
}
words_at() {
  local word=$1
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v x="$X" -v y="$Y" 'index($12, w) == 1 { printf "%d %d %d %d\n", x + $7 / 2, y + $8 / 2, $9 / 2, $10 / 2 }'
}
tab_of() { words_at "$1" | awk -v top="$Y" '$2 > top + 35 && $2 < top + 70 { print $1 + $3 / 2, $2 + $4 / 2; exit }'; }
# Recovery folders in the session folder of the running kova.
recovery_folders() {
  local folder
  folder=$(ls -d "$work/data/kova-sessions/$pid-"* 2>/dev/null | head -1)
  [ -n "$folder" ] || { echo 0; return; }
  find "$folder" -mindepth 1 -maxdepth 1 -type d | wc -l
}
restore_click() {
  local rx ry
  read -r rx ry < <(words_at Restore | awk '{ print $1 + $3 / 2, $2 + $4 / 2; exit }')  || true
  [ -n "${rx:-}" ] || { echo "no Restore button" >&2; failures=$((failures + 1)); return; }
  xdotool mousemove "$rx" "$ry" click 1
  sleep 2
}

# ---- run 1: three tabs, bravo active ----
start charlie.md "$docs/alpha.md" "$docs/bravo.md" "$docs/charlie.md"
read -r tx ty < <(tab_of bravo) || true
xdotool mousemove "$tx" "$ty" click 1
ocr_step 01-saved "bravo text"
quit
check "the layout holds three documents" "$(python3 -c "
import json; b = json.load(open('$work/data/kova-tab-layouts-v1.json'))
print('yes' if len(b['windows']) == 1 and len(b['windows'][0]['documents']) == 3 else b)")"

# ---- run 2: restore; one document opened; a click opens another ----
start Kova
ocr_step 02-home "Restore"
restore_click
ocr_step 03-restored "bravo text" "alpha" "charlie" "!alpha text"
check "one recovery folder after the restore" "$([ "$(recovery_folders)" = 1 ] && echo yes || recovery_folders)"
read -r tx ty < <(tab_of alpha) || true
xdotool mousemove "$tx" "$ty" click 1
sleep 1.5
ocr_step 04-alpha-clicked "alpha text"
check "two recovery folders after the click" "$([ "$(recovery_folders)" = 2 ] && echo yes || recovery_folders)"
# charlie (not opened yet) beside alpha, the divider at 30 %.
read -r tx ty < <(tab_of charlie) || true
xdotool mousemove "$tx" "$ty" click 3
sleep 0.6
shot "$work/05-menu.png"
xdotool key Return
sleep 0.5
shot "$work/06-combine-page.png"
xdotool key Return
sleep 1.5
ocr_step 07-pair "alpha text" "charlie text"
read -r cx cy < <(words_at charlie | awk -v top="$Y" '$2 > top + 60 { print $1, $2; exit }') || true
if [ -n "${cx:-}" ]; then
  xdotool mousemove $((cx - 12 - 45)) $((Y + HEIGHT / 2)) mousedown 1 mouseup 1
  xdotool key Home shift+Right
  sleep 0.6
fi
ocr_step 08-pair-30 "alpha text" "charlie text"
sleep 0.5
quit
check "the pair is saved at 30 %" "$(python3 -c "
import json; b = json.load(open('$work/data/kova-tab-layouts-v1.json'))
pairs = [i['Pair'] for i in b['windows'][-1]['items'] if 'Pair' in i]
print('yes' if pairs and abs(pairs[0]['ratio'] - 0.3) < 0.01 else b['windows'][-1]['items'])")"

# ---- run 3: the pair, the folder and the active tab come back ----
start Kova
restore_click
ocr_step 09-back "alpha text" "charlie text" "docs"
check "the folder came back" "$(python3 -c "
import json; b = json.load(open('$work/data/kova-tab-layouts-v1.json'))
print('yes' if b['windows'][-1]['folder'] == '$docs' else b['windows'][-1]['folder'])")"
quit

# ---- run 4: a FIFO in the layouts file's place: the window opens at once, the FIFO is moved
# aside and the next change is saved into a new file ----
rm -f "$work/data/kova-tab-layouts-v1.json"
mkfifo "$work/data/kova-tab-layouts-v1.json"
started=$(date +%s%N)
XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$docs/alpha.md" >>"$work/kova.log" 2>&1 &
pid=$!
win=
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name "^alpha.md" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.05
done
shown_ms=$(( ($(date +%s%N) - started) / 1000000 ))
echo "window after a FIFO: ${shown_ms} ms (a sanitized build)"
check "a window despite the FIFO" "$([ -n "$win" ] && echo yes || echo none)"
sleep 3
eval "$(xdotool getwindowgeometry --shell "$win")"
ocr_step 10-fifo "alpha text"
quit
check "the FIFO is moved aside" "$(ls "$work/data" | grep -q 'kova-tab-layouts-v1.json.unreadable-' && echo yes || ls "$work/data")"
check "the layouts are saved again" "$([ -f "$work/data/kova-tab-layouts-v1.json" ] && python3 -c "
import json; b = json.load(open('$work/data/kova-tab-layouts-v1.json')); print('yes' if b['windows'] else b)" || echo missing)"
echo "failures: $failures failed: $failed"
[ "$failures" -eq 0 ] && [ "$failed" -eq 0 ]
