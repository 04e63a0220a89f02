#!/usr/bin/env bash
# Peak resident memory of a whole statistics job (`kova-tool stats`: a session opens the
# document, the worker scans it into a job folder and counts it) over 10 MB and 100 MB of real
# Markdown (bench/viewport/make_corpus.sh), each in its own process: the job streams the
# document and its files, so the two peaks should differ by less than 16 MB. Not part of CI.
#
#   bench/writing_stats/job_memory.sh KOVA_TOOL [WORK_DIR]
set -euo pipefail
tool=$(realpath "${1:?usage: job_memory.sh KOVA_TOOL [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
# In a sanitizer build, freed memory waits in AddressSanitizer's quarantine (256 MB by default),
# which grows with the bytes a job streams and hides what the job itself holds.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=1:detect_leaks=0}
declare -A peak
for mb in 10 100; do
  "$here/../viewport/make_corpus.sh" "$work/c$mb.md" "$mb"
  kb=$( { /usr/bin/time -f '%M' "$tool" stats "$work/c$mb.md" >"$work/out$mb.json"; } 2>&1 | tail -1)
  peak[$mb]=$kb
  printf '%s MB: peak RSS %s KiB, %s\n' "$mb" "$kb" "$(cat "$work/out$mb.json")"
  rm -f "$work/c$mb.md"
done
diff=$(( (peak[100] - peak[10]) / 1024 ))
echo "peak RSS difference 100 MB - 10 MB: $diff MiB (goal < 16)"
[ "$diff" -lt 16 ]
