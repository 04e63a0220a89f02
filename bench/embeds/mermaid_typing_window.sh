#!/usr/bin/env bash
# Drives the real kova under Xvfb (openbox inside, keys through XTEST): a click on the right half
# of a drawn diagram, " --> C" typed key by key (each key redraws the picture, some sources on the
# way are no diagram) and Ctrl+S; the saved file must hold "A --> B --> C" and the screenshots show
# the caret at the card while the picture is redrawn and the new diagram drawn.
# Usage: bench/embeds/mermaid_typing_window.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/test}
work=${2:-$(mktemp -d)}
kova=$build/src/kova
mkdir -p "$work"
source "$here/../workspace/kova_window.sh"

doc=$work/typing.md
printf 'a\n\n```mermaid\ngraph LR\n  A --> B\n```\n\nb\n' >"$doc"
bench_display wm
kova_start "$doc"
sleep 1
shot "$work/before.png"
# The picture is centred in the column: its right half is right of the window's middle.
xdotool mousemove $((X + WIDTH / 2 + 40)) "${DIAGRAM_Y:-$((Y + 270))}" click 1
sleep 1
shot "$work/clicked.png"
xdotool type --delay 40 ' --'
shot "$work/typing.png"
xdotool type --delay 300 '> C'
sleep 2
shot "$work/typed.png"
xdotool key ctrl+s
sleep 1
kova_stop
echo "$work/before.png $work/clicked.png $work/typing.png $work/typed.png"
python3 -c "import sys; t=open(sys.argv[1]).read(); print(repr(t)); sys.exit(0 if 'A --> B --> C\n' in t else 1)" "$doc"
