#!/usr/bin/env bash
# The inline formula's preview against references nobody here wrote, on a real file of the
# machine's documentation: `kova-tool view --script --embeds` types "$x^2$" at a paragraph's end,
# enters it with Left, waits for the preview and shoots the "inline-math-preview" box; its
# picture (inside the 10 px padding) must match `kova-tool math-svg --inline` of "x^2" drawn by
# rsvg-convert at the box's picture size, and must not match "y^2" or "x_2" drawn the same way
# (at 16 x 14 px "x^3" is within the tolerance: its digit differs by a few pixels). Then
# Escape and save: diff shows only "$x^2$" added, and cmark-gfm reads every other paragraph as
# before. Not part of CI.
#
#   bench/objects/embed_preview_check.sh KOVA_TOOL [WORK_DIR]
#
# Tolerance, per pixel in grey, both pictures blurred by a 0.8 px Gaussian first (the two
# rasterisers place their antialiasing apart): mean absolute difference at most 5 %, largest
# difference at most 35 %. Prints one line per case; exits 1 on a mismatch.
set -uo pipefail
tool=$(realpath "${1:?usage: embed_preview_check.sh KOVA_TOOL [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
status=0
check() { if eval "$2"; then echo "$1: ok"; else echo "$1: FAILED"; status=1; fi; }

real=/usr/share/doc/procps/bugs.md
[ -f "$real" ] || { echo "no $real"; exit 1; }
cp "$real" "$work/real.md"
# The end of the first paragraph's last line.
offset=$(python3 -c "import sys; t=open(sys.argv[1],'rb').read(); i=t.index(b'\n\n', t.index(b'The following')); print(i)" "$real")
printf 'goto %s\ntype $x^2$\npress left\nwait 1000\nshot %s inline-math-preview\npress escape\nsave\n' \
  "$offset" "$work/box.png" | "$tool" view "$work/real.md" --script --embeds >"$work/script.out" 2>/dev/null
check "the script ran" '! grep -q "\"ok\":false" "$work/script.out" && [ -s "$work/box.png" ]'

# The box's background (its padding) and the picture inside the padding.
w=$(($(identify -format %w "$work/box.png") - 20))
h=$(($(identify -format %h "$work/box.png") - 20))
bg=$(convert "$work/box.png" -format '#%[hex:p{4,4}]' info: | cut -c1-7)
convert "$work/box.png" -crop "${w}x${h}+10+10" +repage -colorspace gray -blur 0x0.8 "$work/shown.png"
reference() {  # FORMULA OUT: the light theme's text colour on the box's background
  printf '%s' "$1" | "$tool" math-svg --inline --em 16 --color 202428 >"$work/ref.svg"
  rsvg-convert -w "$w" -h "$h" -b "$bg" "$work/ref.svg" -o "$work/ref-raw.png"
  convert "$work/ref-raw.png" -colorspace gray -blur 0x0.8 "$2"
}
metric() { compare -metric "$1" "$2" "$3" null: 2>&1 | sed 's/.*(\(.*\))/\1/'; }
within() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)" "$1" "$2"; }
reference 'x^2' "$work/ref.png"
matches() {  # REFERENCE: within the tolerance of the shown picture
  local mae pae
  mae=$(metric MAE "$1" "$work/shown.png")
  pae=$(metric PAE "$1" "$work/shown.png")
  echo "picture ${w}x${h} against $(basename "$1" .png): mean $mae, peak $pae" >&2
  within "$mae" 0.05 && within "$pae" 0.35
}
check "the preview matches rsvg-convert's x^2" 'matches "$work/ref.png"'
for other in 'y^2' 'x_2'; do
  reference "$other" "$work/other.png"
  check "and does not match $other" '! matches "$work/other.png"'
done

check "diff shows only \$x^2\$ added" \
  '[ "$(diff "$real" "$work/real.md" | grep "^[<>]" | sed "s/^[<>] //" | python3 -c "import sys; a,b=sys.stdin.read().splitlines(); print(b.replace(a, \"\", 1) if b.startswith(a) else \"?\")")" = "\$x^2\$" ]'
# cmark-gfm: the paragraphs other than the edited one read as before.
paras() { cmark-gfm "$1" | grep -v "distributions\."; }
check "cmark-gfm reads the rest as before" '[ "$(paras "$real")" = "$(paras "$work/real.md")" ]'
exit $status
