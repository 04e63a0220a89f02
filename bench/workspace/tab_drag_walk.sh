#!/usr/bin/env bash
# Tabs dragged in the real window, under Xvfb with openbox, with the pointer pressed, moved and
# released through XTEST. Run 1: of alpha, bravo and charlie, charlie dropped on alpha's left
# quarter goes before it, bravo dropped on alpha's middle pairs them, charlie dragged out below
# the window opens a second window holding it; the layouts file written at quit holds the pair
# and charlie's window. Run 2: bravo, edited and unsaved, dragged onto a second window's strip
# arrives with its text and undo history, the file on disk unchanged, and asking for bravo.md
# again brings no second tab. Run 3: Escape during a drag drops nothing; a pair member dragged
# out by its header's handle goes to the end and leaves its partner in the pair's place. Screenshots (the drop indicators and the floating label) in
# OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:33 THEME=light LANG_UI=en-US bench/workspace/tab_drag_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: tab_drag_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
kova_config=$(settings_config themeMode "\"${THEME:-light}\"" interfaceLanguage "\"${LANG_UI:-en-US}\"")
tag=${THEME:-light}

start_three() {
  printf '# Alpha\n\nalpha text\n' >"$work/alpha.md"
  printf '# Bravo\n\nbravo text\n' >"$work/bravo.md"
  printf '# Charlie\n\ncharlie text\n' >"$work/charlie.md"
  rm -rf "$work/data"; mkdir -p "$work/data"
  printf '%s\n' "$kova_config" >"$work/data/config.json"
  runtime=$(mktemp -d); chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$work/alpha.md" "$work/bravo.md" "$work/charlie.md" \
    >"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --name "^charlie.md" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window" >&2; exit 1; }
  sleep 3
  # Room below the window to drag a tab out into.
  xdotool windowsize "$win" 1100 520 windowmove "$win" 60 40
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
}
# Left x, top y, width, height of each word starting with WORD that tesseract reads in the
# window WIN_X WIN_Y WIN_W WIN_H (default: the main window), one a line.
words_at() {
  local word=$1 wx=${2:-$X} wy=${3:-$Y} ww=${4:-$WIDTH} wh=${5:-$HEIGHT}
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${ww}x${wh}+${wx}+${wy}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v x="$wx" -v y="$wy" 'index($12, w) == 1 { printf "%d %d %d %d\n", x + $7 / 2, y + $8 / 2, $9 / 2, $10 / 2 }'
}
# The tab strip's word WORD: its left x and middle y.
tab_of() {
  local top=${3:-$Y}
  words_at "$1" "${2:-$X}" "$top" "${4:-$WIDTH}" 120 | awk -v top="$top" '$2 > top + 30 && $2 < top + 75 { printf "%d %d\n", $1, $2 + $4 / 2; exit }'
}
# Presses at (x, y), moves in steps of 8 px to (x2, y2), holding the button.
drag_from_to() {
  local x=$1 y=$2 x2=$3 y2=$4 steps i
  xdotool mousemove "$x" "$y" mousedown 1
  sleep 0.1
  steps=$(python3 -c "import math; print(max(2, int(math.hypot($x2 - $x, $y2 - $y) / 8)))")
  for i in $(seq 1 "$steps"); do
    xdotool mousemove $((x + (x2 - x) * i / steps)) $((y + (y2 - y) * i / steps))
    sleep 0.02
  done
  sleep 0.3
}
drop() {
  xdotool mouseup 1
  sleep 1
}
layouts() {
  python3 - "$work/data/kova-tab-layouts-v1.json" <<'PY'
import json, os, sys
book = json.load(open(sys.argv[1]))
for w in book["windows"]:
    names = {}
    for k, d in w["documents"].items():
        names[k] = os.path.basename(d.get("path") or "untitled")
    items = []
    for item in w["items"]:
        if "Pair" in item:
            p = item["Pair"]
            items.append("(" + names.get(str(p["left"]), "?") + "|" + names.get(str(p["right"]), "?") + ")")
        else:
            items.append(names.get(str(item["Single"]), "?"))
    print(" ".join(items))
PY
}

# ---- run 1: reorder, pair, out into a new window ----
start_three
read -r ax ay < <(tab_of alpha)
read -r cx cy < <(tab_of charlie)
# The tab's left edge is 34 px left of its title (padding, icon, gap).
alpha_left=$((ax - 34))
# Charlie over alpha's right quarter first (the after bar), then its left quarter (the before bar).
drag_from_to $((cx + 10)) "$cy" $((alpha_left + 112)) "$ay"
shot "$work/${tag}-01-after-indicator.png"
xdotool mousemove $((alpha_left + 8)) "$ay"
sleep 0.4
shot "$work/${tag}-02-before-indicator.png"
drop
ocr_step "${tag}-03-charlie-first" "charlie" "alpha" "bravo"
read -r cx2 _ < <(tab_of charlie)
read -r ax2 _ < <(tab_of alpha)
check "charlie goes before alpha" "$([ "$cx2" -lt "$ax2" ] && echo yes || echo "charlie $cx2 alpha $ax2")"

# Bravo onto alpha's middle: the combine frame, then a pair.
read -r bx by < <(tab_of bravo)
alpha_left=$((ax2 - 34))
drag_from_to $((bx + 10)) "$by" $((alpha_left + 60)) "$ay"
shot "$work/${tag}-04-combine-indicator.png"
drop
ocr_step "${tag}-05-pair" "Alpha" "Bravo" "alpha text" "bravo text"

# Charlie out below the window: a second window holds it.
read -r cx3 cy3 < <(tab_of charlie)
drag_from_to $((cx3 + 10)) "$cy3" $((X + 300)) $((Y + HEIGHT + 120))
shot "$work/${tag}-06-dragging-out.png"
drop
sleep 1.5
second=$(xdotool search --name "^charlie.md" 2>/dev/null | grep -v "^$win$" | head -1 || true)
check "a second window holds charlie" "$([ -n "$second" ] && echo yes || echo none)"
shot "$work/${tag}-07-two-windows.png"
if [ -n "$second" ]; then
  eval "$(xdotool getwindowgeometry --shell "$second" | sed 's/^/S_/')"
  check "the new window sits under the pointer" \
    "$([ $((S_X)) -le $((X + 300)) ] && [ $((S_Y)) -le $((Y + HEIGHT + 120)) ] && echo yes || echo "$S_X,$S_Y")"
fi
ocr_step "${tag}-08-source-keeps-the-pair" "alpha" "bravo"
# Quit: the layouts file holds the pair's window and charlie's.
xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null || true
got=$(layouts | sort | tr '\n' ';')
echo "layouts: $got"
check "layouts at quit" "$([ "$got" = "(alpha.md|bravo.md);charlie.md;" ] && echo yes || echo "$got")"

# ---- run 2: an edited tab onto another window's strip ----
start_three
read -r cx cy < <(tab_of charlie)
drag_from_to $((cx + 10)) "$cy" $((X + 300)) $((Y + HEIGHT + 120))
drop
sleep 1.5
second=$(xdotool search --name "^charlie.md" 2>/dev/null | grep -v "^$win$" | head -1 || true)
[ -n "$second" ] || { echo "no second window" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$second" | sed 's/^/S_/')"
# Bravo edited: a line typed at the end, not saved.
xdotool windowactivate --sync "$win" 2>/dev/null || true
read -r bx by < <(tab_of bravo)
xdotool mousemove $((bx + 10)) "$by" click 1
sleep 0.5
xdotool mousemove $((X + WIDTH / 2)) $((Y + 200)) click 1
xdotool key ctrl+End Return
xdotool type --delay 40 "moved along"
sleep 0.6
ocr_step "${tag}-09-bravo-edited" "moved along"
# Onto the second window's strip, right of charlie.
read -r sx sy < <(tab_of charlie "$S_X" "$S_Y" "$S_WIDTH")
drag_from_to $((bx + 10)) "$by" $((sx + 120)) "$sy"
shot "$work/${tag}-10-over-second-window.png"
drop
sleep 1
eval "$(xdotool getwindowgeometry --shell "$second" | sed 's/^/S_/')"
X0=$X Y0=$Y W0=$WIDTH H0=$HEIGHT
X=$S_X Y=$S_Y WIDTH=$S_WIDTH HEIGHT=$((1000 - S_Y < S_HEIGHT ? 1000 - S_Y : S_HEIGHT))
ocr_step "${tag}-11-arrived" "bravo" "charlie" "moved along"
check "the file on disk is unchanged" "$(grep -q 'moved along' "$work/bravo.md" && echo changed || echo yes)"
# Its undo history came along: undo takes the typed text away again.
xdotool mousemove $((X + WIDTH / 2)) $((Y + 150)) click 1
for _ in $(seq 14); do xdotool key ctrl+z; sleep 0.05; done
ocr_step "${tag}-12-undone" "bravo text" "!moved along"
# Asked for again, bravo.md comes forward where it is: no second tab.
XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$work/bravo.md" >>"$work/kova.log" 2>&1 || true
sleep 1.5
shot "$work/${tag}-13-asked-again.png"
strip_count() { words_at "$1" "$2" "$3" "$4" 120 | awk -v top="$3" '$2 > top + 30 && $2 < top + 75' | wc -l; }
n=$(strip_count bravo "$X" "$Y" "$WIDTH")
check "one bravo tab in the second window" "$([ "$n" -eq 1 ] && echo yes || echo "$n")"
X=$X0 Y=$Y0 WIDTH=$W0 HEIGHT=$H0
n=$(strip_count bravo "$X" "$Y" "$WIDTH")
check "no bravo tab left in the first window" "$([ "$n" -eq 0 ] && echo yes || echo "$n")"
shot "$work/${tag}-14-source-without-bravo.png"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

# ---- run 3: a pair member dragged out by its header's handle ----
start_three
read -r ax ay < <(tab_of alpha)
read -r bx by < <(tab_of bravo)
drag_from_to $((bx + 10)) "$by" $((ax + 26)) "$ay"
drop
# Escape during a drag: charlie over the pair's left half, Escape, release: nothing moves.
read -r cx cy < <(tab_of charlie)
read -r px _ < <(tab_of alpha)
drag_from_to $((cx + 10)) "$cy" $((px - 30)) "$cy"
xdotool key Escape
sleep 0.3
shot "$work/${tag}-15-escaped.png"
drop
read -r cx2 _ < <(tab_of charlie)
read -r px2 _ < <(tab_of alpha)
check "escape drops nothing" "$([ "$px2" -lt "$cx2" ] && echo yes || echo "alpha $px2 charlie $cx2")"
# Alpha's header (left pane) onto the strip, right of charlie: it leaves bravo in the pair's place.
read -r hx hy < <(words_at alpha.md | awk -v top="$Y" '$2 > top + 100 && $2 < top + 160 { printf "%d %d\n", $1, $2 + $4 / 2; exit }')
read -r cx cy < <(tab_of charlie)
drag_from_to $((hx - 40)) "$hy" $((cx + 150)) "$cy"
shot "$work/${tag}-16-member-over-strip.png"
drop
ocr_step "${tag}-17-member-out" "alpha" "bravo" "charlie"
read -r ax _ < <(tab_of alpha)
read -r bx _ < <(tab_of bravo)
read -r cx _ < <(tab_of charlie)
check "the member went to the end, its partner stayed" \
  "$([ "$bx" -lt "$cx" ] && [ "$cx" -lt "$ax" ] && echo yes || echo "bravo $bx charlie $cx alpha $ax")"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

echo "failures: $failures"
[ "$failures" -eq 0 ] && [ "$failed" -eq 0 ]
