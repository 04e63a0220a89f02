#!/usr/bin/env bash
# Kova's first painted frame beside a bare Qt window's (an empty 1280x820
# QWidget), median of five each, in one run on a private Xvfb:
#
#   bench/startup/run_startup.sh [BUILD_DIR]    (default build/bench; build it with
#                                               scripts/build.sh bench --target kova
#                                               bench_startup_bare_window bench_startup_first_frame)
#
# Both programs are started by bench_startup_first_frame, which times from the
# spawn to the first non-black pixel of their window. The runs alternate, each
# program once unmeasured first; Kova keeps one data folder across its runs
# (a returning user's start, not the first one ever). BENCH_DISPLAY picks the
# display (default :57), KOVA_STARTUP_RUNS the number of runs (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench}
kova=$build/src/kova
bare=$build/bench/startup/bench_startup_bare_window
watch=$build/bench/startup/bench_startup_first_frame
runs=${KOVA_STARTUP_RUNS:-5}
for f in "$kova" "$bare" "$watch"; do
  [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }
done

work=$(mktemp -d)
display=${BENCH_DISPLAY:-:57}
# A black root and no window manager: an unpainted window reads as black.
Xvfb "$display" -screen 0 1400x1000x24 -br -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
run_kova() {
  XDG_RUNTIME_DIR=$work/runtime KOVA_DATA_DIR=$work/data "$watch" "$kova" 2>>"$work/kova.log"
}
run_bare() { XDG_RUNTIME_DIR=$work/runtime "$watch" "$bare" 2>>"$work/bare.log"; }

run_kova >/dev/null
run_bare >/dev/null
kova_ms=() bare_ms=()
for _ in $(seq "$runs"); do
  kova_ms+=("$(run_kova)")
  bare_ms+=("$(run_bare)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
km=$(median "${kova_ms[@]}")
bm=$(median "${bare_ms[@]}")
echo "kova first frame:       ${kova_ms[*]} ms, median $km ms"
echo "bare Qt window (Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6)): ${bare_ms[*]} ms, median $bm ms"
python3 -c "print(f'kova/bare first-frame ratio: {$km / $bm:.2f}')"
