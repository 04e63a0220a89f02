#!/usr/bin/env bash
# The formatting commands over Debian's own Markdown, judged by cmark-gfm: `kova-tool
# format-check --blocks` over every Markdown file under /usr/share/doc (gzipped ones unpacked
# into a temporary folder), once per seed, with the tallies summed over the seeds.
# Not part of CI: it reads outside the repository and takes minutes.
#
#   bench/editing/format_check_docs.sh KOVA_TOOL [SEEDS] [PICKS] [DOC_DIR]
#
# JOBS (default 4) runs the files in that many parts at once.
#
# Prints each failure (up to 50 a seed), then one line per command: selections tried, rendered
# as meant, restored, rendered back, refused, skipped and failed. Exits 1 on any failure.
set -euo pipefail
tool=$(realpath "${1:?usage: format_check_docs.sh KOVA_TOOL [SEEDS] [PICKS] [DOC_DIR]}")
seeds=${2:-5}
picks=${3:-20}
docs=${4:-/usr/share/doc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$docs" \( -name '*.md' -o -name '*.markdown' \) -type f -print0 | sort -z)
n=0
while IFS= read -r -d '' f; do
  n=$((n + 1))
  out="$work/$n-$(basename "${f%.gz}")"
  gzip -dc "$f" >"$out" 2>/dev/null && files+=("$out")
done < <(find "$docs" \( -name '*.md.gz' -o -name '*.markdown.gz' \) -type f -print0 | sort -z)
echo "files: ${#files[@]}"

jobs=${JOBS:-4}
status=0
for seed in $(seq "$seeds"); do
  pids=()
  for part in $(seq 0 $((jobs - 1))); do
    mine=()
    for i in "${!files[@]}"; do [ $((i % jobs)) -eq "$part" ] && mine+=("${files[$i]}"); done
    "$tool" format-check "${mine[@]}" --blocks --seed "$seed" --picks "$picks" --show 50 >"$work/seed-$seed-$part.txt" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  cat "$work"/seed-"$seed"-*.txt | grep -v ' failed$' | sed "s/^/seed $seed: /" || true
done
# "NAME: T tried, A rendered as meant, R restored, B rendered back, F refused, S skipped, X failed"
printf '%-22s %8s %8s %8s %8s %8s %8s %8s\n' command tried as-meant restored back refused skipped failed
cat "$work"/seed-*.txt | grep ' failed$' | awk -F': ' '
  {
    name = $1; split($2, f, ", ");
    for (i = 1; i <= 7; i++) { split(f[i], w, " "); sum[name, i] += w[1] }
    names[name] = 1
  }
  END {
    for (name in names)
      printf "%-22s %8d %8d %8d %8d %8d %8d %8d\n", name, sum[name, 1], sum[name, 2], sum[name, 3], sum[name, 4], sum[name, 5], sum[name, 6], sum[name, 7]
  }' | sort
exit $status
