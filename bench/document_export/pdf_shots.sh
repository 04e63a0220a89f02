#!/usr/bin/env bash
# Page images of `kova-tool export pdf` of the PDF fixture (headings, lists, a quote, links,
# footnotes, a heading moved to the next page, a right-to-left paragraph, colour emoji), drawn by
# Poppler's pdftoppm at 60 dpi and compared with the reviewed PNGs beside this script.
#
#   bench/document_export/pdf_shots.sh KOVA_TOOL [--update]
#
# Without --update it fails when a page differs from its reviewed PNG in more than 0.5 % of its
# pixels; --update writes new PNGs into reviewed/ (look at them before committing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$1
update=${2:-}
fixtures="$here/../../tests/document_export/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for theme in light dark; do
  flag=()
  [ "$theme" = dark ] && flag=(--dark)
  "$tool" export pdf "$fixtures/pdf_showcase.md" "$work/pdf-$theme.pdf" "${flag[@]}" >/dev/null
  pdftoppm -r 60 -png "$work/pdf-$theme.pdf" "$work/pdf-$theme"
  for page in "$work"/pdf-"$theme"-*.png; do
    name=$(basename "$page")
    reviewed="$here/reviewed/$name"
    if [ "$update" = --update ]; then
      cp "$page" "$reviewed"
      echo "wrote $reviewed"
      continue
    fi
    diff=$(compare -metric AE -fuzz 10% "$page" "$reviewed" null: 2>&1 || true)
    total=$(identify -format '%[fx:w*h]' "$page")
    echo "$name: $diff of $total pixels differ"
    if [ "${diff%%.*}" -gt $((total / 200)) ] 2>/dev/null || ! [[ "$diff" =~ ^[0-9] ]]; then failed=1; fi
  done
done
exit $failed
