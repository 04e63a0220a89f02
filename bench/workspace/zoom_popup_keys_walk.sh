#!/usr/bin/env bash
# The zoom popup by keyboard in the real window (Xvfb + openbox, xdotool through XTEST): the
# status bar has no key route from the text, so one press on the zoom trigger focuses it and
# Escape closes the popup that press opened, leaving the trigger focused; from there keys
# alone: Space opens the popup, Up four times steps 100 % to 120 %, Escape closes it onto the
# trigger and Space opens it again. Also checks that typing with KOVA_FRAME_PROFILE set writes a
# report holding "frame" and "input_to_paint" samples. Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:32 THEME=light LANG_UI=en-US bench/workspace/zoom_popup_keys_walk.sh [KOVA] [OUT_DIR]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kova=$(realpath "${1:-$here/../../build/test/src/kova}")
work=$(realpath -m "${2:-/tmp/zoom-popup-keys-walk}")
theme=${THEME:-light} language=${LANG_UI:-en-US}
mkdir -p "$work"
source "$here/kova_window.sh"
bench_display wm
doc="$work/a.md"
{ printf '# Zoom\n\n'; for i in $(seq 20); do printf 'Line %d of the text.\n\n' "$i"; done; } >"$doc"
config_value() {
  python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['app']['settings'].get(sys.argv[2]); print(r and r['value_json'])" \
    "$work/data/config.json" "$1" 2>/dev/null || echo none
}
kova_config=$(settings_config themeMode "\"$theme\"" interfaceLanguage "\"$language\"" zoomControlVisible true \
  writingStatsVisible false markdownLintEnabled false)
kova_start "$doc" 0
tx=$((X + WIDTH - 16 - 30)) ty=$((Y + HEIGHT - 14 - 14))  # the rightmost (and only) trigger
xdotool mousemove "$tx" "$ty" click 1
sleep 0.5
xdotool key Escape
sleep 0.4
xdotool mousemove "$text_x" "$((Y + 60))"  # the pointer leaves, so no hover helps below
sleep 0.3
xdotool key space
sleep 0.6
shot "$work/zoom-open-$theme-$language.png"
for _ in 1 2 3 4; do xdotool key Up; sleep 0.25; done
sleep 0.6
shot "$work/zoom-120-$theme-$language.png"
got=$(config_value zoomPercent)
check "Up four times gives 120 %" "$([ "$got" = 120 ] && echo yes || echo "$got")"
xdotool key Escape
sleep 0.5
shot "$work/zoom-closed-$theme-$language.png"
xdotool key space  # the trigger kept the focus: Space opens the popup again
sleep 0.6
shot "$work/zoom-reopened-$theme-$language.png"
xdotool key Up
sleep 0.8
got=$(config_value zoomPercent)
check "Escape leaves the focus on the trigger (Space, Up gives 125 %)" "$([ "$got" = 125 ] && echo yes || echo "$got")"
xdotool key Escape
# Typing with the frame profile on: the report is rewritten every 240 sampled frames.
xdotool mousemove "$text_x" "$text_y" click 1
sleep 0.5
for _ in $(seq 12); do xdotool type --delay 40 "typed words "; done
sleep 1.5
keys=$(python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(d['frame']['count'], d['input_to_paint']['count'])" \
  "$work/frames.json" 2>/dev/null || echo "no report")
echo "frame and input_to_paint samples: $keys"
check "typing writes frame and input_to_paint samples" \
  "$(awk '{exit !($1 > 0 && $2 > 0)}' <<<"$keys" 2>/dev/null && echo yes || echo "$keys")"
kova_stop
exit "$failed"
