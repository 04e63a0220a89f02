#!/usr/bin/env bash
# Page images of `kova-tool export pdf` of the PDF fixture (headings, lists, a quote, links,
# footnotes, a heading moved to the next page, a right-to-left paragraph, colour emoji) and of the
# media fixture (PNG, JPEG, WebP, GIF and SVG pictures, a missing one, inline and display formulas,
# highlighted code with line numbers, a table across pages with its header repeated), drawn by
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
. "$here/reviewed.sh"
shoot() {  # name fixture [flags...]
  local name=$1 fixture=$2
  shift 2
  "$tool" export pdf "$fixtures/$fixture" "$work/$name.pdf" "$@" >/dev/null
  pdftoppm -r 60 -png "$work/$name.pdf" "$work/$name"
  for page in "$work"/"$name"-*.png; do
    against_reviewed "$page" "$(basename "$page")"
  done
}
shoot pdf-light pdf_showcase.md
shoot pdf-dark pdf_showcase.md --dark
shoot media-light pdf_media.md --line-numbers
exit $failed
