#!/usr/bin/env bash
# `kova-tool export html` and `export docx` beside `cmark-gfm` in one run, on 1 MB, 10 MB and
# 100 MB of real text (the Markdown under /usr/share/doc, bats left out: its README opens a
# comment it never closes). Per size: cmark-gfm's wall time, then each format's wall time, its
# ratio to cmark-gfm and the goal line 3 x cmark-gfm + 0.2 s, best of RUNS runs each. The
# exports run without a network where this user may make a network namespace (unshare -n), so
# remote pictures fail at once and the figure is Kova's own work; otherwise with the network
# as it is, and the last column says so. Not part of CI.
#
#   bench/document_export/against_cmark.sh KOVA_TOOL [WORK_DIR] [SIZES] [RUNS]
#   (SIZES defaults to "1 10 100", RUNS to 3)
set -uo pipefail
tool=$(realpath "${1:?usage: against_cmark.sh KOVA_TOOL [WORK_DIR] [SIZES] [RUNS]}")
work=${2:-$(mktemp -d)}
sizes=${3:-1 10 100}
runs=${4:-3}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
command -v cmark-gfm >/dev/null || { echo "cmark-gfm is missing (scripts/install-deps.sh)" >&2; exit 2; }
dirs=$(find /usr/share/doc -mindepth 1 -maxdepth 1 -type d ! -name bats | LC_ALL=C sort | paste -sd:)
for mb in $sizes; do
  [ -f "$work/real$mb.md" ] || KOVA_MD_CORPUS_DIRS=$dirs "$here/../viewport/make_corpus.sh" "$work/real$mb.md" "$mb"
done
offline=()
network="network as is"
if unshare -n true 2>/dev/null; then
  offline=(unshare -n)
  network="no network"
fi

# Best wall seconds of RUNS runs of "$@"; "failed" when a run fails.
best() {
  local b="" t start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/err.txt" || { echo failed; return; }
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$b" ] || (($(echo "$t < $b" | bc -l))); then b=$t; fi
  done
  printf '%.3f\n' "$b"
}

printf '%-8s %-10s %9s %8s %9s  %s\n' size writer seconds ratio "goal s" note
for mb in $sizes; do
  doc="$work/real$mb.md"
  cmark=$(best cmark-gfm -e table -e strikethrough -e footnotes "$doc")
  printf '%-8s %-10s %9s %8s %9s\n' "${mb} MB" cmark-gfm "$cmark" 1.00 -
  goal=$(printf '%.3f' "$(echo "3 * $cmark + 0.2" | bc -l)")
  for format in html docx; do
    out="$work/real$mb.$format"
    secs=$(best "${offline[@]}" "$tool" export "$format" "$doc" "$out" --lang en-US)
    if [ "$secs" = failed ]; then
      printf '%-8s %-10s %9s %8s %9s  %s\n' "${mb} MB" "$format" failed - "$goal" "$(tail -1 "$work/err.txt")"
      continue
    fi
    ratio=$(printf '%.2f' "$(echo "$secs / $cmark" | bc -l)")
    verdict=within
    (($(echo "$secs > $goal" | bc -l))) && verdict=OVER
    printf '%-8s %-10s %9s %8s %9s  %s, %s\n' "${mb} MB" "$format" "$secs" "$ratio" "$goal" "$verdict" "$network"
  done
done
