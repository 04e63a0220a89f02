#!/usr/bin/env bash
# Kova Mini with two tabs open in the real `kova` window under Xvfb with openbox, the pointer
# through XTEST: Ctrl+Alt+M with the pointer far away, then the pointer jumps away and onto the
# hidden bar at the top, round after round. In every shot of the compact window tesseract must
# read the document ("Bravo") and none of the full interface (the explorer's "alpha.md", its
# "Home"): the window once kept a frame of the switch, the whole workspace clipped. RUNS entries
# (default 3), each on a fresh kova. Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:93 bench/workspace/mini_enter_paint_walk.sh KOVA [OUT_DIR] [RUNS]
set -uo pipefail
kova=$(realpath "${1:?usage: mini_enter_paint_walk.sh KOVA [OUT_DIR] [RUNS]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
runs=${3:-3}
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
printf '# Alpha\n\nalpha text\n' >"$work/alpha.md"
printf '# Bravo\n\nbravo text\n' >"$work/bravo.md"
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')

# NAME: a shot of the compact window, read: "ok", or what it shows instead.
compact_shot() {
  shot "$work/$1-screen.png"
  convert "$work/$1-screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/$1.png"
  local text
  text=$(tesseract "$work/$1.png" - --psm 11 2>/dev/null | tr '\n' ' ')
  case $text in
    *alpha.md*|*Home*) echo "the full interface: $text" ;;
    *Bravo*) echo ok ;;
    *) echo "no document: $text" ;;
  esac
}

for run in $(seq "$runs"); do
  rm -rf "$work/data"; mkdir -p "$work/data"
  printf '%s\n' "$kova_config" >"$work/data/config.json"
  runtime=$(mktemp -d); chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$work/alpha.md" "$work/bravo.md" >"$work/kova.log" 2>&1 &
  pid=$!
  wait_window --onlyvisible --name "^bravo.md" || { check "run $run: a window" no; continue; }
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  sleep 0.5
  xdotool mousemove 1390 990
  xdotool key ctrl+alt+m
  sleep 2.5
  eval "$(xdotool getwindowgeometry --shell "$win")"
  check "run $run: compact at 460 x 560" "$([ "${WIDTH}x$HEIGHT" = 460x560 ] && echo yes || echo "${WIDTH}x$HEIGHT")"
  seen=$(compact_shot "run$run-entered")
  check "run $run: the compact window shows the document" "$([ "$seen" = ok ] && echo yes || echo "$seen")"
  for i in 1 2 3; do
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 60))
    sleep 3.2
    xdotool mousemove $((X + 40 + i * 110)) $((Y + 6 + i * 7))
    sleep 0.6
    seen=$(compact_shot "run$run-bar$i")
    check "run $run: the pointer on the bar, round $i" "$([ "$seen" = ok ] && echo yes || echo "$seen")"
  done
  kova_stop
done
echo "screenshots in $work"
[ "$failed" -eq 0 ]
