#!/usr/bin/env bash
# The home screen's title bar theme button from the keyboard, in the real `kova` under openbox,
# keys through XTEST one at a time: the first Tab from the start puts the keyboard on the theme
# button (its ring shows in the screenshots), then Space switches the theme: config.json's
# themeMode changes from "light" to "dark".
#   BENCH_DISPLAY=:75 bench/workspace/home_theme_stop_walk.sh KOVA [WORK_DIR]
set -uo pipefail
kova=$(realpath "${1:?usage: home_theme_stop_walk.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
bench_display wm
mode() { python3 -c 'import json,sys; print(json.loads(json.load(open(sys.argv[1]))["app"]["settings"]["themeMode"]["value_json"]))' \
  "$work/data/config.json" 2>/dev/null; }
kova_config=$(settings_config interfaceLanguage "\"${KOVA_WALK_LANGUAGE:-en-US}\"" themeMode '"light"')
rm -rf "$work/data"; mkdir -p "$work/data"
printf '%s\n' "$kova_config" >"$work/data/config.json"
runtime=$(mktemp -d); chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" >"$work/kova.log" 2>&1 &
pid=$!
sleep 5
win=$(xdotool search --onlyvisible --name 'Kova' 2>/dev/null | tail -1)
eval "$(xdotool getwindowgeometry --shell "$win")"
# The first Tab from the start reaches the theme button, just before the caption buttons.
for i in 1; do xdotool key --delay 100 Tab; sleep 0.4; shot "$work/tab-$i.png"; done
xdotool key --delay 100 space; sleep 1
shot "$work/after-space.png"
check "Space on the theme button switches the theme" "$([ "$(mode)" = dark ] && echo yes || echo "themeMode $(mode)")"
kova_stop
[ "$failed" = 0 ]
