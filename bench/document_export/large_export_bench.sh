#!/usr/bin/env bash
# Exports of large real documents in one run: a 100 MB and a 10 MB document of the Markdown
# under /usr/share/doc (bats left out: its README opens a comment it never closes), each to
# HTML, PDF and Word with `kova-tool export`, beside `cmark-gfm` over the same file. Prints, per
# document and writer, the wall time, the peak resident memory and the outcome (the file's
# size, or the refusal). Not part of CI.
#
#   bench/document_export/large_export_bench.sh KOVA_TOOL [WORK_DIR]
set -uo pipefail
tool=$(realpath "${1:?usage: large_export_bench.sh KOVA_TOOL [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
dirs=$(find /usr/share/doc -mindepth 1 -maxdepth 1 -type d ! -name bats | LC_ALL=C sort | paste -sd:)
for mb in 100 10; do
  [ -f "$work/real$mb.md" ] || KOVA_MD_CORPUS_DIRS=$dirs "$here/../viewport/make_corpus.sh" "$work/real$mb.md" "$mb"
done

# One command under /usr/bin/time: "seconds peak-MiB exit-code".
measure() {
  local log=$1
  shift
  /usr/bin/time -f '%e %M %x' -o "$log.time" "$@" >"$log.out" 2>"$log.err"
  read -r secs kib code < <(tail -1 "$log.time")
  echo "$secs $((kib / 1024)) $code"
}

printf '%-9s %-9s %9s %9s  %s\n' document writer seconds "peak MiB" outcome
for mb in 100 10; do
  doc="$work/real$mb.md"
  read -r secs mib code < <(measure "$work/cmark$mb" cmark-gfm -e table -e strikethrough -e footnotes "$doc")
  printf '%-9s %-9s %9s %9s  %s\n' "${mb} MB" cmark-gfm "$secs" "$mib" "$(stat -c %s "$work/cmark$mb.out") bytes"
  for format in html pdf docx; do
    out="$work/real$mb.$format"
    rm -f "$out"
    read -r secs mib code < <(measure "$work/$format$mb" "$tool" export "$format" "$doc" "$out" --lang en-US)
    if [ "$code" = 0 ] && [ -s "$out" ]; then
      outcome="$(stat -c %s "$out") bytes"
    else
      outcome="refused: $(tail -1 "$work/$format$mb.err")"
    fi
    printf '%-9s %-9s %9s %9s  %s\n' "${mb} MB" "$format" "$secs" "$mib" "$outcome"
  done
done
