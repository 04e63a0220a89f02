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
# The screen as X composes it now, the windows' stacking included.
shot() { import -window root "$1"; }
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
ocr_step walk-1-first-window notes Bravo

# Ctrl+Shift+N: a second window in the same process.
xdotool key --clearmodifiers ctrl+shift+n
sleep 3
win2=$(xdotool getactivewindow)
[ "$win2" != "$win1" ] || { echo "no second window" >&2; failures=$((failures + 1)); }
echo "window 2: $(xdotool getwindowname "$win2")"
shot "$work/walk-2-second-window.png"

# A second launch hands a.md to the running process: the window that shows it takes it.
launch "$work/notes/a.md"
sleep 3
title1=$(xdotool getwindowname "$win1")
title2=$(xdotool getwindowname "$win2")
echo "window 1: $title1 / window 2: $title2 / in front: $(xdotool getwindowname "$(xdotool getactivewindow)")"
[[ "$title1" == a.md* ]] || { echo "window 1 does not show a.md" >&2; failures=$((failures + 1)); }
[[ "$title2" != a.md* ]] || { echo "window 2 opened a.md" >&2; failures=$((failures + 1)); }
[ "$(xdotool getactivewindow)" = "$win1" ] || { echo "window 1 is not in front" >&2; failures=$((failures + 1)); }
eval "$(xdotool getwindowgeometry --shell "$win1")"
ocr_step walk-3-forwarded Alpha
import -window "$win2" "$work/walk-3-window-2.png"

# A path from another folder handed to window 1 (in front, showing documents): it asks.
launch "$work/elsewhere/c.md"
sleep 3
eval "$(xdotool getwindowgeometry --shell "$win1")"
ocr_step walk-4-question "c.md" "here" "new"
[[ "$(xdotool getwindowname "$win1")" == a.md* ]] || { echo "window 1 opened c.md without asking" >&2; failures=$((failures + 1)); }

# "Open here" with the remember box: c.md opens in window 1 and the choice is stored, so the
# next path from elsewhere opens without asking.
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
xdotool mousemove $((cx - 171)) $((cy + 101)) click 1
sleep 0.5
xdotool mousemove "$cx" $((cy - 33)) click 1
sleep 3
echo "window 1 after Open here: $(xdotool getwindowname "$win1")"
[[ "$(xdotool getwindowname "$win1")" == c.md* ]] || { echo "c.md did not open here" >&2; failures=$((failures + 1)); }
grep -q 'current-window' "$work/data/config.json" || { echo "the choice was not stored" >&2; failures=$((failures + 1)); }
printf '# Delta\n' >"$work/elsewhere/d.md"
launch "$work/elsewhere/d.md"
sleep 3
ocr_step walk-5-remembered Delta "!Remember"
[[ "$(xdotool getwindowname "$win1")" == d.md* ]] || { echo "d.md did not open here" >&2; failures=$((failures + 1)); }

kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "screens in $work; failures: $failures"
exit "$failures"
