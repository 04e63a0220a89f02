#!/usr/bin/env bash
# Peak resident memory of the word counting over tapes of 10 MB and 100 MB of real Markdown
# (bench/viewport/make_corpus.sh), each counted by `kova-tool stats-count` in its own process:
# the walk streams the body, so the two peaks should differ by less than 16 MB. Not part of CI.
#
#   bench/writing_stats/count_memory.sh KOVA_TOOL [WORK_DIR]
set -euo pipefail
tool=$(realpath "${1:?usage: count_memory.sh KOVA_TOOL [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
declare -A peak
for mb in 10 100; do
  "$here/../viewport/make_corpus.sh" "$work/c$mb.md" "$mb"
  rm -rf "$work/t$mb"
  "$tool" stats-count "$work/t$mb" --text "$work/c$mb.md" >/dev/null
  start=$(date +%s.%N)
  kb=$( { /usr/bin/time -f '%M' "$tool" stats-count "$work/t$mb" >"$work/out$mb.json"; } 2>&1 | tail -1)
  end=$(date +%s.%N)
  body=$(stat -c %s "$work/t$mb/body")
  peak[$mb]=$kb
  printf '%s MB: body %s bytes, peak RSS %s KiB, %.1f MB/s, %s\n' "$mb" "$body" "$kb" \
    "$(echo "$body / 1000000 / ($end - $start)" | bc -l)" "$(cat "$work/out$mb.json")"
done
diff=$(( (peak[100] - peak[10]) / 1024 ))
echo "peak RSS difference 100 MB - 10 MB: $diff MiB (goal < 16)"
[ "$diff" -lt 16 ]
