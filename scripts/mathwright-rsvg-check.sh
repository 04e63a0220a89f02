#!/bin/sh
# Every formula of the corpus as SVG through librsvg (rsvg-convert, Debian
# librsvg2-bin) at two sizes, inline and display; counts the documents it
# refuses and writes an HTML grid of the pictures to look at beside the
# LuaLaTeX PDF pages (pdftoppm) when mathwright-lualatex-diff.sh typeset this
# very list. Nothing here is needed by the build or CI.
#
#   scripts/mathwright-rsvg-check.sh [corpus.txt] [kova-tool]
# MATHWRIGHT_RSVG_JOBS formulas are handled at once (default 4).
set -eu
# Internal: one formula by number: the SVG of each mode, its pictures at zoom 1
# and 3 and a status file per picture ("ok" or "refused"); a mode that does not
# lay out leaves no SVG.
if [ "${1:-}" = --one ]; then
  i=$2
  for mode in display inline; do
    flag=; [ "$mode" = inline ] && flag=--inline
    if ! "$MW_TOOL" math-svg $flag < "$MW_WORK/src/$i" > "$MW_WORK/$i-$mode.svg" 2>/dev/null; then
      rm -f "$MW_WORK/$i-$mode.svg"; continue
    fi
    for zoom in 1 3; do
      if rsvg-convert -z "$zoom" -o "$MW_WORK/$i-$mode-$zoom.png" "$MW_WORK/$i-$mode.svg" 2>/dev/null; then
        echo ok
      else
        echo refused
      fi > "$MW_WORK/$i-$mode-$zoom.status"
    done
  done
  exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$root/bench/mathwright/corpus.txt}
tool=${2:-$root/build/test/tools/kova-tool/kova-tool}
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is not installed (librsvg2-bin)"; exit 2; }
work=${MATHWRIGHT_RSVG_DIR:-$root/build/mathwright-rsvg}
rm -rf "$work" && mkdir -p "$work/src"
pages=${MATHWRIGHT_TEX_DIR:-$root/build/mathwright-lualatex}
beside=
if [ -f "$pages/formulas.txt" ] && grep -v '^$' "$corpus" | cmp -s - "$pages/formulas.txt"; then beside=yes; fi
# One file per formula, numbered from 1 in list order.
grep -v '^$' "$corpus" | awk -v dir="$work/src" '{ f = dir "/" NR; printf "%s", $0 > f; close(f) }'
n=$(grep -vc '^$' "$corpus" || true)
if [ "$n" -gt 0 ]; then
  export MW_WORK="$work" MW_TOOL="$tool"
  seq 1 "$n" | xargs -P "${MATHWRIGHT_RSVG_JOBS:-4}" -n 1 "$0" --one
fi
laid=0 refused=0
grid="$work/grid.html"
echo '<!doctype html><meta charset="utf-8"><table>' > "$grid"
i=0
while [ "$i" -lt "$n" ]; do
  i=$((i + 1))
  row="<tr><td>$i</td>"
  for mode in display inline; do
    [ -f "$work/$i-$mode.svg" ] || continue
    laid=$((laid + 1))
    for zoom in 1 3; do
      if [ "$(cat "$work/$i-$mode-$zoom.status")" = ok ]; then
        row="$row<td><img src=\"$i-$mode-$zoom.png\"></td>"
      else
        refused=$((refused + 1)); printf 'refused: %s %s x%s: %s\n' "$i" "$mode" "$zoom" "$(cat "$work/src/$i")"
      fi
    done
  done
  if [ -n "$beside" ] && [ -f "$pages/page-$i.png" ]; then row="$row<td><img src=\"$pages/page-$i.png\"></td>"; fi
  echo "$row</tr>" >> "$grid"
done
echo '</table>' >> "$grid"
echo "$n formulas, $laid SVG documents, $refused renderings refused by librsvg; grid: $grid"
