#!/usr/bin/env bash
# Three small roads in the real window (Xvfb + openbox, xdotool through XTEST), on a private
# session bus: "Show in file manager" on "a b/éclair.md" in the explorer reaches the stand-in
# FileManager1 (bench_file_manager_stub, beside the build tree's kova) as the encoded URI
# "file:///…/a%20b/%C3%A9clair.md"; five Ctrl+wheel notches leave the document at 125 %
# (the stored zoomPercent and the status bar's zoom read back); and with KOVA_FRAME_PROFILE set
# and one profile page, typing writes a report with "frame" and "input_to_paint". Not part of CI.
#   BENCH_DISPLAY=:36 bench/workspace/reveal_zoom_profile_walk.sh [KOVA] [OUT_DIR]
set -euo pipefail
if [ -z "${KOVA_IN_BUS:-}" ]; then
  exec env KOVA_IN_BUS=1 dbus-run-session -- "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
kova=$(realpath "${1:-$here/../../build/test/src/kova}")
work=$(realpath -m "${2:-/tmp/reveal-zoom-profile-walk}")
stub=$(dirname "$kova")/../bench/workspace/bench_file_manager_stub
rm -rf "$work/docs"
mkdir -p "$work/docs/a b"
doc="$work/docs/a b/éclair.md"
{ printf '# Éclair\n\n'; for i in $(seq 40); do printf 'Line %d of the document, long enough to wrap once or twice in a narrow window.\n\n' "$i"; done; } >"$doc"
source "$here/kova_window.sh"
bench_display wm
"$stub" >"$work/stub.log" 2>&1 &
stub_pid=$!
trap 'kill ${pid:-} $stub_pid $bench_wm $bench_xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q ready "$work/stub.log" && break; sleep 0.1; done

kova_config=$(settings_config interfaceLanguage '"en-US"' themeMode "\"${THEME:-light}\"" \
  documentNavigationLayout '"left-tabs"' zoomControlVisible true)
kova_start "$doc" 1
sleep 2
echo "window at $X,$Y ${WIDTH}x$HEIGHT"

# 1. The explorer's row of éclair.md (row 1 under the root at +139), its context menu, the
# sixth item "Show in file manager".
root_y=$((Y + 139))
row_y=$((root_y + 30))
panel_x=$((X + 120))
xdotool mousemove "$panel_x" "$row_y" click 3
sleep 0.8
shot "$work/menu.png"
xdotool mousemove "$((panel_x + 40))" "$((row_y + 5 + 29 * 5 + 18))" click 1
sleep 1.5
shot "$work/after-reveal.png"
want="file://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$doc")"
got=$(sed -n 's/^show //p' "$work/stub.log" | head -1)
echo "ShowItems got: $got"
check "reveal hands the encoded URI" "$([ "$got" = "$want" ] && echo yes || echo "${got:-nothing}")"

# 2. Five Ctrl+wheel notches over the text, a pause between each, then the settle.
xdotool key Escape
xdotool mousemove "$text_x" "$text_y"
sleep 0.3
xdotool keydown ctrl
for _ in 1 2 3 4 5; do xdotool click 4; sleep 0.12; done
xdotool keyup ctrl
sleep 1.5
stored=$(python3 - "$work/data/config.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
print(json.loads(d["app"]["settings"].get("zoomPercent", {}).get("value_json", "null")))
PY
)
echo "stored zoomPercent: $stored"
check "five notches give 125 %" "$([ "$stored" = 125 ] && echo yes || echo "$stored")"
ocr_step zoomed 125%

# 3. Typing with the frame profile on: after the profile's one page the next typed frame
# writes the final report.
xdotool mousemove "$text_x" "$text_y" click 1
sleep 4
xdotool type --delay 60 "typed words"
sleep 1.5
if [ -s "$work/frames.json" ]; then
  keys=$(python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(' '.join(sorted(d)))" "$work/frames.json")
  echo "frame profile keys: $keys"
  check "the profile reports frame and input_to_paint" \
    "$(grep -q frame <<<"$keys" && grep -q input_to_paint <<<"$keys" && echo yes || echo "$keys")"
else
  check "the profile reports frame and input_to_paint" "no report"
fi
kova_stop
[ "${failures:-0}" -eq 0 ] || failed=1
exit "$failed"
