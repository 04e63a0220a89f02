#!/usr/bin/env bash
# Two windows killed and brought back, in the real window under Xvfb with openbox, keys and the
# pointer through XTEST. Run 1 opens alpha and bravo (one folder), drags bravo's tab out below
# the window into a second window, types a word into each document and ends with kill -9. Run 2
# starts without files and clicks "Restore last workspace": both windows come back, each with
# its typed word, the one that had the folder shows it in its explorer and the dragged-out one
# shows none, and the layouts file (read after Ctrl+Q) keeps each window's own folder.
# Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:33 bench/workspace/crash_restore_windows_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: crash_restore_windows_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
docs="$work/notesdir"
rm -rf "$docs" "$work/data"
mkdir -p "$docs" "$work/data"
printf '# Alpha\n\nalpha text\n' >"$docs/alpha.md"
printf '# Bravo\n\nbravo text\n' >"$docs/bravo.md"
printf '%s\n' "$kova_config" >"$work/data/config.json"
runtime=$(mktemp -d)
chmod 700 "$runtime"

# kova with the run's data folder; waits for a visible window whose title starts with $1.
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
geometry_of() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
words_at() {
  local word=$1
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v x="$X" -v y="$Y" 'index($12, w) == 1 { printf "%d %d %d %d\n", x + $7 / 2, y + $8 / 2, $9 / 2, $10 / 2 }'
}
tab_of() { words_at "$1" | awk -v top="$Y" '$2 > top + 30 && $2 < top + 75 { printf "%d %d\n", $1, $2 + $4 / 2; exit }'; }
# The first word WORD read in the text column (below the strip and toolbar, right of the
# side panel, whose tree lists the same names).
text_word() { words_at "$1" | awk -v top="$Y" -v left="$X" '$2 > top + 110 && $1 > left + 280 { printf "%d %d\n", $1 + $3, $2 + $4 / 2; exit }'; }
type_slowly() {
  local word=$1 i
  for ((i = 0; i < ${#word}; i++)); do
    xdotool key "${word:i:1}"
    sleep 0.05
  done
}
# Clicks after WORD in the text of the window (X, Y, WIDTH, HEIGHT), goes to the line's end
# and types TYPED one key at a time.
type_after() {
  local word=$1 typed=$2 tx ty
  read -r tx ty < <(text_word "$word") || true
  [ -n "${tx:-}" ] || { echo "no \"$word\" to type after" >&2; failures=$((failures + 1)); return; }
  xdotool mousemove "$tx" "$ty" click 1
  sleep 0.4
  xdotool key End
  xdotool key space
  type_slowly "$typed"
  sleep 0.6
}
restore_click() {
  local rx ry
  read -r rx ry < <(words_at Restore | awk '{ print $1 + $3 / 2, $2 + $4 / 2; exit }') || true
  [ -n "${rx:-}" ] || { echo "no Restore button" >&2; failures=$((failures + 1)); return; }
  xdotool mousemove "$rx" "$ry" click 1
  sleep 4
}
window_named() { xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1 || true; }

# ---- run 1: two windows, typing in both, kill -9 ----
start bravo.md "$docs/alpha.md" "$docs/bravo.md"
# Room below the window to drag a tab out into.
xdotool windowsize "$win" 1000 520 windowmove "$win" 40 30
sleep 1
geometry_of "$win"
first=$win
read -r bx by < <(tab_of bravo) || true
[ -n "${bx:-}" ] || { echo "no bravo tab" >&2; exit 1; }
xdotool mousemove $((bx + 10)) "$by" mousedown 1
sleep 0.1
for i in $(seq 1 40); do
  xdotool mousemove $((bx + 10 + i * 5)) $((by + i * 16))
  sleep 0.02
done
sleep 0.3
xdotool mouseup 1
sleep 3
second=$(xdotool search --onlyvisible --name "^bravo.md" 2>/dev/null | grep -v "^$first$" | head -1 || true)
check "bravo was dragged out into a second window" "$([ -n "$second" ] && echo yes || echo none)"
shot "$work/01-two-windows.png"
[ -n "$second" ] || exit 1
geometry_of "$second"
xdotool windowactivate --sync "$second" 2>/dev/null || true
type_after "bravo" "bravotyped"
ocr_step 02-bravo-typed "bravotyped"
geometry_of "$first"
xdotool windowactivate --sync "$first" 2>/dev/null || true
sleep 0.5
type_after "alpha" "alphatyped"
ocr_step 03-alpha-typed "alphatyped"
# The drafts reach the session folders, the layouts file its two windows.
sleep 3
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
check "the layouts file holds two windows" "$(python3 -c "
import json; b = json.load(open('$work/data/kova-tab-layouts-v1.json'))
print('yes' if len(b['windows']) == 2 else [w.get('folder') for w in b['windows']])")"

# ---- run 2: no files, Restore last workspace: both windows, each with its own folder ----
start Kova
ocr_step 04-home "Restore"
restore_click
shot "$work/05-restored.png"
alpha_win=$(window_named alpha.md)
bravo_win=$(window_named bravo.md)
check "alpha's window came back" "$([ -n "$alpha_win" ] && echo yes || echo none)"
check "bravo's window came back" "$([ -n "$bravo_win" ] && echo yes || echo none)"
check "two windows, not one" "$([ "$(xdotool search --onlyvisible --name ' — Kova$' 2>/dev/null | wc -l)" -ge 2 ] && echo yes ||
  xdotool search --onlyvisible --name 'Kova' 2>/dev/null | wc -l)"
if [ -n "$alpha_win" ]; then
  geometry_of "$alpha_win"
  xdotool windowactivate --sync "$alpha_win" 2>/dev/null || true
  ocr_step 06-alpha-back "alphatyped" "notesdir"
fi
if [ -n "$bravo_win" ]; then
  geometry_of "$bravo_win"
  xdotool windowactivate --sync "$bravo_win" 2>/dev/null || true
  # Its window never had a folder: none is shown, least of all alpha's.
  ocr_step 07-bravo-back "bravotyped" "!notesdir"
fi
xdotool key ctrl+q
sleep 1.5
shot "$work/08-quit.png"
# A close prompt for the restored drafts: discard them, the layouts are already written.
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
check "each window keeps its own folder in the layouts file" "$(python3 -c "
import json, os
b = json.load(open('$work/data/kova-tab-layouts-v1.json'))
got = {}
for w in b['windows']:
    for d in w['documents'].values():
        got[os.path.basename(d.get('path') or '')] = w.get('folder')
print('yes' if got.get('alpha.md') == '$docs' and got.get('bravo.md') is None else got)")"
echo "failures: $failures failed: $failed"
[ "$failures" -eq 0 ] && [ "$failed" -eq 0 ]
