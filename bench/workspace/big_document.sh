#!/usr/bin/env bash
# The real `kova` window on a large document, under Xvfb with xdotool: the first painted frame
# against `cat` of the file, keystroke-to-paint in the middle and at the end, the frames of
# paging, resident memory after opening and at the end, and a screenshot of each place.
# Not part of CI: it writes and opens a document of MB megabytes (default 100).
#
#   bench/workspace/big_document.sh KOVA [MB] [WORK_DIR]
#
# Prints one line per measure and leaves top.png, middle.png and end.png in WORK_DIR.
set -euo pipefail
kova=$(realpath "${1:?usage: big_document.sh KOVA [MB] [WORK_DIR]}")
mb=${2:-100}
work=${3:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
original="$work/big.md"
[ -f "$original" ] && [ "$(stat -Lc %s "$original")" -eq $((mb * 1000000)) ] ||
  "$here/../viewport/make_corpus.sh" "$original" "$mb"
size=$(stat -Lc %s "$original")

display=${BENCH_DISPLAY:-:93}
Xvfb "$display" -screen 0 1400x1000x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1

shot() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$1"; }
rss_mb() { awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
json() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print($1)" "$2"; }

# One run of the window on a fresh copy and data folder; sets `pid` and `win`.
start() {
  cp "$original" "$work/work.md"
  rm -rf "$work/data" "$work/open.json" "$work/frames.json"
  mkdir -p "$work/data"
  # A private runtime folder: the single-instance socket of another kova running here is not ours.
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" KOVA_OPEN_PROFILE="$work/open.json" KOVA_FRAME_PROFILE="$work/frames.json" \
    KOVA_FRAME_PROFILE_PAGES="${1:-0}" "$kova" "$work/work.md" >"$work/kova.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    win=$(xdotool search --name '^work.md' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # A spot in the text column and the scrollbar at the window's right edge.
  text_x=$((X + WIDTH / 2 - 100)) text_y=$((Y + HEIGHT / 2))
  bar_x=$((X + WIDTH - 6)) bar_y=$((Y + HEIGHT / 2))
}
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
type_keys() { for _ in 1 2 3 4 5 6 7; do xdotool type --delay 60 "the quick brown fox jumps over the lazy dog "; done; sleep 2; }

cat "$original" >/dev/null
cat_ms=$(python3 - "$original" <<'PY'
import subprocess, sys, time
t = time.perf_counter()
subprocess.run(["cat", sys.argv[1]], stdout=subprocess.DEVNULL, check=True)
print(f"{(time.perf_counter() - t) * 1000:.1f}")
PY
)

# Top, then the middle: the open, the memory after it, typing in the middle.
start
first=$(json "d['first_frame_ms']" "$work/open.json" 2>/dev/null || echo nan)
echo "cat: $cat_ms ms; first painted frame: $first ms ($(ratio "$first" "$cat_ms") x cat; goal 2 x cat + 100 = $(python3 -c "print(2 * $cat_ms + 100)") ms)"
echo "resident after opening: $(rss_mb "$pid") MB ($(ratio "$(rss_mb "$pid") * 1e6" "$size") x file)"
shot "$work/top.png"
xdotool mousemove "$bar_x" "$bar_y" click 1
sleep 4
xdotool mousemove "$text_x" "$text_y" click 1
sleep 1
type_keys
shot "$work/middle.png"
echo "keystroke to paint, middle: $(json "'p50 %.1f ms, p95 %.1f ms' % (d['input_to_paint']['median_ms'], d['input_to_paint']['p95_ms'])" "$work/frames.json")"
stop

# The end: Ctrl+End, typing there, the memory then.
start
xdotool mousemove "$text_x" "$text_y" click 1 key ctrl+End
sleep 8
type_keys
shot "$work/end.png"
echo "keystroke to paint, end: $(json "'p50 %.1f ms, p95 %.1f ms' % (d['input_to_paint']['median_ms'], d['input_to_paint']['p95_ms'])" "$work/frames.json")"
echo "resident at the end: $(rss_mb "$pid") MB ($(ratio "$(rss_mb "$pid") * 1e6" "$size") x file)"
stop

# Paging: one page a frame from the top, after the profile's warm-up.
pages=${PAGES:-300}
start "$pages"
for _ in $(seq 120); do
  python3 -c "import json,sys; sys.exit(0 if json.load(open(sys.argv[1]))['input_to_paint']['count'] >= $pages else 1)" \
    "$work/frames.json" 2>/dev/null && break
  sleep 1
done
echo "page-down frames ($pages pages): $(json "'p50 %.1f ms, p95 %.1f ms, max %.1f ms' % (d['frame']['median_ms'], d['frame']['p95_ms'], d['frame']['max_ms'])" "$work/frames.json")"
stop
echo "screenshots: $work/top.png $work/middle.png $work/end.png"
