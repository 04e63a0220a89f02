#!/usr/bin/env bash
# Two windows of one process and the open requests between them, as a person drives them:
# window 1 shows a.md and b.md, Ctrl+Shift+N opens window 2, and a second launch `kova a.md`
# (forwarded to the running process) makes window 1 show a.md while window 2 opens nothing.
# Then, with openDefaultBehavior "ask-every-time", a path from another folder handed to
# window 1 (which has tabs) shows the folder-open question.
#
#   bench/workspace/open_routing_walk.sh [build/test/src/kova]   (BENCH_DISPLAY, default :93)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kova=$(realpath "${1:-$here/../../build/test/src/kova}")
work=$(mktemp -d)
source "$here/kova_window.sh"
failures=0
bench_display wm

mkdir -p "$work/notes" "$work/elsewhere" "$work/data"
printf '# Alpha\n\nThe first note.\n' >"$work/notes/a.md"
printf '# Bravo\n\nThe second note.\n' >"$work/notes/b.md"
printf '# Charlie\n\nFrom another folder.\n' >"$work/elsewhere/c.md"
settings_config openDefaultBehavior '"ask-every-time"' >"$work/data/config.json"
runtime=$(mktemp -d)
chmod 700 "$runtime"
launch() { XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$@" >>"$work/kova.log" 2>&1; }

launch "$work/notes/a.md" "$work/notes/b.md" &
pid=$!
win1=
for _ in $(seq 300); do
  win1=$(xdotool search --name "^b.md" 2>/dev/null | head -1 || true)
  [ -n "$win1" ] && break
  sleep 0.1
done
[ -n "$win1" ] || { echo "no first window" >&2; exit 1; }
sleep 3
eval "$(xdotool getwindowgeometry --shell "$win1")"
ocr_step walk-1-first-window Alpha Bravo

# Ctrl+Shift+N: a second window in the same process.
xdotool windowactivate --sync "$win1" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+shift+n
sleep 3
wins=$(xdotool search --name "Kova" 2>/dev/null | sort -u | wc -l)
echo "windows named Kova: $wins"
win2=$(xdotool getactivewindow)
[ "$win2" != "$win1" ] || { echo "no second window" >&2; failures=$((failures + 1)); }
shot "$work/walk-2-second-window.png"

# A second launch hands a.md to the running process: the window that shows it takes it.
launch "$work/notes/a.md"
sleep 3
title1=$(xdotool getwindowname "$win1")
title2=$(xdotool getwindowname "$win2")
echo "window 1: $title1 / window 2: $title2"
[[ "$title1" == a.md* ]] || { echo "window 1 does not show a.md" >&2; failures=$((failures + 1)); }
[[ "$title2" != a.md* ]] || { echo "window 2 opened a.md" >&2; failures=$((failures + 1)); }
eval "$(xdotool getwindowgeometry --shell "$win1")"
ocr_step walk-3-forwarded Alpha

# A path from another folder handed to window 1, which shows documents: it asks.
xdotool windowactivate --sync "$win1" 2>/dev/null || true
sleep 1
launch "$work/elsewhere/c.md"
sleep 3
eval "$(xdotool getwindowgeometry --shell "$win1")"
ocr_step walk-4-question "c.md" "here" "new"

kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "screens in $work; failures: $failures"
exit "$failures"
