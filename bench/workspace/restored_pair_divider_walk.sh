#!/usr/bin/env bash
# The divider of a pair restored from a saved layout, in the real window under Xvfb with openbox:
# the data folder holds a saved layout of the folder "notes" with a.md and b.md as one pair at
# ratio 0.5; `kova notes` brings it back with both panes. A click gives the divider the keys; Home
# puts it at 20 % of the pair's width and End at 80 %, Shift+Left then moves it 10 % back. The
# divider is found on the screenshots (the 8 px column between the panes), the saved ratio in the
# layouts file after each key and after Ctrl+Q. Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:21 THEME=light LANG_UI=en-US bench/workspace/restored_pair_divider_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: restored_pair_divider_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
kova_config=$(settings_config themeMode "\"${THEME:-light}\"" interfaceLanguage "\"${LANG_UI:-en-US}\"")
layouts="$work/data/kova-tab-layouts-v1.json"

notes="$work/notes"
rm -rf "$notes" "$work/data"
mkdir -p "$notes" "$work/data"
printf '# Alpha\n\nalpha text\n' >"$notes/a.md"
printf '# Bravo\n\nbravo text\n' >"$notes/b.md"
printf '%s\n' "$kova_config" >"$work/data/config.json"
python3 - "$notes" "$layouts" <<'PY'
import json, sys
folder, out = sys.argv[1], sys.argv[2]
def doc(name):
    return {"path": f"{folder}/{name}", "session": f"s-{name}", "mode": "Semantic", "dirty": False,
            "byte": 0, "fraction": 0.0, "selection": {"anchorByte": 0, "headByte": 0}}
book = {"windows": [{"id": 7, "items": [{"Pair": {"left": 1, "right": 2, "focused": 1, "ratio": 0.5}}],
                     "documents": {"1": doc("a.md"), "2": doc("b.md")}, "active": 1, "folder": folder}]}
json.dump(book, open(out, "w"))
PY

runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$notes" >"$work/kova.log" 2>&1 &
pid=$!
win=
for _ in $(seq 200); do
  win=$(xdotool search --name "^a.md" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "no window" >&2; exit 1; }
sleep 3
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 0.5
tag=${THEME:-light}-${LANG_UI:-en-US}

# The divider's left x in the window: on a row below the text, the one run of exactly 8 px of
# one colour whose neighbours share another colour (the panes' surface on both sides).
divider_at() {
  shot "$1"
  python3 - "$1" "$X" "$Y" "$WIDTH" "$HEIGHT" <<'PY'
import subprocess, sys
png, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:])
row = y + h * 2 // 3
raw = subprocess.run(["convert", png, "-crop", f"{w}x1+{x}+{row}", "-depth", "8", "rgb:-"],
                     capture_output=True, check=True).stdout
px = [raw[i:i + 3] for i in range(0, len(raw), 3)]
runs, start = [], 0
for i in range(1, len(px) + 1):
    if i == len(px) or px[i] != px[start]:
        runs.append((start, i - start, px[start]))
        start = i
found = [s for k, (s, n, c) in enumerate(runs)
         if n == 8 and 0 < k < len(runs) - 1 and runs[k - 1][2] == runs[k + 1][2] != c
         and runs[k - 1][1] > 40 and runs[k + 1][1] > 40]
print(found[0] if len(found) == 1 else "none")
PY
}
saved_ratio() {
  python3 -c "
import json; b = json.load(open('$layouts'))
pairs = [i['Pair'] for w in b['windows'] for i in w['items'] if 'Pair' in i]
print(pairs[0]['ratio'] if pairs else 'none')"
}
near() { python3 -c "print('yes' if abs(float('$1') - $2) < ${3:-0.001} else 'no')" 2>/dev/null || echo no; }

ocr_step "${tag}-01-restored" "Alpha" "Bravo" "alpha text" "bravo text"
half=$(divider_at "$work/${tag}-01-restored.png")
echo "divider at 50 %: x = $half"
[ "$half" != none ] || { check "the restored pair shows its divider" "$half"; exit 1; }

# A click on the divider (no move: the ratio stays) gives it the keys; the pointer then leaves it.
xdotool mousemove $((X + half + 4)) $((Y + HEIGHT * 2 / 3 - 40)) click 1
sleep 0.3
check "a click alone keeps the divider" "$([ "$(divider_at "$work/${tag}-02-clicked.png")" = "$half" ] && echo yes || echo moved)"
xdotool mousemove $((X + 20)) $((Y + HEIGHT - 20))
xdotool key Home
sleep 1
home=$(divider_at "$work/${tag}-03-home.png")
check "Home saves 0.2" "$(near "$(saved_ratio)" 0.2)"
xdotool key End
sleep 1
end=$(divider_at "$work/${tag}-04-end.png")
check "End saves 0.8" "$(near "$(saved_ratio)" 0.8)"
echo "divider x: home $home, half $half, end $end"
# Pane area of left L and width W: home = L + 0.2 W, end = L + 0.8 W; the restored 0.5 lies
# halfway, and L is where the panes begin (right of the sidebar, inside the window).
if [ "$home" != none ] && [ "$end" != none ]; then
  read -r area_left area_width < <(python3 -c "
w = ($end - $home) / 0.6; l = $home - 0.2 * w; print(round(l), round(w))")
  echo "pair area: left $area_left, width $area_width (window width $WIDTH)"
  check "the restored 0.5 is halfway between 20 % and 80 %" \
    "$(python3 -c "print('yes' if abs($half - ($area_left + 0.5 * $area_width)) <= 2 else 'no')")"
  check "the area lies inside the window, right of the sidebar" \
    "$(python3 -c "print('yes' if 150 < $area_left and $area_left + $area_width <= $WIDTH + 2 else 'no')")"
else
  check "the divider shows after Home and End" "home $home end $end"
fi
xdotool key shift+Left
sleep 1
back=$(divider_at "$work/${tag}-05-shift-left.png")
check "Shift+Left from End saves 0.7" "$(near "$(saved_ratio)" 0.7)"
check "Shift+Left moves it 10 % back" \
  "$(python3 -c "print('yes' if abs($back - ($end - 0.1 * ${area_width:-0})) <= 2 else 'no')" 2>/dev/null || echo no)"
xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid" 2>/dev/null || true
check "the layouts file holds 0.7 at quit" "$(near "$(saved_ratio)" 0.7)"
echo "$work/${tag}-03-home.png $work/${tag}-04-end.png"
[ "$failed" -eq 0 ] && [ "$failures" -eq 0 ]
