#!/usr/bin/env bash
# Exports of large real documents in one run: a 100 MB and a 10 MB document of the Markdown
# under /usr/share/doc (bats left out: its README opens a comment it never closes), each to
# HTML, PDF and Word with `kova-tool export`, beside `cmark-gfm` over the same file. Prints, per
# document and writer, the wall time, the peak resident memory and the outcome (the file's
# size, or the refusal), then what independent readers find in the file: the headings of the
# HTML page as xmllint parses it and of the DOCX as python-docx reads it, against cmark-gfm's;
# the PDF's pages and fonts by pdfinfo and pdffonts and its text by pdftotext. Where the system
# lets this user make a network namespace (unshare -n), HTML is exported once more without any
# network ("html/off"): remote pictures then fail at once instead of waiting out their time
# budget, which leaves Kova's own work beside cmark-gfm's. Not part of CI.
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

# Headings an independent reader finds: cmark-gfm's and Kova's HTML through xmllint's HTML
# parser, the DOCX through python-docx, the PDF's text through pdftotext.
html_headings() {
  xmllint --html --noout --nowarning --xpath 'count(//h1|//h2|//h3|//h4|//h5|//h6)' "$1" 2>/dev/null
}
docx_check() {
  /usr/bin/python3 - "$1" <<'PY'
import sys, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
# Paragraph.style looks each style up again: too slow for 100,000 paragraphs, so read pStyle.
paras = heads = 0
for p in d.element.body.iter(qn("w:p")):
    paras += 1
    ppr = p.pPr
    if ppr is not None and ppr.pStyle is not None and ppr.pStyle.val.startswith("Heading"):
        heads += 1
print(f"python-docx: {paras} paragraphs, {heads} headings")
PY
}
pdf_check() {
  local pages fonts unembedded words
  pages=$(pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ {print $2}')
  fonts=$(pdffonts "$1" 2>/dev/null | tail -n +3 | wc -l)
  unembedded=$(pdffonts "$1" 2>/dev/null | tail -n +3 | awk '$(NF-4) != "yes"' | wc -l)
  words=$(pdftotext "$1" - 2>/dev/null | wc -w)
  echo "pdfinfo: $pages pages; pdffonts: $fonts fonts, $unembedded not embedded; pdftotext: $words words"
}

printf '%-9s %-9s %9s %9s  %s\n' document writer seconds "peak MiB" outcome
for mb in 100 10; do
  doc="$work/real$mb.md"
  read -r secs mib code < <(measure "$work/cmark$mb" cmark-gfm -e table -e strikethrough -e footnotes "$doc")
  printf '%-9s %-9s %9s %9s  %s\n' "${mb} MB" cmark-gfm "$secs" "$mib" "$(stat -c %s "$work/cmark$mb.out") bytes"
  cmark_headings=$(html_headings "$work/cmark$mb.out")
  printf '%41s xmllint: %s headings\n' "" "$cmark_headings"
  formats="html pdf docx"
  unshare -n true 2>/dev/null && formats="html html/off pdf docx"
  for row in $formats; do
    format=${row%/off}
    offline=()
    [ "$row" = "$format" ] || offline=(unshare -n)
    out="$work/real$mb.$format"
    [ "$row" = "$format" ] || out="$work/real$mb.off.$format"
    rm -f "$out"
    read -r secs mib code < <(measure "$work/${row/\//-}$mb" "${offline[@]}" "$tool" export "$format" "$doc" "$out" --lang en-US)
    if [ "$code" = 0 ] && [ -s "$out" ]; then
      outcome="$(stat -c %s "$out") bytes"
    else
      outcome="refused: $(tail -1 "$work/${row/\//-}$mb.err")"
    fi
    printf '%-9s %-9s %9s %9s  %s\n' "${mb} MB" "$row" "$secs" "$mib" "$outcome"
    [ "$code" = 0 ] && [ -s "$out" ] || continue
    case $format in
      html) printf '%41s xmllint: %s headings\n' "" "$(html_headings "$out")" ;;
      docx) printf '%41s %s\n' "" "$(docx_check "$out" 2>&1 | tail -1)" ;;
      pdf) printf '%41s %s\n' "" "$(pdf_check "$out")" ;;
    esac
  done
done
