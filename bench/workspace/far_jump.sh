#!/usr/bin/env bash
# Far jumps in the real `kova` window on a large document, under Xvfb with openbox and xdotool:
# the time from Ctrl+End to the document's last line painted, pressed 1 s and 3 s after the
# window opens (while the structure index is still built) and once the index is done; the CPU
# time the process spends in the seconds after a jump once the index is done (Ctrl+End, then
# Ctrl+Home). The document gets one last line of full blocks, which the screen is polled for.
# Not part of CI.
#
#   bench/workspace/far_jump.sh KOVA [real|synthetic] [MB] [WORK_DIR]
#
# Corpus as in big_document_walk.sh. Prints one line per measure; leaves end-*.png in WORK_DIR.
set -euo pipefail
kova=$(realpath "${1:?usage: far_jump.sh KOVA [real|synthetic] [MB] [WORK_DIR]}")
corpus=${2:-real}
mb=${3:-100}
work=${4:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
original="$work/$corpus.md"
. "$here/kova_window.sh"
bench_corpus "$corpus" "$mb" "$original"
marker=$(printf '\n\n%s\n' "$(printf '█%.0s' $(seq 40))")

bench_display wm

cpu_s() { awk '{printf "%.2f", ($14 + $15) / 100}' "/proc/$1/stat"; }

# Starts kova on a fresh copy; sets pid, win, started (epoch seconds, float) and the geometry.
start() {
  { cat "$original"; printf '%s' "$marker"; } >"$work/jump.md"
  rm -rf "$work/data"
  mkdir -p "$work/data"
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  started=$(date +%s.%N)
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$work/jump.md" >"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 300); do
    win=$(xdotool search --name '^jump.md' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.02
  done
  [ -n "$win" ] || { echo "no window"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$win")"
}
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
# Presses Ctrl+End and prints the milliseconds until the last line is on the screen (the screen
# polled as fast as xwd goes, about every 0.4 s here); "none" after 30 s.
ctrl_end_ms() {
  # The window as it stands now: the window manager moves and sizes it after it first shows,
  # and the black screen around a stale rectangle would pass for the line of blocks.
  eval "$(xdotool getwindowgeometry --shell "$win")"
  python3 - "$1" "$work/$2.xwd" "$X" "$Y" "$WIDTH" "$HEIGHT" <<'PY'
import re, struct, subprocess, sys, time
keys, shot = sys.argv[1], sys.argv[2]
x, y, w, h = map(int, sys.argv[3:7])
# A run of 300 to 900 dark pixels (their green channel) between light ones, on at least 8 rows:
# the line of full blocks, and not the black screen around the window.
dark = bytes(0x31 if i < 0x41 else 0x30 for i in range(256))
run = re.compile(rb"01{300,900}0")
def seen():
    data = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, check=True).stdout
    head = struct.unpack(">25I", data[:100])
    # Pixels are bits_per_pixel wide (24 here: packed, each row padded to bytes_per_line).
    start, line, px = head[0] + head[19] * 12, head[12], head[11] // 8
    # The window's text area only: the screen around the window is black.
    hits = sum(run.search(data[start + r * line + x * px + 1:start + r * line + (x + w) * px:px].translate(dark)) is not None
               for r in range(y + 120, y + h - 20))
    return hits >= 8, data
t = time.perf_counter()
subprocess.run(["xdotool", "key", keys], check=True)
while time.perf_counter() - t < 30:
    ok, data = seen()
    if ok:
        print(f"{(time.perf_counter() - t) * 1000:.0f}")
        open(shot, "wb").write(data)
        sys.exit(0)
print("none")
open(shot, "wb").write(data)
PY
  xwdtopnm <"$work/$2.xwd" 2>/dev/null | pnmtopng >"$work/$2.png"
  rm -f "$work/$2.xwd"
}
# Waits until the window's index worker ("kova-structure") has been gone for 3 s (at most
# INDEX_WAIT s, default 120) and prints how long after the open that was.
index_done() {
  local quiet=0
  for _ in $(seq $((${INDEX_WAIT:-120} * 5))); do
    if grep -qx kova-structure /proc/"$pid"/task/*/comm 2>/dev/null; then quiet=0; else quiet=$((quiet + 1)); fi
    [ "$quiet" -ge 15 ] && break
    sleep 0.2
  done
  echo "index done in the window $(python3 -c "import time; print(f'{time.time() - $started - 3:.1f}')") s after opening"
}
at() {  # sleeps until `started` + $1 s
  python3 -c "import time,sys; time.sleep(max(0, $started + $1 - time.time()))"
}

for when in 1 3; do
  start
  at 0.8
  xdotool mousemove $((X + WIDTH / 2 - 100)) $((Y + HEIGHT / 2)) click 1
  at "$when"
  echo "Ctrl+End ${when} s after opening: $(ctrl_end_ms ctrl+End "end-${when}s") ms to the last line painted"
  if [ "$when" = 3 ]; then
    # Once the index is done: Ctrl+Home, Ctrl+End again, and the CPU each jump costs.
    index_done
    xdotool key ctrl+Home
    sleep 5
    echo "Ctrl+End after indexing: $(ctrl_end_ms ctrl+End end-after) ms to the last line painted"
    for keys in ctrl+Home ctrl+End ctrl+Home; do
      sleep 5
      before=$(cpu_s "$pid")
      xdotool key "$keys"
      sleep "${CPU_WINDOW:-8}"
      echo "CPU in the ${CPU_WINDOW:-8} s after $keys (index done): $(python3 -c "print(f'{$(cpu_s "$pid") - $before:.2f}')") s"
    done
  fi
  stop
done
echo "screenshots: $work/end-{1s,3s,after}.png"
