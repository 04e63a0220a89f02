#!/usr/bin/env bash
# The real `kova` window on a large document, under Xvfb with xdotool: the first painted frame
# against `cat` of the file, keystroke-to-paint in the middle and at the end (first while the
# document's index still builds, then once it is complete), the frames of
# paging, resident memory after opening and at the end, and a screenshot of each place; the
# window shows the sidebar, the outline card (wanted through the settings, see
# big_document_window.sh) and the status cluster throughout.
# Not part of CI: it writes and opens a document of MB megabytes (default 100).
#
#   bench/workspace/big_document.sh KOVA [MB] [WORK_DIR]
#
# Prints one line per measure and leaves top.png, middle.png, end.png and paged.png (after the
# paging; paged_keys.png after the keys) in WORK_DIR, and the typing while the index builds in
# WORK_DIR/building/ (middle.png, end.png: where the index stood differs between runs). Each
# keystroke measure comes with its breakdown (the frame profile's parts: layout, prepaint, the
# views' paint, the chrome's, the overlays', the rest), the window area it painted (each pixel
# once) and the thread pools' wake-ups while typing (each pool's beside its posts); last, the same
# typing into a bare widget of the window's size that paints one line of text (bench_bare_frame
# beside the build's kova, or $BARE_FRAME), for the floor under it all. It exits with 1 when a
# screenshot does not show the outline card. The paging line comes with its slowest frames and
# where their time went, and says whether its first page turns moved: the profile's page turns
# start 4 s after kova starts, and until the document's index is complete a page does not leave
# the first window (a restart does not help: the index is built anew by each run). When they did
# not, the same number of pages follows as Page Down keys once the index is complete (key to
# paint).
set -euo pipefail
kova=$(realpath "${1:?usage: big_document.sh KOVA [MB] [WORK_DIR]}")
mb=${2:-100}
work=${3:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
original="$work/big.md"
[ -f "$original" ] && [ "$(stat -Lc %s "$original")" -eq $((mb * 1000000)) ] ||
  "$here/../viewport/make_corpus.sh" "$original" "$mb"
size=$(stat -Lc %s "$original")

. "$here/kova_window.sh"
. "$here/big_document_window.sh"
bench_display

# One run of the window on a fresh copy and data folder, the outline card shown from the first
# frame (outline_config); sets `pid` and `win`.
kova_config=$(outline_config)
start() {
  cp "$original" "$work/work.md"
  local launched
  launched=$(date +%s.%N)
  if [ "${1:-0}" -gt 0 ] || [ -n "${building:-}" ]; then kova_settle=0.3 kova_start "$work/work.md" "${1:-0}"; else kova_start "$work/work.md"; fi
  if [ "${1:-0}" -gt 0 ]; then
    # The scripted pages start turning 4 s after kova starts, whether the index is complete
    # or not; until it is, a page turn does not leave the first window (the pane lists no
    # window after it). Noted: when it was complete, and how many page samples the report
    # held then (rewritten every 240 frames, so at least that many came before).
    rm -f "$work/indexed.txt"
    (wait_indexed && python3 -c "
import json, sys, time
try:
    taken = json.load(open(sys.argv[2]))['input_to_paint']['count']
except Exception:
    taken = 0
print('%.1f %d' % (time.time() - float(sys.argv[1]), taken))" "$launched" "$work/frames.json" >"$work/indexed.txt") &
    watcher=$!
  elif [ -z "${building:-}" ]; then
    wait_indexed
  fi
  pointer_away
  if [ -n "${building:-}" ]; then sleep 0.3; else sleep 1; fi
}
stop() { kova_stop; }
type_keys() { for _ in 1 2 3 4 5 6 7; do xdotool type --delay 60 "the quick brown fox jumps over the lazy dog "; done; sleep 2; }
# The breakdown of the keystroke samples (p50 of each part) and the pool wake-ups of the typing.
breakdown() {
  json "', '.join('%s %.2f' % (k, v.get('median_ms', 0)) for k, v in d['breakdown'].items())" "$work/frames.json"
}
# The window area the keystroke samples painted (p50 of each part, and of their union).
painted() {
  json "', '.join('%s %.0f' % (k, v.get('median_px', 0)) for k, v in d.get('painted', {}).items())" "$work/frames.json"
}
# The typed keys' own samples (the profile's typing starts at the first key after a pause, so the
# moves to the place before it are not among them), beside every input's.
keystrokes() {
  json "'p50 %.1f ms, p95 %.1f ms, max %.1f ms over %d keys (goal p95 <= 6 ms; every input since the start, the moves there among them: p50 %.1f ms, p95 %.1f ms)' % (d['typing']['key_to_paint']['median_ms'], d['typing']['key_to_paint']['p95_ms'], d['typing']['key_to_paint']['max_ms'], d['typing']['key_to_paint']['count'], d['input_to_paint']['median_ms'], d['input_to_paint']['p95_ms'])" "$work/frames.json"
}
# go_middle's way to the middle (the find bar's, then wheel steps above the caret and a step left
# and back), in a hurry: the 100 MB index is complete some 5 s after the window shows. Over a
# second passes between the find's keys and the step left and back, so the profile's typing holds
# only the latter and the typed keys.
go_middle_now() {
  local needle times
  { read -r needle; read -r times; } < <("$here/middle_needle.py" "$1")
  xdotool key ctrl+f
  sleep 0.1
  xdotool type --delay 5 "$needle"
  sleep 0.2
  # shellcheck disable=SC2046
  xdotool key --delay 60 $(printf 'Return %.0s' $(seq "$times")) Escape
  xdotool mousemove "$text_x" "$text_y" click --repeat 15 --delay 40 4
  pointer_away
  sleep 0.5
  xdotool key Right Left Right
}
# Typing before the index is complete: one sentence, with the index's state at its first and its
# last key (each key cancels the build under way and starts the edited revision's, which has no
# complete one to start from: the index stays incomplete until the typing ends).
# The report is rewritten every 240 frames, so wheel steps up (inputs, not keys) follow until it
# holds the typing's KEYS keys (the sentence's and those less than a second before it).
#   type_building KEYS
type_building() {
  index_state >"$work/first_state.txt" &
  local reading=$! last
  xdotool type --delay 60 "the quick brown fox jumps over the lazy dog "
  last=$(index_state)
  wait "$reading"
  echo "index $(cat "$work/first_state.txt") at the first key, $last at the last" >"$work/building.txt"
  sleep 1
  xdotool mousemove "$text_x" "$text_y"
  for _ in $(seq 40); do
    [ "$(json "d['typing']['keys']" "$work/frames.json" 2>/dev/null || echo 0)" -ge "$1" ] && break
    xdotool click --repeat 20 --delay 15 4
    sleep 0.2
  done
  pointer_away
}
wakeups() {
  json "'%d wake-ups over %d keys in %.0f ms: %.2f per 100 ms (%s)' % (d['typing']['pool_wakeups'], d['typing']['keys'], d['typing']['span_ms'], 100 * d['typing']['pool_wakeups'] / max(d['typing']['span_ms'], 1), ', '.join('%s %d of %d posts' % (k, v['wakeups'], v['posted']) for k, v in d['typing'].get('pools', {}).items() if v['wakeups'] or v['posted']))" "$work/frames.json"
}

cat_ms=$(read_ms "$original")

# Typing while the index still builds: in the middle (the find bar's way there, in a hurry), then
# at the end.
building=1 start
go_middle_now "$original"
type_building 47
mkdir -p "$work/building"
shot "$work/building/middle.png"
echo "keystroke to paint while the index builds, middle: $(keystrokes); $(cat "$work/building.txt")"
stop
building=1 start
xdotool key ctrl+End
sleep 1.1
type_building 44
shot "$work/building/end.png"
echo "keystroke to paint while the index builds, end: $(keystrokes); $(cat "$work/building.txt")"
stop

# After the index: top, then the middle: the open, the memory after it, typing in the middle.
start
first=$(json "d['first_frame_ms']" "$work/open.json" 2>/dev/null || echo nan)
echo "cat: $cat_ms ms; first painted frame: $first ms ($(ratio "$first" "$cat_ms") x cat; goal 2 x cat + 100 = $(python3 -c "print(2 * $cat_ms + 100)") ms)"
echo "resident after opening: $(rss_mb "$pid") MB ($(ratio "$(rss_mb "$pid") * 1e6" "$size") x file)"
shot "$work/top.png"
go_middle "$original"
sleep 2
type_keys
shot "$work/middle.png"
echo "keystroke to paint, middle: $(keystrokes)"
echo "  breakdown p50 (ms): $(breakdown)"
echo "  painted p50 (px): $(painted)"
echo "  thread pools while typing: $(wakeups)"
stop

# The end: Ctrl+End, typing there, the memory then.
start
xdotool key ctrl+End
sleep 3
type_keys
shot "$work/end.png"
echo "keystroke to paint, end: $(keystrokes)"
echo "  breakdown p50 (ms): $(breakdown)"
echo "  painted p50 (px): $(painted)"
echo "  thread pools while typing: $(wakeups)"
echo "resident at the end: $(rss_mb "$pid") MB ($(ratio "$(rss_mb "$pid") * 1e6" "$size") x file)"
stop

# Paging: one page a frame from the top, after the profile's warm-up. The report is waited for
# until it holds every page's sample or has not changed for 6 s (a page turn that finds an
# input still pending gives no sample of its own, so there may be a few fewer).
slowest() {
  json "'; '.join(['#%d %.1f (%s)' % (f['frame'], f['ms'], ', '.join('%s %.1f' % (k, f[k]) for k in ('layout', 'views', 'chrome', 'overlays', 'rest'))) for f in d.get('slowest', []) if f['frame'] >= ${1:-0}][:5])" "$work/frames.json"
}
report_count() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['$1']['count'])" "$work/frames.json" 2>/dev/null || echo 0; }
pages=${PAGES:-300}
start "$pages"
last='' same=0
for _ in $(seq 120); do
  now=$(stat -c %Y.%s "$work/frames.json" 2>/dev/null || true)
  [ "$(report_count input_to_paint)" -ge "$pages" ] && break
  if [ -n "$now" ] && [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
  [ "$same" -ge 6 ] && break
  last=$now
  sleep 1
done
shot "$work/paged.png"
echo "page-down frames ($pages pages): $(json "'p50 %.1f ms, p95 %.1f ms, max %.1f ms' % (d['frame']['median_ms'], d['frame']['p95_ms'], d['frame']['max_ms'])" "$work/frames.json")"
echo "  breakdown p50 (ms): $(breakdown)"
echo "  painted p50 (px): $(painted)"
echo "  slowest frames (ms): $(slowest)"
late=0
wait "$watcher" 2>/dev/null || true
if [ -s "$work/indexed.txt" ]; then
  read -r indexed_s before <"$work/indexed.txt"
  if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 4 else 1)" "$indexed_s"; then
    echo "  first page turns moved: yes (index complete $indexed_s s after kova started, page turns from 4 s)"
  else
    late=1
    echo "  first page turns moved: no (index complete $indexed_s s after kova started, page turns from 4 s; at least $before of the page samples were taken before it, stopped at the first window's end)"
  fi
else
  late=1
  echo "  first page turns moved: unknown (the index was not seen complete)"
fi
stop

# When the page mode's figures are not real paging (the index completes after its page turns
# start, and a restart builds the index anew), the same pages as Page Down keys once the index
# is complete: key to paint, with its breakdown. The report is rewritten every 240 frames, so
# keys go on in tens until it holds PAGES samples from them; the frames before them (the open)
# are left out of the slowest when the report tells how many they were.
if [ "$late" = 1 ]; then
  start
  keys_from=$(report_count input_to_paint) frames_from=$(report_count frame)
  pressed=0
  while [ "$pressed" -lt $((3 * pages)) ]; do
    # shellcheck disable=SC2046
    xdotool key --delay 40 $(printf 'Next %.0s' $(seq 10))
    pressed=$((pressed + 10))
    [ "$pressed" -ge "$pages" ] && [ "$(report_count input_to_paint)" -ge $((keys_from + pages)) ] && break
  done
  sleep 1
  shot "$work/paged_keys.png"
  # The keys' own samples (the profile's typing: the keys after the last pause of a second), beside
  # every input's, which hold the set-up's too.
  echo "page-down keys after the index ($pressed keys, key to paint): $(json "'p50 %.1f ms, p95 %.1f ms, max %.1f ms over %d keys' % (d['typing']['key_to_paint']['median_ms'], d['typing']['key_to_paint']['p95_ms'], d['typing']['key_to_paint']['max_ms'], d['typing']['key_to_paint']['count'])" "$work/frames.json") (every input's: $(json "'p50 %.1f ms, p95 %.1f ms, max %.1f ms' % (d['input_to_paint']['median_ms'], d['input_to_paint']['p95_ms'], d['input_to_paint']['max_ms'])" "$work/frames.json"), at least $keys_from of them the set-up's)"
  echo "  breakdown p50 (ms): $(breakdown)"
  echo "  painted p50 (px): $(painted)"
  if [ "$frames_from" -gt 0 ]; then
    echo "  slowest frames from the keys on (ms): $(slowest "$frames_from")"
  else
    # The report was not yet written when the keys began: the open's first frames are numbered
    # from 0 among them.
    echo "  slowest frames (ms; the first few numbers are the open's): $(slowest)"
  fi
  stop
fi

# The floor: the same typing into a bare widget of the window's size.
bare=${BARE_FRAME:-$(dirname "$kova")/../bench/workspace/bench_bare_frame}
if [ -x "$bare" ]; then
  rm -f "$work/frames.json"
  KOVA_FRAME_PROFILE="$work/frames.json" "$bare" "$WIDTH" "$HEIGHT" >"$work/bare.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 100); do
    win=$(xdotool search --name "^bare-frame" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  sleep 0.5
  type_keys
  [ -f "$work/frames.json" ] &&
    echo "bare widget ($WIDTH x $HEIGHT), keystroke to paint: $(json "'p50 %.1f ms, p95 %.1f ms' % (d['input_to_paint']['median_ms'], d['input_to_paint']['p95_ms'])" "$work/frames.json"); painted p50 $(json "'%.0f px' % d.get('painted', {}).get('all', {}).get('median_px', 0)" "$work/frames.json")"
  stop
else
  echo "bare widget: no $bare (build the bench_bare_frame target)"
fi
shots="$work/building/middle.png $work/building/end.png $work/top.png $work/middle.png $work/end.png $work/paged.png"
[ "$late" = 1 ] && shots="$shots $work/paged_keys.png"
seen=$(for s in $shots; do printf '%s %s, ' "${s#"$work"/}" "$(outline_read "$s")"; done)
echo "screenshots: $shots (outline card read in ${seen%, })"
# Figures taken without the card are not the window's.
case "$seen" in *" no,"*) echo "the outline card was not shown in every screenshot" >&2; exit 1 ;; esac
