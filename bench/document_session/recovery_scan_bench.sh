#!/usr/bin/env bash
# The start-up recovery scan over 4,096 stale session folders, timed beside `find` over the same
# tree in the same run. Each folder belongs to an ended process and holds its `.active`, a
# structure store with its write-ahead log and a recovery folder with a statistics cache and a
# manifest without edits, so every folder is claimed and swept and none gives a draft. The sweep
# empties the caches, so the tree is built afresh before every timed scan. In kova the scan runs
# as a background task; here it runs in kova-tool's one thread.
#
#   bench/document_session/recovery_scan_bench.sh KOVA_TOOL [RUNS] [WORK_DIR]
#
# Prints the median of RUNS (default 5) of each, in ms, and their ratio.
set -euo pipefail
tool=$(realpath "${1:?usage: recovery_scan_bench.sh KOVA_TOOL [RUNS] [WORK_DIR]}")
runs=${2:-5}
work=${3:-$(mktemp -d)}
mkdir -p "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
root=$work/kova-sessions
dead=$(sh -c 'echo $$')

build_tree() {
  rm -rf "$root"
  python3 - "$root" "$dead" <<'PY'
import os, sys
root, pid = sys.argv[1], sys.argv[2]
os.makedirs(root)
for i in range(4096):
    s = os.path.join(root, f"{pid}-{1000 + i}")
    d = os.path.join(s, "md-1-2-3")
    os.makedirs(os.path.join(d, "writing-stats"))
    for name in (".active", "structure-1-2-3.sqlite", "structure-1-2-3.sqlite-wal"):
        open(os.path.join(s, name), "w").close()
    open(os.path.join(d, "writing-stats", "stats.json"), "w").close()
    with open(os.path.join(d, "manifest.json"), "w") as f:
        f.write('{"event":null}')
PY
}

ms() {  # the wall time of a command, in ms
  python3 - "$@" <<'PY'
import subprocess, sys, time
t = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print(f"{(time.perf_counter() - t) * 1000:.1f}")
PY
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

scan_times=() find_times=()
for _ in $(seq "$runs"); do
  build_tree
  find_times+=("$(ms find "$root")")
  scan_times+=("$(ms "$tool" recovery scan --root "$root" --own none)")
done
left=$(find "$root" -name 'structure-*' | wc -l)
scan=$(printf '%s\n' "${scan_times[@]}" | median)
found=$(printf '%s\n' "${find_times[@]}" | median)
echo "recovery scan, 4096 stale session folders: ${scan} ms (median of $runs)"
echo "find over the same tree:                   ${found} ms"
echo "ratio scan/find: $(python3 -c "print(f'{$scan / $found:.1f}')")"
echo "structure files left after the last scan: $left"
