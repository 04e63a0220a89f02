#!/bin/sh
# Every formula of the corpus as SVG through librsvg (rsvg-convert, Debian
# librsvg2-bin) at two sizes, inline and display; counts the documents it
# refuses and writes an HTML grid of the pictures to look at beside the
# LuaLaTeX PDF pages (pdftoppm) when mathwright-lualatex-diff.sh left one.
# Nothing here is needed by the build or CI.
#
#   scripts/mathwright-rsvg-check.sh [corpus.txt] [kova-tool]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$root/bench/mathwright/corpus.txt}
tool=${2:-$root/build/test/tools/kova-tool/kova-tool}
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is not installed (librsvg2-bin)"; exit 2; }
work=${MATHWRIGHT_RSVG_DIR:-/work/scratch/mathwright/rsvg}
rm -rf "$work" && mkdir -p "$work"
n=0 laid=0 refused=0
grid="$work/grid.html"
echo '<!doctype html><meta charset="utf-8"><table>' > "$grid"
while IFS= read -r f; do
  [ -n "$f" ] || continue
  n=$((n + 1))
  row="<tr><td>$n</td>"
  for mode in display inline; do
    flag=; [ "$mode" = inline ] && flag=--inline
    if ! printf '%s' "$f" | "$tool" math-svg $flag > "$work/$n-$mode.svg" 2>/dev/null; then
      rm -f "$work/$n-$mode.svg"; continue
    fi
    laid=$((laid + 1))
    for zoom in 1 3; do
      if rsvg-convert -z "$zoom" -o "$work/$n-$mode-$zoom.png" "$work/$n-$mode.svg" 2>/dev/null; then
        row="$row<td><img src=\"$n-$mode-$zoom.png\"></td>"
      else
        refused=$((refused + 1)); printf 'refused: %s %s x%s: %s\n' "$n" "$mode" "$zoom" "$f"
      fi
    done
  done
  [ -f "$root/../scratch/mathwright/lualatex/page-$n.png" ] && row="$row<td><img src=\"../lualatex/page-$n.png\"></td>"
  echo "$row</tr>" >> "$grid"
done < "$corpus"
echo '</table>' >> "$grid"
echo "$n formulas, $laid SVG documents, $refused renderings refused by librsvg; grid: $grid"
