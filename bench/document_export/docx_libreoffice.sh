#!/usr/bin/env bash
# Word exports opened by LibreOffice: each document is exported with `kova-tool export docx`,
# converted with `soffice --headless --convert-to pdf`, and its text read back by pdftotext;
# the first page of each becomes a PNG through pdftoppm, to compare with the reviewed pictures
# in bench/document_export/reviewed/docx/ by eye. Not part of CI (scripts/install-deps.sh
# --libreoffice brings soffice).
#
#   bench/document_export/docx_libreoffice.sh KOVA_TOOL [WORK_DIR]
#
# Prints one line per document and 'N passed, N failed'; exits 1 on any failure.
set -uo pipefail
tool=$(realpath "${1:?usage: docx_libreoffice.sh KOVA_TOOL [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
passed=0 failed=0
for md in "$here"/docx_docs/*.md; do
  name=$(basename "$md" .md)
  rm -f "$work/$name.docx" "$work/$name.pdf"
  if ! "$tool" export docx "$md" "$work/$name.docx" >/dev/null 2>"$work/$name.err"; then
    echo "FAIL $name: export: $(cat "$work/$name.err")"; failed=$((failed + 1)); continue
  fi
  HOME="$work/home" timeout 120 soffice --headless --convert-to pdf --outdir "$work" "$work/$name.docx" \
    >"$work/$name.soffice" 2>&1
  if [ ! -s "$work/$name.pdf" ]; then
    echo "FAIL $name: no PDF ($(tail -1 "$work/$name.soffice"))"; failed=$((failed + 1)); continue
  fi
  # Digits go on both sides: footnote numbers stand glued to the words they follow.
  text=$(pdftotext -layout "$work/$name.pdf" - | tr -s ' \n' '  ' | tr -d '0-9')
  missing=
  # Every heading and paragraph line of the document (Markdown marks stripped) must be there.
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    grep -qF -- "$(tr -d '0-9' <<<"$line")" <<<"$text" || missing="$missing [$line]"
  done < <(grep -E '^(#+ |[A-Z][a-z]+ [a-z]+)' "$md" | grep -v '^<' | sed -E 's/^#+ //; s/\*\*|\*|`|\[\^[a-z]+\]//g; s/\[([^]]*)\]\([^)]*\)/\1/g')
  pdftoppm -r 60 -png -f 1 -l 1 "$work/$name.pdf" "$work/$name-page"
  if [ -n "$missing" ]; then
    echo "FAIL $name: text missing:$missing"; failed=$((failed + 1))
  else
    reviewed="$here/reviewed/docx/$name.png" against=
    if [ -f "$reviewed" ]; then
      against=", RMSE against the reviewed page $(compare -metric RMSE "$reviewed" "$work/$name-page-1.png" null: 2>&1 | cut -d' ' -f1)"
    fi
    echo "ok   $name: $(pdfinfo "$work/$name.pdf" | awk '/^Pages:/ {print $2}') page(s), $work/$name-page-1.png$against"
    passed=$((passed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
