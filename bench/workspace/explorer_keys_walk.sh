#!/usr/bin/env bash
# The keys after a click on a file row, in the real `kova` window under Xvfb with openbox and
# xdotool: `kova FOLDER`, a click on a.md, "bzz" typed and Ctrl+S; a.md keeps its bytes and the
# letters go to the tree's speed search. Not part of CI.
#
#   bench/workspace/explorer_keys_walk.sh KOVA [N] [WORK_DIR]
#
# Prints one line; leaves the screenshot after the typing in WORK_DIR. Exits 1 when a run
# changed a.md.
set -uo pipefail
kova=$(realpath "${1:?usage: explorer_keys_walk.sh KOVA [N] [WORK_DIR]}")
runs=${2:-5}
work=${3:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
kept=0
for i in $(seq "$runs"); do
  rm -rf "$work/fx"
  mkdir -p "$work/fx/data"
  printf '# A\n' >"$work/fx/a.md"
  printf '# Bee\n' >"$work/fx/b.md"
  settings_config interfaceLanguage '"en-US"' closeWindowBehavior '"close-window"' >"$work/fx/data/config.json"
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/fx/data" "$kova" "$work/fx" >"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name Kova 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # a.md's row: the tree's second row, under the data folder.
  xdotool mousemove $((X + 100)) $((Y + 160)) click 1
  sleep 0.8
  xdotool type --delay 80 bzz
  sleep 0.5
  [ "$i" -eq 1 ] && shot "$work/typed.png"
  xdotool key ctrl+s
  sleep 0.8
  [ "$(cat "$work/fx/a.md")" = "# A" ] && kept=$((kept + 1))
  xdotool key ctrl+q
  sleep 1.5
  kova_stop
done
check "a click on a.md, then bzz and Ctrl+S: $kept of $runs runs kept its bytes" "$([ $kept -eq "$runs" ] && echo yes || echo "$kept")"
exit $failed
