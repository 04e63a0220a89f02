#!/usr/bin/env bash
# The thread traffic of typing: the real `kova` window under Xvfb with xdotool, 300 characters
# typed into the middle of a document (lint on, the outline and the statistics shown): the
# wake-ups of the thread pools over the typing as the frame profile counts them (per pool beside
# its posts, per 100 ms of typing, and the tasks posted beyond one commit a key), and every thread's sleeps
# from /proc beside them. The screenshots before.png and typed.png (3 s after the last key)
# show whether the status bar's counts and the outline caught up with the typing.
#
#   bench/workspace/typing_wakeups.sh KOVA [FILE] [WORK_DIR] [RUNS]
#
# FILE defaults to a 1 MB document of real Markdown (written into WORK_DIR).
set -euo pipefail
kova=$(realpath "${1:?usage: typing_wakeups.sh KOVA [FILE] [WORK_DIR] [RUNS]}")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
runs=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
original=${2:-}
if [ -z "$original" ]; then
  original="$work/real1.md"
  bench_corpus real 1 "$original" 2>/dev/null || "$here/../viewport/make_corpus.sh" "$original" 1
fi

. "$here/kova_window.sh"
kova_config=$(settings_config markdownLintEnabled true outlineVisible true writingStatsVisible true)
bench_display wm

# 300 characters: six lines of 49 letters and spaces, each ended by Return.
line="the quick brown fox jumps over the lazy dog again"
report() {
  python3 - "$work/frames.json" <<'PY'
import json, sys
t = json.load(open(sys.argv[1]))["typing"]
span = max(t["span_ms"], 1)
# A wake-up is a sleeping worker woken; a post a busy worker takes wakes nobody.
pools = ", ".join("%s %d of %d posts" % (k, v["wakeups"], v["posted"])
                  for k, v in t.get("pools", {}).items() if v["wakeups"] or v["posted"])
print("%d wake-ups (%s) over %d keys in %.0f ms: %.2f per 100 ms; %d tasks posted, %d beyond one a key"
      % (t["pool_wakeups"], pools, t["keys"], span, 100 * t["pool_wakeups"] / span, t.get("tasks_posted", -1),
         t.get("tasks_posted", 0) - t["keys"]))
PY
}

# Every thread's voluntary context switches (each one a sleep the thread woke from), by thread
# name: an outside count beside the executors' own, covering the named workers too.
thread_sleeps() {
  for t in /proc/"$pid"/task/*; do
    printf '%s\t%s\n' "$(cat "$t/comm" 2>/dev/null)" "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null)"
  done
}
sleeps_between() {
  python3 - "$1" "$2" "$3" <<'PY'
import collections, sys
def read(path):
    c = collections.Counter()
    for line in open(path):
        name, _, n = line.rstrip("\n").partition("\t")
        if n: c[name] += int(n)
    return c
a, b, ms = read(sys.argv[1]), read(sys.argv[2]), float(sys.argv[3])
d = {k: b[k] - a[k] for k in b if b[k] - a[k] > 0}
print(", ".join("%s %d (%.2f/100 ms)" % (k, v, 100 * v / ms) for k, v in sorted(d.items(), key=lambda kv: -kv[1])))
PY
}

echo "load: $(uptime | sed 's/.*load average: //')"
for run in $(seq "$runs"); do
  cp "$original" "$work/work.md"
  kova_start "$work/work.md"
  xdotool mousemove "$bar_x" "$bar_y" click 1
  sleep 4
  xdotool mousemove "$text_x" "$text_y" click 1
  sleep 2
  # The outline card shown (its toolbar button, 70 px in from the window's right edge and
  # 93 px down: a key press would start the typing's span early), then the caret placed in
  # the text.
  xdotool mousemove $((X + WIDTH - 70)) $((Y + 93)) click 1
  sleep 2
  xdotool mousemove "$text_x" "$text_y" click 1
  sleep 1
  shot "$work/before.png"
  thread_sleeps >"$work/before.tsv"
  start_ms=$(date +%s%3N)
  for _ in 1 2 3 4 5 6; do
    xdotool type --delay 60 "$line"
    xdotool key Return
  done
  thread_sleeps >"$work/after.tsv"
  typing_ms=$(($(date +%s%3N) - start_ms))
  # The frame profile writes its report every 240 frames: wheel steps (frames, no keys) make
  # it write once the typing is over; the typing's counts end at its last key.
  sleep 3
  shot "$work/typed.png"
  rm -f "$work/frames.json"
  for _ in $(seq 40); do
    [ -f "$work/frames.json" ] && break
    xdotool click --repeat 10 --delay 30 5
  done
  echo "run $run: $(report)"
  echo "  threads that slept and woke while typing ($typing_ms ms): $(sleeps_between "$work/before.tsv" "$work/after.tsv" "$typing_ms")"
  kova_stop
done
echo "screenshots before the typing and 3 s after it: $work/before.png $work/typed.png"
