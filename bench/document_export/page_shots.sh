#!/usr/bin/env bash
# Screenshots of exported fixture pages in light and dark (the showcase, and the resources page:
# highlighted code, formulas, diagrams, pictures of each kind and the marker), taken by Debian's
# Chromium in headless mode (scripts/install-deps.sh --browser), compared with the reviewed PNGs
# beside this script.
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
. "$here/reviewed.sh"
for page in showcase resources; do
for theme in light dark; do
  flag=()
  [ "$theme" = dark ] && flag=(--dark)
  # The resources page names its pictures beside it.
  cp "$fixtures/$page.md" "$fixtures/pic.png" "$fixtures/pic.svg" "$work/"
  "$tool" export html "$work/$page.md" "$work/$page-$theme.html" "${flag[@]}" --line-numbers >/dev/null
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
    --window-size=1000,1500 --screenshot="$work/$page-$theme.png" "file://$work/$page-$theme.html" \
    >/dev/null 2>&1
  against_reviewed "$work/$page-$theme.png" "$page-$theme.png"
done
done
exit $failed
