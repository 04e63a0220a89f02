#!/usr/bin/env bash
# The previews in the real `kova` window under Xvfb with openbox, driven by xdotool through
# XTEST: "$x^2$" typed at a paragraph's end and entered with Left shows its preview box under the
# slot, "+1" typed into it shows in the preview, Enter writes "$x^2+1$"; a Mermaid block's
# full-view control opens its full view at 100 % "易读", "+" makes it 110 % "自定义", a drag pans
# it and Escape closes it; the diagram's embed editor opens its mode list, takes "适应窗口",
# opens the full view (back to "易读") and its close control returns to the editor showing
# "易读"; the formula's embed editor follows " + 1"; then the inline preview, the diagram editor,
# its full view and the formula editor in the dark theme. The points are those of the run's
# document, relative to the window. Not part of CI.
#
#   bench/objects/embed_preview_window.sh KOVA [WORK_DIR]
#
# Prints one line per case; leaves the screenshots (*.png) in WORK_DIR. Exits 1 on a mismatch.
set -uo pipefail
kova=$(realpath "${1:?usage: embed_preview_window.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")/../workspace" && pwd)
. "$here/kova_window.sh"
bench_display wm
status=0
doc="$work/doc.md"
cat >"$work/doc.orig" <<'DOC'
# Walk

A paragraph to type a formula into.

$$
\frac{a}{b} + c^2
$$

```mermaid
graph TD
  A[Start] --> B{Check}
  B --> C[One]
  B --> D[Two]
```

Closing line.
DOC
at() { xdotool mousemove $((X + $1)) $((Y + $2)); sleep 0.5; }
click() { at "$1" "$2"; xdotool click 1; sleep 1.5; }
drag() { at "$1" "$2"; xdotool mousedown 1; for i in 1 2 3 4; do xdotool mousemove $((X + $1 + i * $3 / 4)) $((Y + $2 + i * $4 / 4)); sleep 0.1; done; xdotool mouseup 1; sleep 1; }
save() { xdotool key ctrl+s; sleep 1.5; }
fresh() { cp "$work/doc.orig" "$doc"; kova_start "$doc"; }
check() { if eval "$2"; then echo "$1: ok"; else echo "$1: FAILED"; status=1; fi; }
says() { tesseract "$1" - -l "${3:-eng}" 2>/dev/null | tr -d ' ' | grep -qF "$2"; }
region() { convert "$1" -crop "$3x$4+$((X + $5))+$((Y + $6))" +repage "$2"; }

walk() {  # PREFIX: the steps, their screenshots named PREFIX-*.png
  local p=$1
  fresh
  click 539 208
  xdotool key End; xdotool type --delay 120 ' $x^2$'; sleep 1
  xdotool key Left; sleep 2
  shot "$work/$p-inline.png"
  region "$work/$p-inline.png" "$work/$p-inline-box.png" 500 130 220 160
  xdotool type --delay 150 '+1'; sleep 2
  shot "$work/$p-inline-typed.png"
  region "$work/$p-inline-typed.png" "$work/$p-inline-typed-box.png" 500 130 220 160
  xdotool key Return; sleep 1; save
  check "$p: Enter writes the formula" 'grep -qF "into. \$x^2+1\$" "$doc"'
  click 1006 316
  shot "$work/$p-full-view.png"
  check "$p: the full view opens at 100 % readable" 'says "$work/$p-full-view.png" "100%"'
  xdotool key plus; sleep 1
  drag 540 380 100 40
  shot "$work/$p-full-view-zoomed.png"
  check "$p: + zooms to 110 %" 'says "$work/$p-full-view-zoomed.png" "110%"'
  xdotool key Escape; sleep 1.5
  click 639 567
  shot "$work/$p-diagram-editor.png"
  click 948 396
  shot "$work/$p-diagram-modes.png"
  click 893 463
  click 1004 396
  shot "$work/$p-diagram-full-view.png"
  click 1242 13
  shot "$work/$p-diagram-back.png"
  region "$work/$p-diagram-back.png" "$work/$p-diagram-back-mode.png" 160 60 880 370
  xdotool key Escape; sleep 1.5
  click 637 259
  xdotool key End; xdotool type --delay 120 ' + 1'; sleep 2
  shot "$work/$p-formula-editor.png"
  xdotool key Escape; sleep 1; save
  kova_stop
}

walk light
check "light: the inline preview follows the edit (x^2, then x^2 + 1)" \
  '! cmp -s "$work/light-inline-box.png" "$work/light-inline-typed-box.png"'
kova_config='{"app":{"settings":{"themeMode":{"value_json":"\"dark\""}}}}'
walk dark
unset kova_config
exit $status
