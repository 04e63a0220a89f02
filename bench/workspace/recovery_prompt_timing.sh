#!/usr/bin/env bash
# How long after its window maps a restarted kova offers the draft that a killed one left:
# types into a.md, kills kova with SIGKILL, starts it on a.md again and records the screen as
# fast as xwd can from the moment the window maps; the frames are read afterwards, so reading
# them costs the measurement nothing. Prints the time to the first frame that shows the prompt,
# per round. Not part of CI.
#   BENCH_DISPLAY=:46 bench/workspace/recovery_prompt_timing.sh KOVA [OUT_DIR] [ROUNDS]
set -uo pipefail
kova=$(realpath "${1:?usage: recovery_prompt_timing.sh KOVA [OUT_DIR] [ROUNDS]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
rounds=${3:-3}
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
docs="$work/docs"
data="$work/data"
rm -rf "$docs" "$data"
mkdir -p "$docs" "$data"
printf '# Alpha\n\nalpha text\n' >"$docs/a.md"
runtime=$(mktemp -d)
chmod 700 "$runtime"
settings_config themeMode '"light"' interfaceLanguage '"en-US"' >"$data/config.json"

launch() {
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$data" "$kova" "$docs/a.md" >>"$work/kova.log" 2>&1 &
  pid=$!
  launched=$(date +%s%N)
}
# Waits for the window to map; sets win, its geometry and `mapped` (ns).
mapped_window() {
  win=
  for _ in $(seq 400); do
    win=$(xdotool search --onlyvisible --name '^a.md' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.02
  done
  mapped=$(date +%s%N)
  [ -n "$win" ] || { echo "no window" >&2; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$win")"
}

for round in $(seq "$rounds"); do
  launch
  mapped_window
  sleep 2
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool mousemove $((X + WIDTH / 2 - 100)) $((Y + HEIGHT / 2)) click 1
  sleep 0.3
  xdotool key ctrl+End Return
  xdotool type --delay 30 "typed $round"
  sleep 2.5  # the edits reach the recovery folder
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null

  frames="$work/frames-$round"
  rm -rf "$frames"
  mkdir -p "$frames"
  launch
  mapped_window
  end=$((mapped + 5000000000))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    now=$(date +%s%N)
    xwd -root -silent >"$frames/$(( (now - mapped) / 1000000 )).xwd"
  done
  first= before=none
  for f in $(ls "$frames" | sort -n); do
    xwdtopnm "$frames/$f" 2>/dev/null | pnmtopng >"$frames/frame.png"
    convert "$frames/frame.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$frames/part.png"
    if tesseract "$frames/part.png" - --psm 11 2>/dev/null | grep -q 'Unsaved content'; then
      first=${f%.xwd}
      cp "$frames/frame.png" "$work/prompt-$round.png"
      break
    fi
    before=${f%.xwd}
  done
  echo "round $round: window mapped $(( (mapped - launched) / 1000000 )) ms after launch; prompt ${first:-none} ms after the map (the frame before: $before ms, $(ls "$frames" | grep -c xwd) frames)"
  rm -f "$frames"/*.xwd
  # Each round starts from no drafts.
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$data/kova-sessions"
done
