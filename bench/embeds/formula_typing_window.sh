#!/usr/bin/env bash
# Drives the real kova under Xvfb (openbox inside, keys through XTEST): a click on the right half
# of a typeset display formula, "+1" typed key by key and Ctrl+S; the saved file must hold
# "x^2+1" and the screenshots show the caret beside the box and the formula typeset again.
# Usage: bench/embeds/formula_typing_window.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/test}
work=${2:-$(mktemp -d)}
kova=$build/src/kova
mkdir -p "$work"
source "$here/../workspace/kova_window.sh"

doc=$work/typing.md
printf 'a\n\n$$\nx^2\n$$\n\nb\n' >"$doc"
bench_display wm
kova_start "$doc"
shot "$work/before.png"
# The first window is centred at 1280 x 820; the formula box sits about (692..707, 310..325).
xdotool mousemove 704 318 click 1
sleep 1
shot "$work/clicked.png"
xdotool type --delay 300 '+1'
sleep 2
shot "$work/typed.png"
xdotool key ctrl+s
sleep 1
kova_stop
echo "$work/before.png $work/clicked.png $work/typed.png"
python3 -c "import sys; t=open(sys.argv[1]).read(); print(repr(t)); sys.exit(0 if '\$\$\nx^2+1\n\$\$' in t else 1)" "$doc"
