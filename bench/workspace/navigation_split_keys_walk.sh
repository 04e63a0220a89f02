#!/usr/bin/env bash
# The navigation sidebar's section splitter by keyboard in the real window (Xvfb + openbox,
# xdotool through XTEST), "left-split" layout: one press on the splitter focuses it, then keys
# alone: Shift+Down moves it by 0.1, Down by 0.02, End puts it at 0.9, Shift+Down there stays,
# Home gives 0.1 and Shift+Up there stays; each value is read back from the saved
# documentNavigationSplitRatio. The splitter's place is found on a screenshot (the darkest row
# in a text-free column of the sidebar). Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:35 THEME=light LANG_UI=en-US bench/workspace/navigation_split_keys_walk.sh [KOVA] [OUT_DIR]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kova=$(realpath "${1:-$here/../../build/test/src/kova}")
work=$(realpath -m "${2:-/tmp/navigation-split-keys-walk}")
theme=${THEME:-light} language=${LANG_UI:-en-US}
mkdir -p "$work"
source "$here/kova_window.sh"
bench_display wm
doc="$work/a.md"
{ for i in $(seq 12); do printf '# Heading %d\n\nText of part %d.\n\n' "$i" "$i"; done; } >"$doc"
config_value() {
  python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['app']['settings'].get(sys.argv[2]); print(r and r['value_json'])" \
    "$work/data/config.json" "$1" 2>/dev/null || echo none
}
near() { python3 -c "import sys; print('yes' if abs(float(sys.argv[1]) - float(sys.argv[2])) < 1e-3 else sys.argv[1])" "$1" "$2" 2>/dev/null || echo "$1"; }
kova_config=$(settings_config themeMode "\"$theme\"" interfaceLanguage "\"$language\"" sidebarHidden false \
  documentNavigationLayout '"left-split"' documentNavigationSplitRatio 0.5)
kova_start "$doc" 0
shot "$work/split-start-$theme-$language.png"
# The splitter: in a text-free column of the sidebar (x = 200 px into the window), the darkest
# row in the middle half of the window's height is its shaded top edge.
split_y=$(python3 - "$work/split-start-$theme-$language.png" "$X" "$Y" "$HEIGHT" <<'PY'
import sys, subprocess
png, x, y, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
col = subprocess.run(["convert", png, "-crop", f"1x{h}+{x + 200}+{y}", "-colorspace", "gray", "-depth", "8", "txt:-"],
                     capture_output=True, text=True).stdout.splitlines()[1:]
vals = []
for line in col:
    try: vals.append(int(line.split("(")[1].split(",")[0].split(")")[0]))
    except Exception: vals.append(255)
rows = range(h // 4, 3 * h // 4)
at = min(rows, key=lambda r: vals[r]) if vals else None
print(y + at + 2 if at is not None else "")
PY
)
echo "splitter at y=$split_y"
check "the splitter is on the screenshot" "$([ -n "$split_y" ] && echo yes || echo none)"
xdotool mousemove $((X + 200)) "$split_y" mousedown 1
sleep 0.2
xdotool mouseup 1
sleep 0.5
xdotool mousemove "$text_x" "$((Y + 60))"
sleep 0.8
start=$(config_value documentNavigationSplitRatio)
echo "after the press: $start"
step() {
  local keys=$1 want=$2 got
  xdotool key "$keys"
  sleep 0.9
  got=$(config_value documentNavigationSplitRatio)
  check "$keys gives $want" "$(near "$got" "$want")"
}
base=$(python3 -c "print(float('$start'))" 2>/dev/null || echo 0.5)
step shift+Down "$(python3 -c "print(min(0.9, $base + 0.1))")"
shot "$work/split-shift-down-$theme-$language.png"
step Down "$(python3 -c "print(min(0.9, $base + 0.12))")"
step End 0.9
shot "$work/split-end-$theme-$language.png"
step shift+Down 0.9
step Home 0.1
shot "$work/split-home-$theme-$language.png"
step shift+Up 0.1
kova_stop
exit "$failed"
