#!/usr/bin/env bash
# The structure index's fresh build beside a parse of the same file, on real Markdown
# (bench/viewport/make_corpus.sh) of each size given: `kova-tool index` (wall time and the build
# it reports) against `kova-tool md-html`, run in turn RUNS times (the machine is shared), medians
# printed with the load and the goal (a build within 2 x the parse). Not part of CI; use a
# release build.
#
#   bench/structure_index/index_figures.sh KOVA_TOOL WORK_DIR [RUNS] [SIZES_MB...]
set -euo pipefail
tool=$(realpath "${1:?usage: index_figures.sh KOVA_TOOL WORK_DIR [RUNS] [SIZES_MB...]}")
work=${2:?usage: index_figures.sh KOVA_TOOL WORK_DIR [RUNS] [SIZES_MB...]}
runs=${3:-3}
shift $(( $# >= 3 ? 3 : 2 ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 10 1)
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
for mb in "${sizes[@]}"; do
  doc="$work/real-$mb.md"
  [ -f "$doc" ] && [ "$(stat -Lc %s "$doc")" -eq $((mb * 1000000)) ] ||
    "$here/../viewport/make_corpus.sh" "$doc" "$mb"
  python3 - "$tool" "$doc" "$runs" "$work" <<'PY'
import json, os, statistics, subprocess, sys, time
tool, doc, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
err = os.path.join(work, "index.err")
def wall(cmd, stdin=None):
    t = time.perf_counter()
    with open(err, "w") as e:
        subprocess.run(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=e, check=True)
    return (time.perf_counter() - t) * 1000
subprocess.run(["cat", doc], stdout=subprocess.DEVNULL, check=True)
parse, index, built = [], [], []
for _ in range(runs):
    with open(doc, "rb") as f:
        parse.append(wall([tool, "md-html"], f))
    index.append(wall([tool, "index", doc]))
    built.append(json.loads(open(err).read().strip().splitlines()[-1])["buildMs"])
p, i, b = (statistics.median(v) for v in (parse, index, built))
load = open("/proc/loadavg").read().split()[:3]
print(f"{os.path.basename(doc)}: index {i:.0f} ms (build {b:.0f} ms) beside md-html {p:.0f} ms: "
      f"{i / p:.2f} x (goal 2 x); runs index " + ", ".join(f"{v:.0f}" for v in index)
      + "; md-html " + ", ".join(f"{v:.0f}" for v in parse) + f"; load {' '.join(load)}")
PY
done
