#!/usr/bin/env bash
# The tab menu's keys in the real window (Xvfb + openbox, xdotool through XTEST): alpha.md and
# bravo.md open, a right press on bravo's tab opens its menu with the first row highlighted;
# Up wraps to the last row ("Show in folder"), a second Up reaches "Copy path" and Enter runs it:
# the X clipboard holds bravo.md's path. Then Down from the last row wraps to the first
# ("Combine with another tab"), whose page Enter opens, listing alpha; Escape closes the menu.
# Screenshots in OUT_DIR, each looked at. Not part of CI.
#   BENCH_DISPLAY=:35 THEME=light LANG_UI=en-US bench/workspace/tab_menu_keys_walk.sh [KOVA] [OUT_DIR]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kova=$(realpath "${1:-$here/../../build/test/src/kova}")
work=$(realpath -m "${2:-/tmp/tab-menu-keys-walk}")
theme=${THEME:-light} language=${LANG_UI:-en-US}
mkdir -p "$work"
source "$here/kova_window.sh"
bench_display wm
printf '# Alpha\n\nalpha text\n' >"$work/alpha.md"
printf '# Bravo\n\nbravo text\n' >"$work/bravo.md"
kova_config=$(settings_config themeMode "\"$theme\"" interfaceLanguage "\"$language\"" sidebarHidden true \
  closeWindowBehavior '"close-window"')
# kova_start opens one file; the second comes through the single-instance hand-over.
kova_start "$work/alpha.md" 0
XDG_RUNTIME_DIR=$kova_runtime KOVA_DATA_DIR="$work/data" "$kova" "$work/bravo.md" >>"$work/kova.log" 2>&1
sleep 2
eval "$(xdotool getwindowgeometry --shell "$win")"
tabs_y=$((Y + 56))
printf '' | xclip -selection clipboard 2>/dev/null || true
xdotool mousemove $((X + 190)) "$tabs_y" click 3
sleep 0.6
shot "$work/menu-open-$theme-$language.png"
xdotool key Up
sleep 0.3
shot "$work/menu-up-wrapped-$theme-$language.png"
xdotool key Up
sleep 0.3
shot "$work/menu-copy-path-$theme-$language.png"
xdotool key Return
sleep 0.6
clip=$(xclip -selection clipboard -o 2>/dev/null || true)
check "Up wraps, Enter runs Copy path: the clipboard holds bravo.md's path" \
  "$([ "$clip" = "$work/bravo.md" ] && echo yes || echo "${clip:-empty}")"
shot "$work/menu-closed-$theme-$language.png"
# Down from the last row wraps to the first: Enter opens the combine page.
xdotool mousemove $((X + 190)) "$tabs_y" click 3
sleep 0.6
xdotool key Up Down
sleep 0.3
shot "$work/menu-down-wrapped-$theme-$language.png"
xdotool key Return
sleep 0.6
shot "$work/menu-combine-page-$theme-$language.png"
convert "$work/menu-combine-page-$theme-$language.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr.png"
page=$(tesseract "$work/ocr.png" - --psm 11 2>/dev/null | tr '\n' ' ')
check "Down wraps to the first row, Enter opens the combine page (lists alpha.md)" \
  "$(grep -q 'alpha.md' <<<"$page" && grep -qi 'back' <<<"$page" && echo yes || echo "read: ${page:0:200}")"
xdotool key Escape
sleep 0.3
kova_stop
exit "$failed"
