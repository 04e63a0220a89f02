#!/usr/bin/env bash
# The Word export of a 16 MiB document against `zip -6` of the same XML parts, in the same run:
# wall time of each, best of three, and their ratio. Not part of CI.
#
#   bench/document_export/docx_bench.sh KOVA_TOOL [WORK_DIR]
#
# The document is the "prose" text of export_bench.sh (real words in paragraphs of about 4 KiB,
# within every budget of the export tree); that script makes it when WORK_DIR lacks it.
set -euo pipefail
tool=$(realpath "${1:?usage: docx_bench.sh KOVA_TOOL [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
doc="$work/prose16.md"
if [ ! -f "$doc" ]; then
  # Only the documents are needed; the HTML figures it prints are left aside.
  "$here/export_bench.sh" "$tool" "$work" >/dev/null
fi
best() {  # best wall seconds over three runs of "$@"
  local b=999999 start end
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    if (( $(echo "$end - $start < $b" | bc -l) )); then b=$(echo "$end - $start" | bc -l); fi
  done
  printf '%.3f\n' "$b"
}
rm -f "$work/prose.docx"
"$tool" export docx "$doc" "$work/prose.docx" >/dev/null
rm -rf "$work/parts" && mkdir "$work/parts"
(cd "$work/parts" && unzip -q "$work/prose.docx")
docx_s=$(best "$tool" export docx "$doc" "$work/prose.docx")
zip_s=$(best sh -c "cd \"$work/parts\" && rm -f \"$work/ref.zip\" && zip -q -6 -X -r \"$work/ref.zip\" .")
printf 'prose: %s bytes; docx %s bytes, xml parts %s bytes, zip -6 %s bytes\n' "$(stat -c %s "$doc")" \
  "$(stat -c %s "$work/prose.docx")" "$(du -sb "$work/parts" | cut -f1)" "$(stat -c %s "$work/ref.zip")"
printf '  export docx: %.3f s\n  zip -6:      %.3f s\n  docx / zip -6 time: %.2f\n' "$docx_s" "$zip_s" \
  "$(echo "$docx_s / $zip_s" | bc -l)"
