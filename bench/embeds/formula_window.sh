#!/usr/bin/env bash
# Drives the real kova under Xvfb (openbox inside, keys through XTEST) on a document of
# formulas and takes the screenshots a person checks: formulas typeset in place of their TeX,
# light and dark, zoom 1 and 1.5, a formula redrawn after typing into it, a bad one with its
# error. Usage: bench/embeds/formula_window.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/test}
work=${2:-$(mktemp -d)}
kova=$build/src/kova
mkdir -p "$work"
source "$here/../workspace/kova_window.sh"

doc=$work/formulas.md
cat >"$doc" <<'MD'
# Formulas

Inline: $\frac{a+b}{c}$ and $\int_0^1 x^2\,dx$ and $\text{中文} = y$ in a line.

$$
\begin{pmatrix} 1 & 2 \\ 3 & 4 \\ 5 & 6 \\ 7 & 8 \\ 9 & 10 \\ 11 & 12 \end{pmatrix}
$$

A bad one: $\frac{a$ here.

$$
\int_{-\infty}^{\infty} e^{-x^2}\,dx = \sqrt{\pi}
$$

$$
\sqrt{x
$$
MD

# kova on the document with settings of its own (theme mode, zoom percent).
start_with() {
  local theme=$1 zoom=$2
  kova_config=$(settings_config themeMode "\"$theme\"" zoomPercent "$zoom")
  kova_start "$doc"
}

bench_display wm
for theme in light dark; do
  for zoom in 100 150; do
    start_with "$theme" "$zoom"
    shot "$work/$theme-$zoom.png"
    echo "$work/$theme-$zoom.png"
    if [ "$theme" = light ] && [ "$zoom" = 100 ]; then
      # A click on the integral (the first window is centred at 1280 x 820) puts the caret at
      # its source; typing changes the formula, which is typeset again.
      shot "$work/typing-before.png"
      xdotool mousemove 698 570 click 1
      sleep 1
      xdotool type --delay 150 '2'
      sleep 2
      shot "$work/typing-after.png"
      echo "$work/typing-after.png"
    fi
    kova_stop
  done
done
