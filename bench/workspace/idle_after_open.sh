#!/usr/bin/env bash
# The real `kova` window opening a large document of real text, under Xvfb with openbox: the
# seconds from the launch until the process has used no processor time for 2 s (the window,
# the structure index and the statistics done), and the processor seconds spent until then,
# beside a reference in the same run: `cat` of the file and, when installed, vim reading it
# (no window, no structure). Not part of CI: it writes documents of MB megabytes.
#
#   bench/workspace/idle_after_open.sh KOVA [MB...] [-- WORK_DIR]     (default MB: 10 100)
#
# The process counts as idle once /proc/PID/stat's user and system ticks have not grown for
# 2 s (a tick or two a second of timers and the caret's blink are let through).
set -euo pipefail
kova=$(realpath "${1:?usage: idle_after_open.sh KOVA [MB...] [-- WORK_DIR]}")
shift
sizes=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do sizes+=("$1"); shift; done
[ "${1:-}" = -- ] && shift
work=${1:-$(mktemp -d)}
[ ${#sizes[@]} -gt 0 ] || sizes=(10 100)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
bench_display wm
hz=$(getconf CLK_TCK)

# idle_after PID LAUNCHED: prints "SECONDS CPU_SECONDS": the time from LAUNCHED to the last
# tick before a 2 s stretch in which PID used at most 2 ticks, and its ticks until then (at
# most 120 s).
idle_after() {
  python3 - "$1" "$2" "$hz" <<'PY'
import sys, time
pid, launched, hz = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
def ticks():
    try:
        f = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        return int(f[11]) + int(f[12])
    except (OSError, IndexError, ValueError):
        return None
samples = []  # (time, ticks) every 0.1 s
busy_end, busy_ticks = time.time(), ticks() or 0
while time.time() - launched < 120:
    t, n = time.time(), ticks()
    if n is None:
        break
    if samples and n > samples[-1][1] + 0:
        grew = n - samples[-1][1]
    else:
        grew = 0
    samples.append((t, n))
    window = [s for s in samples if s[0] >= t - 2.0]
    if grew:
        # Growth inside an otherwise quiet stretch (timers) does not end it.
        if window[-1][1] - window[0][1] > 2:
            busy_end, busy_ticks = t, n
    if t - busy_end >= 2.0 and window[-1][1] - window[0][1] <= 2:
        break
    time.sleep(0.1)
by_thread = {}
import os
for task in os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else []:
    try:
        head, tail = open(f"/proc/{pid}/task/{task}/stat").read().rsplit(")", 1)
        f = tail.split()
        name = head.split("(", 1)[1]
        by_thread[name] = by_thread.get(name, 0) + int(f[11]) + int(f[12])
    except (OSError, IndexError, ValueError):
        pass
top = sorted(by_thread.items(), key=lambda kv: -kv[1])[:6]
print("%.2f %.2f %s" % (busy_end - launched, busy_ticks / hz,
                        ",".join("%s=%.1f" % (k, v / hz) for k, v in top if v)))
PY
}

for mb in "${sizes[@]}"; do
  original="$work/real-$mb.md"
  bench_corpus real "$mb" "$original"
  cp "$original" "$work/work.md"
  cat_s=$( { /usr/bin/time -f %e cat "$work/work.md" >/dev/null; } 2>&1)
  vim_line=
  if command -v vim >/dev/null; then
    vim_s=$( { /usr/bin/time -f "%e %U %S" vim -u NONE -i NONE -n -es "+q" "$work/work.md" >/dev/null; } 2>&1 | tail -1)
    vim_line="   vim -es reading it: ${vim_s%% *} s"
  fi
  launched=$(date +%s.%N)
  kova_settle=0 kova_start "$work/work.md"
  read -r idle cpu threads < <(idle_after "$pid" "$launched")
  kova_stop
  echo "== $mb MB: idle after ${idle} s (${cpu} s of processor time)   cat ${cat_s} s${vim_line}"
  echo "   processor seconds by thread: ${threads:-}"
done
