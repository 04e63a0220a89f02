#!/usr/bin/env bash
# The compact window's native layer on a real display: `kova-tool mini` under Xvfb with openbox
# (a maximised window goes compact and pinned, is unpinned, and comes back), the same with
# reduced motion, and under a headless weston (only the size changes, pinning is refused).
# Checks the window manager's view with xprop and xwininfo while each state lasts, and prints
# the transition's frames and largest frame step beside the 16.7 ms frame budget. Not part of CI.
#   bench/shell/mini_window.sh KOVA_TOOL [WORK]
set -euo pipefail
tool=$(realpath "${1:?usage: mini_window.sh KOVA_TOOL [WORK]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
# shellcheck source=../workspace/kova_window.sh
. "$(dirname "$0")/../workspace/kova_window.sh"
bench_display wm
width=1400 height=1000  # bench_display's screen; openbox leaves all of it as the work area

json() { python3 -c "import json,sys; d=json.loads(sys.argv[2]); print(d.get(sys.argv[1], ''))" "$1" "$2"; }
line() { sed -n "${1}p" "$work/out.txt"; }

# Runs kova-tool mini with ARGS, sending each command after the previous answer; after an
# answer, runs the hook `on_answer N` (N counts answers from 1).
drive() {
  local n=0 cmd
  rm -f "$work/out.txt"
  mkfifo "$work/in.fifo" 2>/dev/null || true
  "$tool" mini "$@" <"$work/in.fifo" >"$work/out.txt" 2>"$work/err.txt" &
  local tool_pid=$!
  exec 3>"$work/in.fifo"
  wait_lines 1
  for cmd in "${commands[@]}"; do
    echo "$cmd" >&3
    n=$((n + 1))
    wait_lines $((n + 1))
    on_answer "$n"
  done
  exec 3>&-
  wait "$tool_pid" || true
  rm -f "$work/in.fifo"
}
wait_lines() {
  local i
  for i in $(seq 1 100); do
    [ -f "$work/out.txt" ] && [ "$(wc -l <"$work/out.txt")" -ge "$1" ] && return
    sleep 0.1
  done
  echo "no answer $1" >&2
  cat "$work/err.txt" >&2
  exit 1
}
net_state() { xprop -id "$window" _NET_WM_STATE; }
geometry() { xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width/{w=$NF} /Height/{h=$NF} END{print x","y" "w"x"h}'; }

# X11, animated, from a maximised window.
commands=("enter pinned" "pin off" "leave")
on_answer() {
  window=$(json window "$(line 1)")
  local state geo
  state=$(net_state) geo=$(geometry)
  case $1 in
    1)
      shot "$work/mini-pinned.png"
      check "compact and centred" "$([ "$geo" = "$(((width - 460) / 2)),$(((height - 560) / 2)) 460x560" ] && echo yes || echo "$geo")"
      check "above and off the taskbar" "$(grep -q _NET_WM_STATE_ABOVE <<<"$state" && grep -q SKIP_TASKBAR <<<"$state" && ! grep -q MAXIMIZED <<<"$state" && echo yes || echo "$state")"
      frames=$(json frames "$(line 2)") step=$(json max_step_ms "$(line 2)")
      check "animated over several frames" "$([ "$frames" -gt 1 ] && echo yes || echo "$frames frames")"
      echo "enter: $frames frames, largest step $step ms (frame budget 16.7 ms)"
      ;;
    2)
      check "pin off drops only ABOVE" "$(! grep -q _NET_WM_STATE_ABOVE <<<"$state" && grep -q SKIP_TASKBAR <<<"$state" && echo yes || echo "$state")"
      ;;
    3)
      shot "$work/mini-left.png"
      check "maximised again" "$(grep -q MAXIMIZED_VERT <<<"$state" && [ "$geo" = "0,0 ${width}x${height}" ] && echo yes || echo "$geo $state")"
      check "no state of the compact window left" "$(! grep -q -e ABOVE -e SKIP_TASKBAR <<<"$state" && echo yes || echo "$state")"
      echo "leave: $(json frames "$(line 4)") frames, largest step $(json max_step_ms "$(line 4)") ms (frame budget 16.7 ms)"
      ;;
  esac
}
drive --maximized

# X11, reduced motion: one jump each way.
commands=("enter" "leave")
on_answer() {
  window=$(json window "$(line 1)")
  case $1 in
    1) check "reduced motion jumps in one frame" "$([ "$(json frames "$(line 2)")" = 1 ] && [ "$(geometry)" = "$(((width - 460) / 2)),$(((height - 560) / 2)) 460x560" ] && echo yes || echo "$(line 2)")" ;;
    2) check "reduced motion comes back" "$([ "$(json width "$(line 3)")" = 1280 ] && echo yes || echo "$(line 3)")" ;;
  esac
}
drive --reduced-motion

# Wayland: the compositor places windows and decides the stacking.
if command -v weston >/dev/null; then
  mkdir -p "$work/run"
  chmod 700 "$work/run"
  XDG_RUNTIME_DIR=$work/run weston --backend=headless-backend.so --socket=kova-mini --width=1400 --height=900 \
    >"$work/weston.log" 2>&1 &
  weston_pid=$!
  sleep 2
  commands=("enter" "pin on" "leave")
  on_answer() {
    case $1 in
      1) check "wayland: enter resizes" "$([ "$(json width "$(line 2)")" = 460 ] && [ "$(json height "$(line 2)")" = 560 ] && echo yes || echo "$(line 2)")" ;;
      2) check "wayland: pin refused" "$([ "$(json key "$(line 3)")" = mini.waylandPin ] && echo yes || echo "$(line 3)")" ;;
      3) check "wayland: size back" "$([ "$(json width "$(line 4)")" = 1280 ] && echo yes || echo "$(line 4)")" ;;
    esac
  }
  # Shared-memory buffers: the sanitized build deadlocks inside the EGL driver's start-up.
  XDG_RUNTIME_DIR=$work/run WAYLAND_DISPLAY=kova-mini QT_QPA_PLATFORM=wayland QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none \
    drive
  kill "$weston_pid" 2>/dev/null || true
fi
exit "$failed"
