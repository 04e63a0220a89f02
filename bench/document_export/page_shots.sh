#!/usr/bin/env bash
# Screenshots of exported fixture pages in light and dark, taken by Debian's Chromium in headless
# mode (scripts/install-deps.sh --browser), compared with the reviewed PNGs beside this script.
#
#   bench/document_export/page_shots.sh KOVA_TOOL [--update]
#
# Without --update it fails when a screenshot differs from its reviewed PNG in more than 0.5 %
# of its pixels; --update writes new PNGs into reviewed/ (look at them before committing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$1
update=${2:-}
fixtures="$here/../../tests/document_export/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for theme in light dark; do
  flag=()
  [ "$theme" = dark ] && flag=(--dark)
  "$tool" export html "$fixtures/showcase.md" "$work/showcase-$theme.html" "${flag[@]}" --line-numbers >/dev/null
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
    --window-size=1000,1500 --screenshot="$work/showcase-$theme.png" "file://$work/showcase-$theme.html" \
    >/dev/null 2>&1
  reviewed="$here/reviewed/showcase-$theme.png"
  if [ "$update" = --update ]; then
    mkdir -p "$here/reviewed"
    cp "$work/showcase-$theme.png" "$reviewed"
    echo "wrote $reviewed"
    continue
  fi
  diff=$(compare -metric AE -fuzz 10% "$work/showcase-$theme.png" "$reviewed" null: 2>&1 || true)
  total=$((1000 * 1500))
  echo "$theme: $diff of $total pixels differ"
  if [ "${diff%%.*}" -gt $((total / 200)) ] 2>/dev/null || ! [[ "$diff" =~ ^[0-9] ]]; then failed=1; fi
done
exit $failed
