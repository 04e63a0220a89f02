#!/bin/sh
# Root width, height and depth of a formula set from LuaLaTeX with unicode-math
# on the same STIX Two Math file, beside `kova-tool math-svg --metrics`, in
# display and in text (inline) style; prints every formula whose figures differ
# by more than 0.02 em and the totals. Also ships one PDF page per formula
# (display, then inline) and turns the pages into page-N.png with pdftoppm, for
# the grid of mathwright-rsvg-check.sh.
# Needs lualatex with unicode-math (scripts/install-deps.sh --tex); nothing here
# is needed by the build or CI.
#
#   scripts/mathwright-lualatex-diff.sh [formulas.txt] [kova-tool]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
formulas=${1:-$root/bench/mathwright/lualatex-formulas.txt}
tool=${2:-$root/build/test/tools/kova-tool/kova-tool}
font=$root/resources/fonts/STIXTwoMath-Regular.otf
command -v lualatex >/dev/null || { echo "lualatex is not installed (scripts/install-deps.sh --tex)"; exit 2; }
work=${MATHWRIGHT_TEX_DIR:-$root/build/mathwright-lualatex}
rm -rf "$work" && mkdir -p "$work"
fontdir=$(dirname "$font")
fontfile=$(basename "$font")
# The grid pairs its rows with these pages only for this very list.
grep -v '^$' "$formulas" > "$work/formulas.txt"
{
  # The alphabet commands take the math font's alphabets and text runs its
  # upright glyphs, as the layout does.
  printf '%s\n' '\documentclass{article}' '\usepackage{amsmath}' \
    '\usepackage[mathrm=sym,mathit=sym,mathbf=sym,mathsf=sym,mathtt=sym]{unicode-math}'
  printf '\\setmainfont{%s}[Path=%s/]\n' "$fontfile" "$fontdir"
  printf '\\setmathfont{%s}[Path=%s/]\n' "$fontfile" "$fontdir"
  printf '%s\n' '\newbox\mwdisplay \newbox\mwinline \newbox\mwpage' \
    '\newwrite\mwout \immediate\openout\mwout=metrics.txt' \
    '\hoffset=-1in \voffset=-1in' \
    '\newcommand\measure[1]{%' \
    '  \setbox\mwdisplay=\hbox{$\displaystyle #1$}\setbox\mwinline=\hbox{$\textstyle #1$}%' \
    '  \immediate\write\mwout{\the\wd\mwdisplay\space\the\ht\mwdisplay\space\the\dp\mwdisplay' \
    '    \space\the\wd\mwinline\space\the\ht\mwinline\space\the\dp\mwinline}%' \
    '  \setbox\mwpage=\hbox{\kern2pt\copy\mwdisplay\kern2em\copy\mwinline\kern2pt}%' \
    '  \pagewidth=\wd\mwpage \pageheight=\dimexpr\ht\mwpage+\dp\mwpage+4pt\relax' \
    '  \shipout\vbox{\kern2pt\box\mwpage}}' \
    '\begin{document}'
  while IFS= read -r f; do printf '\\measure{%s}\n' "$f"; done < "$work/formulas.txt"
  printf '%s\n' '\immediate\closeout\mwout' '\end{document}'
} > "$work/formulas.tex"
(cd "$work" && lualatex -interaction=batchmode formulas.tex >/dev/null 2>&1) || true
[ -s "$work/metrics.txt" ] || { echo "lualatex wrote no metrics; see $work/formulas.log"; exit 1; }
# 12 pt em at 96 dpi times 3 (rsvg-convert -z 3) from a 10 pt em: 345.6 dpi.
if command -v pdftoppm >/dev/null && [ -s "$work/formulas.pdf" ]; then
  pdftoppm -r 346 -png "$work/formulas.pdf" "$work/p"
  for p in "$work"/p-*.png; do
    n=${p##*/p-}; n=${n%.png}
    mv "$p" "$work/page-$(expr "$n" + 0).png"
  done
fi
# The layout gets the same em size, so that its lengths in points (baseline
# distances, column gaps, the delimiter shortfall) mean what they mean in TeX.
metrics() {
  if out=$(printf '%s' "$1" | "$tool" math-svg --em 10 --metrics ${2:-} 2>&1); then
    printf '%s' "$out"
  else
    printf 'error: %s' "$out" | tr '\n' ' '
  fi
}
paste -d '\t' "$work/formulas.txt" "$work/metrics.txt" | while IFS="$(printf '\t')" read -r f tex; do
  printf '%s\t%s\t%s\t%s\n' "$f" "$tex" "$(metrics "$f")" "$(metrics "$f" --inline)"
done | awk -F '\t' '
  # TeX reports points at 10 pt: one em of the set font is 10 pt.
  function pt(s) { sub(/pt$/, "", s); return s / 10 }
  function off(x) { return x < -0.02 || x > 0.02 }
  function check(mode, mine, w, h, d,    m, dw, dh, dd) {
    n++
    if (mine !~ /^width /) { errors++; print "error:", mode, $1, "->", mine; return }
    split(mine, m, " ")
    dw = m[2] - pt(w); dh = m[4] - pt(h); dd = m[6] - pt(d)
    if (off(dw) || off(dh) || off(dd)) {
      outliers++
      printf "%s [%s]\n  width %+.4f height %+.4f depth %+.4f em (mathwright minus LuaLaTeX)\n", $1, mode, dw, dh, dd
    }
  }
  {
    split($2, t, " ")
    check("display", $3, t[1], t[2], t[3])
    check("inline", $4, t[4], t[5], t[6])
  }
  END { printf "%d measurements (display and inline), %d within 0.02 em, %d outliers, %d layout errors\n", n, n - outliers - errors, outliers, errors }'
