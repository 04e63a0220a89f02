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
# display (default :57), KOVA_STARTUP_RUNS the number of runs (default 5). KOVA_BEFORE names
# another kova (an earlier build) to time in the same runs, between Kova and the bare window,
# with a data folder of its own: the figures before and after a change, side by side.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench}
kova=$build/src/kova
bare=$build/bench/startup/bench_startup_bare_window
watch=$build/bench/startup/bench_startup_first_frame
runs=${KOVA_STARTUP_RUNS:-5}
before=${KOVA_BEFORE:-}
for f in "$kova" "$bare" "$watch" ${before:+"$before"}; do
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

mkdir -p "$work/data" "$work/before-data" "$work/runtime"
chmod 700 "$work/runtime"
run_kova() {
  XDG_RUNTIME_DIR=$work/runtime KOVA_DATA_DIR=$work/data "$watch" "$kova" 2>>"$work/kova.log"
}
run_bare() { XDG_RUNTIME_DIR=$work/runtime "$watch" "$bare" 2>>"$work/bare.log"; }
run_before() {
  XDG_RUNTIME_DIR=$work/runtime KOVA_DATA_DIR=$work/before-data "$watch" "$before" 2>>"$work/before.log"
}

run_kova >/dev/null
[ -z "$before" ] || run_before >/dev/null
run_bare >/dev/null
kova_ms=() bare_ms=() before_ms=()
for _ in $(seq "$runs"); do
  kova_ms+=("$(run_kova)")
  [ -z "$before" ] || before_ms+=("$(run_before)")
  bare_ms+=("$(run_bare)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
km=$(median "${kova_ms[@]}")
bm=$(median "${bare_ms[@]}")
echo "kova first frame:       ${kova_ms[*]} ms, median $km ms"
echo "bare Qt window (Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6)): ${bare_ms[*]} ms, median $bm ms"
python3 -c "print(f'kova/bare first-frame ratio: {$km / $bm:.2f}')"
if [ -n "$before" ]; then
  fm=$(median "${before_ms[@]}")
  echo "before ($before): ${before_ms[*]} ms, median $fm ms"
  python3 -c "print(f'before/bare first-frame ratio: {$fm / $bm:.2f}')"
fi
