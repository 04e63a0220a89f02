#!/usr/bin/env bash
# Drives the real kova's status cluster under Xvfb with openbox and xdotool (XTEST) on a
# document of 5,000 headings: the zoom trigger with Up, Up; the statistics trigger with Down,
# Enter; the lint trigger with Down, Enter on an issue; a trigger's tooltip after the pointer
# rests on it and Tab through the zoom popup; and the window gutter beside a window other than
# the one being edited. Each run shows only the trigger it walks, so it is the rightmost one.
# Screenshots go to $work/shots.
#
#   bench/workspace/status_cluster_walk.sh build/test/src/kova /tmp/status-walk [THEME] [LANGUAGE]
set -euo pipefail
kova=$(realpath "$1")
work=${2:-/tmp/kova-status-walk}
theme=${3:-light}
language=${4:-en-US}
mkdir -p "$work/shots"
source "$(dirname "$0")/kova_window.sh"
export BENCH_DISPLAY=${BENCH_DISPLAY:-:110}
bench_display wm

doc="$work/headings.md"
python3 - "$doc" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(5000):
        # Headings without blank lines (under the lint's line budget); every tenth skips a level,
        # so the lint has issues to show; the second one too, so the list's first entries hold
        # a long title, which wraps.
        f.write(("### " if i % 10 == 9 or i == 1 else "# ") + f"Heading {i}\n")
PY

rightmost() {  # the centre of the rightmost trigger: 16 px from the right, 14 px from the bottom
  tx=$((X + WIDTH - 16 - 30)) ty=$((Y + HEIGHT - 14 - 14))
}
config_value() {
  python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['app']['settings'].get(sys.argv[2]); print(r and r['value_json'])" \
    "$work/data/config.json" "$1" 2>/dev/null || echo none
}

common=(themeMode "\"$theme\"" interfaceLanguage "\"$language\"")

# 1. Zoom: Up, Up gives 110 %.
kova_config=$(settings_config "${common[@]}" zoomControlVisible true writingStatsVisible false markdownLintEnabled false)
kova_start "$doc"
rightmost
shot "$work/shots/cluster-zoom-$theme-$language.png"
xdotool mousemove "$tx" "$ty" click 1
sleep 0.5
shot "$work/shots/zoom-popup-$theme-$language.png"
xdotool key Up
sleep 0.3
xdotool key Up
sleep 0.8
echo "zoomPercent: $(config_value zoomPercent)"
kova_stop

# 2. Statistics: Down, Enter chooses visible characters.
kova_config=$(settings_config "${common[@]}" zoomControlVisible false readingTimeVisible true markdownLintEnabled false)
kova_start "$doc"
sleep 2
rightmost
xdotool mousemove "$tx" "$ty" click 1
sleep 0.5
shot "$work/shots/stats-popup-$theme-$language.png"
xdotool key Down
sleep 0.3
xdotool key Return
sleep 0.8
echo "writingStatsMetric: $(config_value writingStatsMetric)"
kova_stop

# 3. Lint: Down, Enter jumps to the second issue.
kova_config=$(settings_config "${common[@]}" zoomControlVisible false writingStatsVisible false \
  markdownLintEnabled true markdownLintIndicatorVisible true)
kova_start "$doc"
sleep 3
rightmost
shot "$work/shots/cluster-lint-$theme-$language.png"
xdotool mousemove "$tx" "$ty" click 1
sleep 0.6
shot "$work/shots/lint-popup-$theme-$language.png"
xdotool key Down
sleep 0.3
shot "$work/shots/lint-selected-$theme-$language.png"
xdotool key Return
sleep 1
shot "$work/shots/lint-jump-$theme-$language.png"
kova_stop

# 4. The trigger's tooltip once the pointer rests on it; Tab, Tab, Tab focuses the zoom slider
# (its tinted background), Tab and Return on the reset button give 100 %.
kova_config=$(settings_config "${common[@]}" zoomControlVisible true writingStatsVisible false markdownLintEnabled false \
  zoomPercent 120)
kova_start "$doc"
xdotool mousemove "$text_x" "$text_y"  # away from the trigger the last run left it on
sleep 1
rightmost
xdotool mousemove "$tx" "$ty"
sleep 0.2
shot "$work/shots/tooltip-early-$theme-$language.png"
sleep 1.2
shot "$work/shots/tooltip-trigger-$theme-$language.png"
xdotool click 1
sleep 0.5
xdotool key Tab
sleep 0.2
xdotool key Tab
sleep 0.2
xdotool key Tab
sleep 0.4
shot "$work/shots/zoom-focus-slider-$theme-$language.png"
xdotool key Tab
sleep 0.3
shot "$work/shots/zoom-focus-reset-$theme-$language.png"
xdotool key Return
sleep 0.8
echo "zoomPercent after Tab to the reset and Return: $(config_value zoomPercent)"
kova_stop

# 5. The window gutter: the scrollbar pressed at its middle shows windows away from the one with
# the caret; the pointer just left of their text shows the accent bar beside the block there.
kova_config=$(settings_config "${common[@]}" markdownLintEnabled false outlineVisible false)
kova_start "$doc"
# A press on the track away from the thumb moves the thumb's middle there.
xdotool mousemove "$bar_x" $((Y + HEIGHT / 2))
sleep 0.3
xdotool mousedown 1
sleep 0.3
xdotool mouseup 1
sleep 2
shot "$work/shots/gutter-scrolled-$theme-$language.png"
gutter_x=${GUTTER_X:-$((X + WIDTH / 5 - 10))}
# Down the gutter in small steps: past the gap between two headings onto the next one.
for dy in 0 8 16 24 32 40 48; do
  xdotool mousemove "$gutter_x" $((text_y + dy))
  sleep 0.3
done
sleep 0.4
shot "$work/shots/gutter-$theme-$language.png"
# A press there puts the caret into that window.
xdotool click 1
sleep 0.8
shot "$work/shots/gutter-press-$theme-$language.png"
kova_stop
