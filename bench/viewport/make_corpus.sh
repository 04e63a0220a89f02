#!/usr/bin/env bash
# Writes a large document of real Markdown: the documentation under /usr/share/doc (plain or
# gzipped .md/.markdown files, in path order, a blank line after each) repeated and cut to
# exactly MB megabytes (10^6 bytes), as the benchmarks' corpus builds it. KOVA_MD_CORPUS_DIRS
# (colon-separated) replaces the folders searched.
#
#   bench/viewport/make_corpus.sh OUT.md [MB]        (MB defaults to 100)
set -euo pipefail
out=${1:?usage: make_corpus.sh OUT.md [MB]}
mb=${2:-100}
size=$((mb * 1000000))
once=$(mktemp)
trap 'rm -f "$once"' EXIT
IFS=: read -ra roots <<<"${KOVA_MD_CORPUS_DIRS:-/usr/share/doc}"
find "${roots[@]}" -type f \
  \( -name '*.md' -o -name '*.markdown' -o -name '*.md.gz' -o -name '*.markdown.gz' \) -print0 |
  LC_ALL=C sort -z |
  while IFS= read -r -d '' f; do
    body=$(zcat -f -- "$f" 2>/dev/null) || continue
    [ -n "$body" ] || continue
    printf '%s\n\n' "$body" >> "$once"
  done
[ -s "$once" ] || { echo "no Markdown found" >&2; exit 2; }
: > "$out"
while [ "$(stat -Lc %s "$out")" -lt "$size" ]; do cat "$once" >> "$out"; done
truncate -s "$size" "$out"
