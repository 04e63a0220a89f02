#!/usr/bin/env bash
# The outline panel in the real `kova` window on a document of 5,000 headings, under Xvfb with
# openbox and xdotool (XTEST): the card lists the headings; a click on a row, Down, Down, Enter
# jump; row 0 dragged into the After zone of row 2 and saved writes that section moved; Ctrl+Z
# and a save give the original bytes back; a card drag saves `outlinePanelPosition` and a new
# window opens the card there. Screenshots of each step go to WORK_DIR; the frame profile's
# input-to-paint of an outline jump (Enter on a row) is printed beside a plain caret move.
# Not part of CI.
#
#   bench/workspace/outline_walk.sh KOVA [WORK_DIR] [LANGUAGE] [THEME]
#
# LANGUAGE is the interfaceLanguage setting (en-US by default), THEME the themeMode (light).
set -euo pipefail
kova=$(realpath "${1:?usage: outline_walk.sh KOVA [WORK_DIR] [LANGUAGE] [THEME]}")
work=${2:-$(mktemp -d)}
language=${3:-en-US}
theme=${4:-light}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
mkdir -p "$work"
# Each check that does not hold is counted; the walk exits 1 when any did not.
failures=0

# Five sibling H2 sections, then 999 chapters of one H1 and four H2 each: 5,000 headings.
doc="$work/outline.md"
python3 - "$doc" <<'PY'
import sys
out = [f"## Note {n}\n\nNote {n} text.\n" for n in range(5)]
for c in range(999):
    out.append(f"# {c + 1} Chapter {c}\n\nChapter {c} opens here.\n")
    for s in range(4):
        out.append(f"## {c + 1}.{s + 1} Section {c}.{s}\n\nText of section {c}.{s}.\n")
open(sys.argv[1], "w").write("\n".join(out))
PY
cp "$doc" "$work/original.md"
# Screen text, for waiting on what the window shows.
ocr() { shot "$work/ocr.png"; tesseract "$work/ocr.png" - 2>/dev/null; }
wait_loaded() {
  for _ in $(seq 60); do
    if ocr | grep -q "Note 4"; then return; fi
    sleep 1
  done
  echo "the outline never listed its rows" >&2
}

bench_display wm
kova_config=$(settings_config interfaceLanguage "\"$language\"" themeMode "\"$theme\"")
kova_start "$doc"
eval "$(xdotool getwindowgeometry --shell "$win")"

# The card's default place: 16 px from the editor area's right edge, 168 px below the window's
# top; rows start 54 px below the card's top and are 32 px apart.
card_left=$((X + WIDTH - 16 - 220))
card_top=$((Y + 168))
row_x=$((card_left + 110))
row_y() { echo $((card_top + 54 + $1 * 32 + 12)); }
wait_loaded
# The window takes its first click to become active, as on a desktop.
xdotool mousemove "$text_x" "$text_y" click 1
sleep 0.5
shot "$work/01-card.png"
tesseract "$work/01-card.png" - 2>/dev/null | grep -E "Chapter|Section|大纲|outline|Outline|アウトライン" | head -5 || true

# A hovered row and the active heading.
xdotool mousemove "$row_x" "$(row_y 3)"
sleep 0.6
shot "$work/02-hover.png"

# A click on row 1 jumps, then Down, Down, Enter.
xdotool mousemove "$row_x" "$(row_y 1)" click 1
sleep 1
xdotool key Down Down Return
sleep 1.5
shot "$work/03-jumped.png"

# Row 0 into the After zone of row 2 (26 px into its 32 px item); the drop line shows first.
xdotool mousemove "$row_x" "$(row_y 0)" mousedown 1
for dy in 2 4 8 16 24 32 40 48 56 64 72 80; do
  xdotool mousemove "$row_x" $(($(row_y 0) + dy))
  sleep 0.05
done
sleep 0.4
shot "$work/04-drop-line.png"
xdotool mouseup 1
sleep 1.5
xdotool key ctrl+s
sleep 2
python3 - "$work/original.md" "$doc" <<'PY' || failures=$((failures + 1))
import sys
orig = open(sys.argv[1]).read()
now = open(sys.argv[2]).read()
# Row 0's section (its heading and paragraph) now follows row 2's.
parts = orig.split("\n\n## Note ")
sections = [parts[0]] + ["## Note " + p for p in parts[1:]]
want = "\n\n".join([sections[1], sections[2], sections[0]] + sections[3:])
print("drag moved the section:", "yes" if now == want else "NO", f"({len(now)} bytes)")
sys.exit(0 if now == want else 1)
PY
# One Ctrl+Z and a save give the original bytes back.
xdotool key ctrl+z
sleep 1.5
xdotool key ctrl+s
sleep 2
if cmp -s "$work/original.md" "$doc"; then echo "undo restores the original bytes: yes"; else echo "undo restores the original bytes: NO"; failures=$((failures + 1)); fi

# An invalid drop: row 5 (a chapter) onto its own section (row 6), Inside.
xdotool mousemove "$row_x" "$(row_y 5)" mousedown 1
for dy in 3 6 12 20 28 34; do
  xdotool mousemove "$row_x" $(($(row_y 5) + dy))
  sleep 0.05
done
sleep 0.3
shot "$work/05-invalid-drop.png"
xdotool mouseup 1
sleep 0.5
shot "$work/06-move-blocked.png"

# The card dragged by its title bar out of the window's left edge and released there: it goes
# back to its place and nothing is saved.
xdotool mousemove $((card_left + 60)) $((card_top + 27)) mousedown 1
for step in $(seq 24); do
  x=$((card_left + 60 - step * 60))
  [ "$x" -lt 10 ] && x=10
  xdotool mousemove "$x" $((card_top + 27))
  sleep 0.03
done
shot "$work/07a-dragged-out.png"
xdotool mouseup 1
sleep 1
shot "$work/07b-back.png"
grep -q outlinePanelPosition "$work/data/config.json" 2>/dev/null && echo "released outside: saved (unexpected)" ||
  echo "released outside the window: back in place, nothing saved"

# The card dragged by its title bar 300 px left and 100 px down; its place is saved.
xdotool mousemove $((card_left + 60)) $((card_top + 27)) mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((card_left + 60 - step * 50)) $((card_top + 27 + step * 17))
  sleep 0.05
done
xdotool mouseup 1
sleep 1
shot "$work/07-card-moved.png"
python3 -c "
import json,sys
c=json.load(open('$work/data/config.json'))
print('outlinePanelPosition:', c['app']['settings']['outlinePanelPosition']['value_json'])"

kova_stop
cp "$work/data/config.json" "$work/saved-config.json"

# A new window on the same settings places the card at the saved place.
kova_config=$(cat "$work/saved-config.json")
kova_start "$work/original.md"
wait_loaded
shot "$work/08-new-window.png"
kova_stop

# A document without headings: the empty state.
printf 'Only a paragraph, no headings.\n' >"$work/plain.md"
kova_config=$(settings_config interfaceLanguage "\"$language\"" themeMode "\"$theme\"")
kova_start "$work/plain.md"
sleep 4
shot "$work/09-empty.png"
kova_stop

# The frame profile's input-to-paint: row clicks that jump, then plain caret moves. Pointer
# motion over the rows (hover fades, no input) paints the frames that make the profile report.
wiggle() {
  for _ in $(seq 40); do
    for r in 1 3 5 7; do xdotool mousemove "$row_x" "$(row_y $r)"; sleep 0.03; done
  done
  sleep 1
}
kova_config=$(settings_config interfaceLanguage "\"$language\"" themeMode "\"$theme\"")
kova_start "$work/original.md"
wait_loaded
xdotool mousemove "$text_x" "$text_y" click 1
sleep 0.5
for _ in $(seq 10); do
  for r in 12 2; do xdotool mousemove "$row_x" "$(row_y $r)" click 1; sleep 0.8; done
done
wiggle
echo "row click to paint: $(cat "$work/frames.json" 2>/dev/null)"
kova_stop
kova_start "$work/original.md"
wait_loaded
xdotool mousemove "$text_x" "$text_y" click 1
sleep 0.5
for _ in $(seq 20); do xdotool key Down; sleep 0.3; done
wiggle
echo "caret move to paint: $(cat "$work/frames.json" 2>/dev/null)"
kova_stop
echo "screenshots in $work"
if [ "$failures" -gt 0 ]; then echo "$failures check(s) did not hold"; exit 1; fi
