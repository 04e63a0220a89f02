#!/usr/bin/env bash
# The re-count after a small edit beside the first count, for two builds of `kova-tool` run in
# turn on the same document: each run counts the document, then again after one character typed
# inside a word, one line deleted and one paragraph pasted near the middle (the edits of
# stats_figures.sh, whose pasted paragraph arrives without its blank line), in one process. Prints every run and the medians, with the load. For
# figures taken beside their reference on a shared machine (pin with taskset). Each edit is
# committed KOVA_STATS_PAUSE_MS (default 300, the document host's delay before it counts a lone
# change) after the last answer, by a build that knows `--pause`. Not part of CI.
#
#   bench/writing_stats/recount_figures.sh OLD_KOVA_TOOL NEW_KOVA_TOOL FILE [RUNS]
set -euo pipefail
old=$(realpath "${1:?usage: recount_figures.sh OLD_KOVA_TOOL NEW_KOVA_TOOL FILE [RUNS]}")
new=$(realpath "${2:?usage: recount_figures.sh OLD_KOVA_TOOL NEW_KOVA_TOOL FILE [RUNS]}")
file=$(realpath "${3:?usage: recount_figures.sh OLD_KOVA_TOOL NEW_KOVA_TOOL FILE [RUNS]}")
runs=${4:-5}
mapfile -t edit < <("$(dirname "$0")/small_edits.py" "$file")
pause=${KOVA_STATS_PAUSE_MS:-300}
pause_args() {
  local usage
  usage=$("$1" stats 2>&1 || true)
  if [[ $usage == *--pause* ]]; then echo "--pause $pause"; fi
}
echo "$(basename "$file"): $(stat -Lc %s "$file") bytes; load $(cut -d' ' -f1-3 /proc/loadavg); edits ${pause} ms after each answer"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for run in $(seq "$runs"); do
  for side in old new; do
    tool=$old
    [ $side = new ] && tool=$new
    # shellcheck disable=SC2046
    ms=$("$tool" stats "$file" --edit "${edit[0]}" --edit "${edit[1]}" --edit "${edit[2]}" $(pause_args "$tool") |
      python3 -c "import json, sys; print(' '.join(str(json.loads(l)['ms']) for l in sys.stdin))")
    echo "$side $ms" >>"$results"
    echo "run $run $side: first, typed, line deleted, pasted (ms): $ms"
  done
done
python3 - "$results" <<'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    side, *ms = line.split()
    rows.setdefault(side, []).append([int(v) for v in ms])
names = ["first count", "one character typed", "one line deleted", "one paragraph pasted"]
for side in ("old", "new"):
    med = [statistics.median(r[k] for r in rows[side]) for k in range(4)]
    parts = [f"{names[0]} {med[0]:.0f} ms"] + [f"{n} {m:.0f} ms ({100 * m / max(med[0], 1):.1f} %)"
                                               for n, m in zip(names[1:], med[1:])]
    print(f"median {side}: " + ", ".join(parts))
EOF
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
