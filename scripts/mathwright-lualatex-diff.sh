#!/bin/sh
# Root width, height and depth of a formula set from LuaLaTeX with unicode-math
# on the same STIX Two Math file, beside `kova-tool math-svg --metrics`; prints
# every formula whose figures differ by more than 0.02 em and the totals.
# Needs lualatex with unicode-math (Debian: texlive-luatex, texlive-latex-recommended);
# nothing here is needed by the build or CI.
#
#   scripts/mathwright-lualatex-diff.sh [formulas.txt] [kova-tool]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
formulas=${1:-$root/bench/mathwright/lualatex-formulas.txt}
tool=${2:-$root/build/test/tools/kova-tool/kova-tool}
font=$root/../shared/fonts/STIXTwoMath-Regular.otf
command -v lualatex >/dev/null || { echo "lualatex is not installed (texlive-luatex, texlive-latex-recommended)"; exit 2; }
work=${MATHWRIGHT_TEX_DIR:-/work/scratch/mathwright/lualatex}
mkdir -p "$work"
fontdir=$(dirname "$font")
fontfile=$(basename "$font")
{
  printf '%s\n' '\documentclass{article}' '\usepackage{unicode-math}'
  printf '\\setmathfont{%s}[Path=%s/]\n' "$fontfile" "$fontdir"
  printf '%s\n' '\newbox\mwbox' '\newwrite\mwout' '\immediate\openout\mwout=metrics.txt' \
    '\newcommand\measure[1]{\setbox\mwbox=\hbox{$\displaystyle #1$}%' \
    '  \immediate\write\mwout{\the\wd\mwbox\space\the\ht\mwbox\space\the\dp\mwbox}}' \
    '\begin{document}'
  while IFS= read -r f; do [ -n "$f" ] && printf '\\measure{%s}\n' "$f"; done < "$formulas"
  printf '%s\n' '\immediate\closeout\mwout' '\end{document}'
} > "$work/formulas.tex"
(cd "$work" && lualatex -interaction=batchmode formulas.tex >/dev/null 2>&1) || true
[ -s "$work/metrics.txt" ] || { echo "lualatex wrote no metrics; see $work/formulas.log"; exit 1; }
# TeX reports points at 10 pt: one em of the set font is 10 pt.
paste -d '\t' "$formulas" "$work/metrics.txt" | while IFS="$(printf '\t')" read -r f tex; do
  mine=$(printf '%s' "$f" | "$tool" math-svg --metrics 2>/dev/null || echo "error")
  printf '%s\t%s\t%s\n' "$f" "$tex" "$mine"
done | awk -F '\t' '
  function pt(s) { sub(/pt$/, "", s); return s / 10 }
  {
    split($2, t, " "); n++
    if ($3 !~ /^width /) { errors++; print "error:", $1, "->", $3; next }
    split($3, m, " ")
    dw = m[2] - pt(t[1]); dh = m[4] - pt(t[2]); dd = m[6] - pt(t[3])
    if (dw < -0.02 || dw > 0.02 || dh < -0.02 || dh > 0.02 || dd < -0.02 || dd > 0.02) {
      outliers++
      printf "%s\n  width %+.4f height %+.4f depth %+.4f em (mathwright minus LuaLaTeX)\n", $1, dw, dh, dd
    }
  }
  END { printf "%d formulas, %d within 0.02 em, %d outliers, %d layout errors\n", n, n - outliers - errors, outliers, errors }'
