#!/usr/bin/env bash
# Typing in the middle of a large document in the real `kova` window (Xvfb, openbox, keys through
# XTEST): once the first statistics count is done, ten characters (letters and spaces) are typed
# with a pause after each;
# prints the process's CPU time from the first key until it is idle again (the re-counts and the
# typing itself), and when the status bar's word count (read with tesseract) first equals
# `kova-tool stats` on the saved file, counted from the last key. Not part of CI.
#
#   bench/writing_stats/typing_walk.sh KOVA KOVA_TOOL FILE [WORK_DIR] [PAUSE_S]
set -euo pipefail
kova=$(realpath "${1:?usage: typing_walk.sh KOVA KOVA_TOOL FILE [WORK_DIR] [PAUSE_S]}")
tool=$(realpath "${2:?usage: typing_walk.sh KOVA KOVA_TOOL FILE [WORK_DIR] [PAUSE_S]}")
file=$(realpath "${3:?usage: typing_walk.sh KOVA KOVA_TOOL FILE [WORK_DIR] [PAUSE_S]}")
work=${4:-$(mktemp -d)}
pause=${5:-1.5}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../workspace/kova_window.sh"
bench_display wm

cpu_s() { awk '{printf "%.2f", ($14 + $15) / 100}' "/proc/$pid/stat"; }
# Waits until the process uses under 5 % of a core over a second, at most $1 s.
idle() {
  local a b
  for _ in $(seq "$1"); do
    a=$(cpu_s)
    sleep 1
    b=$(cpu_s)
    python3 -c "import sys; sys.exit(0 if $b - $a < 0.05 else 1)" && return 0
  done
  return 1
}
# The numbers the status bar shows, digits only (thousands separators dropped).
status_numbers() {
  import -window root "$work/status.png"
  convert "$work/status.png" -crop "${WIDTH}x40+${X}+$((Y + HEIGHT - 40))" -resize 300% "$work/status-big.png"
  tesseract "$work/status-big.png" - --psm 11 2>/dev/null | tr -d ',. ' | grep -oE '[0-9]{4,}' || true
}

cp "$file" "$work/walk.md"
kova_start "$work/walk.md" || exit 1
idle 120 || echo "the first count did not settle in 120 s" >&2
# The middle: the scrollbar's thumb taken to the window's middle, a click in the text there.
xdotool mousemove "$bar_x" $((Y + HEIGHT / 4)) mousedown 1 mousemove "$bar_x" $((Y + HEIGHT / 3)) \
  mousemove "$bar_x" $((Y + HEIGHT / 2)) mouseup 1
sleep 1
xdotool mousemove "$text_x" $((Y + HEIGHT / 2)) click 1
sleep 1
idle 30 || true
cpu0=$(cpu_s)
# Letters and spaces, so a stale count shows: the word the click landed in splits into more.
for key in x space y space z space w space v space; do
  xdotool key "$key"
  sleep "$pause"
done
last=$(date +%s%3N)
# The status bar read until it settles, each reading with its time after the last key.
readings=()
for _ in $(seq 60); do
  t=$(( $(date +%s%3N) - last ))
  readings+=("$t:$(status_numbers | tr '\n' ' ')")
  idle 1 && break
done
idle 60 || echo "the process did not settle in 60 s" >&2
cpu1=$(cpu_s)
readings+=("$(( $(date +%s%3N) - last )):$(status_numbers | tr '\n' ' ')")
before=$(stat -c %i "$work/walk.md")
xdotool key ctrl+s
for _ in $(seq 100); do [ "$(stat -c %i "$work/walk.md")" != "$before" ] && break; sleep 0.1; done
sleep 1
words=$("$tool" stats "$work/walk.md" | python3 -c "import json,sys; print(json.loads(sys.stdin.readline())['words'])")
kova_stop
echo "CPU time from the first key until idle: $(python3 -c "print(f'{$cpu1 - $cpu0:.2f}')") s (10 characters, $pause s apart)"
right=none
for r in "${readings[@]}"; do
  if grep -qw -- "$words" <<<"${r#*:}"; then right=${r%%:*}; break; fi
done
echo "kova-tool stats on the saved file: $words words; the status bar first showed it $right ms after the last key"
printf '  status bar readings (ms after the last key: numbers): %s\n' "${readings[@]}"
