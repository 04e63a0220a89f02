#!/usr/bin/env bash
# The node controls in the real `kova` window under Xvfb with openbox, driven by xdotool through
# XTEST: the front matter's delete button clicked once (nothing written) and again (the front
# matter deleted), Ctrl+Z bringing it back; the callout's type menu choosing "风险"; the details
# menu unwrapping its block; a plain click on a table-of-contents entry moving the caret to its
# heading; then screenshots in the light and dark themes at 100 % and 200 % zoom. The points are
# those of the run's document in a 1400 x 1000 screen, relative to the window. Not part of CI.
#
#   bench/objects/node_controls_window.sh KOVA [WORK_DIR]
#
# Prints one line per case; leaves the screenshots (*.png) in WORK_DIR. Exits 1 on a mismatch.
set -uo pipefail
kova=$(realpath "${1:?usage: node_controls_window.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")/../workspace" && pwd)
. "$here/kova_window.sh"
bench_display wm
status=0
doc="$work/doc.md"
original=$(cat <<'EOF'
---
title: Notes
author: Kova
---

<!-- toc -->
- [Usage](#usage)
<!-- /toc -->

Intro paragraph.

> [!WARNING]
> Be careful with this.

<details>
<summary>摘要</summary>

正文 body text.
</details>

Some more text to fill.

## Usage

Usage text.
EOF
)
printf '%s\n' "$original" >"$work/doc.orig"
at() { xdotool mousemove $((X + $1)) $((Y + $2)); sleep 0.6; }
click() { at "$1" "$2"; xdotool click 1; sleep 1.2; }
save() { xdotool key ctrl+s; sleep 2; }
fresh() { cp "$work/doc.orig" "$doc"; kova_start "$doc"; }
check() { if eval "$2"; then echo "$1: ok"; else echo "$1: FAILED"; status=1; fi; }

fresh
click 1000 145
shot "$work/front-matter-armed.png"
check "front matter, first click changes nothing" 'cmp -s "$doc" "$work/doc.orig"'
click 1000 145
save
check "front matter, second click deletes it" \
  'python3 -c "import sys; o=open(sys.argv[1],\"rb\").read(); n=open(sys.argv[2],\"rb\").read(); sys.exit(n != o[o.find(b\"---\\n\\n\") + 3:])" "$work/doc.orig" "$doc"'
shot "$work/front-matter-deleted.png"
xdotool key ctrl+z
sleep 1.5
save
check "front matter, Ctrl+Z restores it" 'cmp -s "$doc" "$work/doc.orig"'
kova_stop

fresh
click 337 409
shot "$work/callout-menu.png"
click 339 574
save
check "callout type menu, 风险" 'grep -q "^> \[!CAUTION\]$" "$doc" && ! grep -q WARNING "$doc"'
kova_stop

fresh
click 303 521
click 1006 521
shot "$work/details-menu.png"
click 329 582
save
check "details menu, unwrap" 'grep -q "^摘要$" "$doc" && ! grep -q "<details" "$doc"'
kova_stop

fresh
click 296 290
sleep 1
shot "$work/toc-link.png"
xdotool type --delay 80 "Z"
sleep 1
save
check "contents entry, the caret at its heading" 'grep -q "^## ZUsage$\|^Z## Usage$\|^## UsageZ$" "$doc"'
kova_stop

for theme in light dark; do
  for zoom in 100 200; do
    kova_config=$(settings_config themeMode "\"$theme\"" zoomPercent "$zoom")
    fresh
    shot "$work/$theme-$zoom.png"
    kova_stop
  done
done
unset kova_config
exit $status
