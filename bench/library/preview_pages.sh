#!/usr/bin/env bash
# Draws the home card pages of a few documents with `kova-tool preview --png`, in the light
# and dark built-in themes and in zh-CN and en-US, and puts each document's four pages side by
# side (light above dark, zh-CN left of en-US) so a person can look at them:
#   bench/library/preview_pages.sh [OUT_DIR]     (default /tmp/kova-preview-pages)
# Documents: "text" leads with text blocks (heading, list, quote, code, table), "rich" with an
# image, a formula and a diagram; both hold every kind, and the page shows what fits.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${KOVA_TOOL:-$root/build/test/tools/kova-tool/kova-tool}
out=${1:-/tmp/kova-preview-pages}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

convert -size 300x60 gradient:'#2f7d6f'-'#e0a030' "$work/banner.png"

cat > "$work/text.md" <<'EOF'
# Quarterly plan

## Goals 目标

- Ship the **preview** cards
- [x] Draw the page once

> Keep it *simple*: one column, estimated widths.

```cpp
int main() { return 0; }
```

| Step | Owner | Done |
|---|---|---|
| Blocks | 小王 | yes |

![banner](banner.png)

$$
\int_0^1 x^2\,dx = \frac{1}{3}
$$

```mermaid
graph LR
  A[Read] --> B[Draw]
```
EOF

cat > "$work/rich.md" <<'EOF'
# Rich things first

![banner](banner.png)

$$
e^{i\pi} + 1 = 0
$$

![missing picture](nowhere.png)

```mermaid
graph LR
  A[Read] --> B[Draw] --> C[Store]
```

## Then text

- a list item
> a quote
EOF

: > "$work/empty.md"

for doc in text rich empty; do
  for theme in light dark; do
    for lang in zh-CN en-US; do
      flags=(--lang "$lang" --data "$work/data")
      [ "$theme" = dark ] && flags+=(--dark)
      "$tool" preview "$work/$doc.md" --png "$out/$doc-$theme-$lang.png" "${flags[@]}" 2>/dev/null
    done
  done
  montage "$out/$doc-light-zh-CN.png" "$out/$doc-light-en-US.png" "$out/$doc-dark-zh-CN.png" \
    "$out/$doc-dark-en-US.png" -tile 2x2 -geometry +4+4 -background '#808080' "$out/$doc-sheet.png"
done
echo "pages in $out"
