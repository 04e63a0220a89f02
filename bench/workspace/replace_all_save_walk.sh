#!/usr/bin/env bash
# Replace all over a 10 MB document with a save asked right after: the status line shows the
# scan's progress, and the saved file holds the replaced text.
# Usage: replace_all_save_walk.sh KOVA WORK [CLICK_X CLICK_Y] (the replace-all button, screen
# coordinates; without them the replace field's Ctrl+Alt+Enter replaces all). KOVA_WALK_LANGUAGE
# picks the interface language (en-US).
set -euo pipefail
kova=$1 work=$2
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
BENCH_DISPLAY=${BENCH_DISPLAY:-:81} BENCH_SCREEN=1600x1000x24 bench_display wm
doc="$work/big.md"
python3 - "$doc" <<'PY'
import sys
out = []
size = 0
i = 0
while size < 10_000_000:
    line = f"Paragraph {i} with some filler words and one tigerlily marker.\n\n" if i % 2 == 0 else \
           f"Paragraph {i} with some filler words, quite a few more of them, and no mark at all here.\n\n"
    out.append(line); size += len(line); i += 1
open(sys.argv[1], "w").write("".join(out))
PY
before=$(grep -c tigerlily "$doc")
echo "matches: $before"
kova_config=$(settings_config themeMode '"light"' interfaceLanguage "\"${KOVA_WALK_LANGUAGE:-en-US}\"")
kova_settle=6 kova_start "$doc"
xdotool key ctrl+h; sleep 1
xdotool type --delay 60 tigerlily; sleep 1
xdotool key Tab; sleep 0.5
xdotool type --delay 60 rosebud; sleep 3
shot "$work/01-bar.png"
if [ $# -ge 4 ]; then
  xdotool mousemove "$3" "$4" click 1
else
  xdotool key ctrl+alt+Return
fi
sleep 0.3
xdotool key ctrl+s
for n in 1 2 3 4 5 6; do sleep 0.7; shot "$work/02-progress-$n.png"; done
for _ in $(seq 120); do
  grep -q tigerlily "$doc" || break
  sleep 1
done
shot "$work/03-done.png"
check "no old word left in the saved file" "$(grep -q tigerlily "$doc" && echo found || echo yes)"
check "every match replaced" "$([ "$(grep -c rosebud "$doc")" = "$before" ] && echo yes || grep -c rosebud "$doc")"
kova_stop
exit $failed
