#!/usr/bin/env bash
# After a rename from the explorer's context menu confirmed with Return, the next typed letter
# lands somewhere the user sees (Xvfb + openbox, keys one at a time through XTEST).
# Usage: explorer_rename_keys_walk.sh [KOVA]; screenshots land in $OUT (default /tmp/explorer-rename-keys).
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
work=${OUT:-/tmp/explorer-rename-keys}
failures=0
rm -rf "$work/docs"
mkdir -p "$work/docs"
printf 'Alpha text here.\n' >"$work/docs/a.md"
printf '# Beta\n' >"$work/docs/b.md"
source "$here/kova_window.sh"
bench_display wm
kova_config=$(settings_config interfaceLanguage '"en-US"' documentNavigationLayout '"left-tabs"')
kova_start "$work/docs/a.md"
sleep 3
# The tree's rows from the window's top-left: a.md at +169, b.md at +199; the menu's third
# row (Rename) 92 px below the press.
row_x=$((X + 98)) b_y=$((Y + 199))
xdotool mousemove "$row_x" "$b_y"; sleep 0.4
xdotool click 3; sleep 1
shot "$work/menu.png"
xdotool mousemove "$((row_x + 40))" "$((b_y + 92))"; sleep 0.3
xdotool click 1; sleep 1
shot "$work/field.png"
xdotool key ctrl+a
for k in c a t period m d; do xdotool key "$k"; sleep 0.15; done
xdotool key Return; sleep 1.5
shot "$work/renamed.png"
[ -f "$work/docs/cat.md" ] && [ ! -e "$work/docs/b.md" ] || { echo "b.md was not renamed" >&2; failures=$((failures + 1)); }
xdotool key Z; sleep 1
shot "$work/typed.png"
xdotool key ctrl+s; sleep 1.5
echo "a.md: $(od -c "$work/docs/a.md" | head -2 | tr -s ' ')"
echo "cat.md: $(od -c "$work/docs/cat.md" 2>/dev/null | head -2 | tr -s ' ')"
kova_stop
echo "failures: $failures; screenshots in $work"
