#!/usr/bin/env bash
# Checks every SVG that kova-tool mermaid writes for the corpus: Python's
# xml.etree parses it, and librsvg (rsvg-convert) and QtSvg (kova-tool --png)
# rasterise it to the same size. A developer check; needs librsvg2-bin.
#   tools/mermaid-diff/check-svg.sh [KOVA_TOOL] [FILE.mmd...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=${1:-$here/../../build/test/tools/kova-tool/kova-tool}
shift || true
files=("$@")
[ ${#files[@]} -gt 0 ] || files=("$here"/corpus/*.mmd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0 count=0
for f in "${files[@]}"; do
  name=$(basename "$f" .mmd)
  for theme in default dark base; do
    svg="$out/$name-$theme.svg" qt="$out/$name-$theme-qt.png" rs="$out/$name-$theme-rsvg.png"
    line=$("$tool" mermaid "$f" --theme "$theme" --svg "$svg" --png "$qt" 2>/dev/null || true)
    case "$line" in *'"type"'*) ;; *) continue ;; esac
    count=$((count + 1))
    if ! python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' "$svg"; then
      echo "xml.etree cannot parse $name ($theme)"; fail=1; continue
    fi
    rsvg-convert "$svg" -o "$rs"
    q=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$qt")
    r=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$rs")
    if [ "$q" != "$r" ]; then echo "$name ($theme): QtSvg $q, librsvg $r"; fail=1; fi
  done
done
echo "$count SVG documents checked"
exit $fail
