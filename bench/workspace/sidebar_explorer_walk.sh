#!/usr/bin/env bash
# The navigation sidebar with the folder explorer on its files side, in the real window (Xvfb +
# openbox, xdotool through XTEST): a document of a small folder, a folder row clicked open, the
# row context menu. Usage: sidebar_explorer_walk.sh [KOVA] with LANG_UI, THEME (light|dark) and
# NAV (right-outline|left-tabs|left-split); screenshots land in $OUT (default /tmp/sidebar-walk).
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
work=${OUT:-/tmp/sidebar-walk}
mkdir -p "$work/docs/guide" "$work/docs/notes"
printf '# Alpha\n\ntext\n\n## Beta\n\nmore\n' >"$work/docs/a.md"
printf '# Guide\n' >"$work/docs/guide/intro.md"
printf '# Note\n' >"$work/docs/notes/n1.md"
source "$here/kova_window.sh"
bench_display wm
kova_config=$(settings_config interfaceLanguage "\"${LANG_UI:-en-US}\"" themeMode "\"${THEME:-light}\"" \
  documentNavigationLayout "\"${NAV:-right-outline}\"")
kova_start "$work/docs/a.md"
sleep 4
shot "$work/sidebar.png"
# The first folder row and the document's row at the default screen and window place
# (right-outline: no tab strip above the tree).
xdotool mousemove 158 209 click 1; sleep 0.8
shot "$work/folder-open.png"
xdotool mousemove 157 329 click 3; sleep 0.8
shot "$work/menu.png"
xdotool key Escape; sleep 0.3
kova_stop
echo "screenshots in $work"
