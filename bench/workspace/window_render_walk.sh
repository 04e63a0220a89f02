#!/usr/bin/env bash
# The window's recent list, tab menu, edit lock, sidebar motion and reveal-toolbar tab in the
# real `kova` under Xvfb with openbox and xdotool, in en-US or zh-CN: `kova a.md b.md` in a
# fresh data folder, then
#   F10 and the File menu's "Open recent" list a.md and b.md;
#   a right press on b.md's tab opens its menu, and "Close other tabs" leaves b.md alone;
#   the edit-lock button (found by its tooltip) locks: typing and Ctrl+S leave b.md's bytes;
#   a second click unlocks and the typing is saved;
#   Ctrl+Shift+F slides the sidebar (a burst of screen dumps right after the key holds a frame
#   mid-way);
#   Ctrl+Shift+B hides the toolbar and its reveal tab brings it back.
# Not part of CI.
#
#   bench/workspace/window_render_walk.sh KOVA [WORK_DIR] [THEME] [LANGUAGE]
#
# LANGUAGE is en-US (default) or zh-CN; zh-CN reads the screens with tesseract's chi_sim.
#
# Leaves the screenshots in WORK_DIR; exits 1 when a check failed.
set -uo pipefail
kova=$(realpath "${1:?usage: window_render_walk.sh KOVA [WORK_DIR] [THEME] [LANGUAGE]}")
work=${2:-$(mktemp -d)}
theme=${3:-light}
language=${4:-en-US}
# The texts each screen must show, in the window's language.
if [ "$language" = zh-CN ]; then
  ocr_lang=chi_sim+eng
  t_clear_recent="清除最近打开" t_close_others="关闭其他标签页" t_close_right="关闭右侧标签页"
  t_copy_path="复制路径" t_lock="锁定编辑"
else
  t_clear_recent="Clear recent" t_close_others="Close other tabs" t_close_right="Close tabs to the right"
  t_copy_path="Copy path" t_lock="Lock editing"
fi
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
failures=0

rm -rf "$work/fx"
mkdir -p "$work/fx/data"
printf '# Alpha\n\nfirst\n' >"$work/fx/a.md"
printf '# Beta\n\nsecond\n' >"$work/fx/b.md"
settings_config sidebarHidden true interfaceLanguage "\"$language\"" themeMode "\"$theme\"" closeWindowBehavior '"close-window"' \
  >"$work/fx/data/config.json"
runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/fx/data" "$kova" "$work/fx/a.md" "$work/fx/b.md" >"$work/kova.log" 2>&1 &
pid=$!
win=
for _ in $(seq 200); do
  win=$(xdotool search --onlyvisible --name "b.md" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "no window" >&2; exit 1; }
sleep 3
eval "$(xdotool getwindowgeometry --shell "$win")"

# The recent list: File is the first menu; its sixth row opens "Open recent".
xdotool key F10
sleep 0.5
for _ in 1 2 3 4 5; do xdotool key Down; sleep 0.1; done
xdotool key Right
ocr_step recent "$t_clear_recent" "b.md" >/dev/null
xdotool key Escape Escape
sleep 0.4

# The tab menu of b.md, the second tab.
tabs_y=$((Y + 56))
xdotool mousemove $((X + 190)) "$tabs_y" click 3
ocr_step tab-menu "$t_close_others" "$t_close_right" "$t_copy_path" >/dev/null
# Rows: combine, move, close, close others.
for _ in 1 2 3; do xdotool key Down; sleep 0.1; done
xdotool key Return
sleep 1
ocr_wait=0.3 ocr_step after-close-others "b.md" "!a.md" >/dev/null

# The edit-lock button: the first item of the status cluster, just left of the zoom chip
# ("100%", found by tesseract); its tooltip names it.
shot "$work/cluster.png"
invert=
[ "$theme" = dark ] && invert=-negate
convert "$work/cluster.png" -crop "500x80+$((X + WIDTH - 500))+$((Y + HEIGHT - 70))" -resize 200% $invert "$work/cluster-big.png"
zoom_left=$(tesseract "$work/cluster-big.png" - --psm 11 tsv 2>/dev/null | awk -F'\t' '$12 ~ /100%/ {print $7; exit}')
found=
if [ -n "$zoom_left" ]; then
  found=$((X + WIDTH - 500 + zoom_left / 2 - 34))
  xdotool mousemove "$found" $((Y + HEIGHT - 29))
  sleep 2
  shot "$work/hover.png"
  # The tooltip's bubble is dark on a light page and light on a dark one: read both pictures.
  convert "$work/hover.png" -crop "600x110+$((found - 300))+$((Y + HEIGHT - 110))" +repage -resize 300% "$work/hover-big.png"
  convert "$work/hover-big.png" -negate "$work/hover-neg.png"
  read_text=$({ tesseract "$work/hover-big.png" - --psm 6 ${ocr_lang:+-l "$ocr_lang"}
               tesseract "$work/hover-neg.png" - --psm 6 ${ocr_lang:+-l "$ocr_lang"}; } 2>/dev/null | tr -d ' ')
  grep -qE "${t_lock// /}|hift\+R" <<<"$read_text" || found=
fi
check "the edit-lock button shows its tooltip" "$([ -n "$found" ] && echo yes || echo none)"
if [ -n "$found" ]; then
  cp "$work/hover.png" "$work/lock-tooltip.png"
  xdotool click 1
  sleep 0.6
  shot "$work/locked.png"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 200)) click 1
  xdotool type --delay 60 zz
  xdotool key ctrl+s
  sleep 0.8
  check "typing while locked leaves b.md" "$([ "$(cat "$work/fx/b.md")" = "$(printf '# Beta\n\nsecond')" ] && echo yes || cat "$work/fx/b.md")"
  xdotool mousemove "$found" $((Y + HEIGHT - 29)) click 1
  sleep 0.6
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 200)) click 1
  xdotool type --delay 60 zz
  xdotool key ctrl+s
  sleep 0.8
  check "typing after the unlock is saved" "$(grep -q zz "$work/fx/b.md" && echo yes || echo no)"
fi

# The sidebar's spring: a burst of raw screen dumps right after the key (converted afterwards,
# so the dumps come fast), then at rest. A frame mid-way differs, along one row across the
# sidebar's place, both from the closed window and from the open one.
shot "$work/sidebar-closed.png"
xdotool key ctrl+shift+f
for i in 1 2 3 4 5 6 7 8; do xwd -root -silent >"$work/sidebar-$i.xwd"; done
sleep 0.8
shot "$work/sidebar-rest.png"
row="300x1+$X+$((Y + HEIGHT - 150))"
midway=
convert "$work/sidebar-closed.png" -crop "$row" +repage "$work/row-closed.png"
convert "$work/sidebar-rest.png" -crop "$row" +repage "$work/row-open.png"
for i in 1 2 3 4 5 6 7 8; do
  xwdtopnm "$work/sidebar-$i.xwd" 2>/dev/null | pnmtopng >"$work/sidebar-$i.png"
  rm -f "$work/sidebar-$i.xwd"
  convert "$work/sidebar-$i.png" -crop "$row" +repage "$work/row-frame.png"
  from_closed=$(compare -metric AE "$work/row-closed.png" "$work/row-frame.png" null: 2>&1 || true)
  from_open=$(compare -metric AE "$work/row-open.png" "$work/row-frame.png" null: 2>&1 || true)
  if [ "${from_closed%% *}" -gt 10 ] 2>/dev/null && [ "${from_open%% *}" -gt 10 ] 2>/dev/null; then
    midway=$i
    cp "$work/sidebar-$i.png" "$work/sidebar-midway.png"
    break
  fi
done
check "Ctrl+Shift+F slides the sidebar (a frame mid-way)" "$([ -n "$midway" ] && echo yes || echo none)"

# The reveal tab of a hidden toolbar.
xdotool key ctrl+shift+b
sleep 0.8
shot "$work/toolbar-hidden.png"
python3 - "$work/fx/data/config.json" <<'PY' || failures=$((failures + 1))
import json, sys
v = json.load(open(sys.argv[1]))["app"]["settings"].get("toolbarHidden", {}).get("value_json")
sys.exit(0 if v == "true" else 1)
PY
# The tab stands 16 px from the document body's right edge, at its top.
xdotool mousemove $((X + WIDTH - 32)) $((Y + 42 + 30 + 9))
sleep 0.3
shot "$work/reveal-hover.png"
xdotool click 1
sleep 0.8
shot "$work/toolbar-back.png"
python3 - "$work/fx/data/config.json" <<'PY' || failures=$((failures + 1))
import json, sys
v = json.load(open(sys.argv[1]))["app"]["settings"].get("toolbarHidden", {}).get("value_json")
sys.exit(0 if v == "false" else 1)
PY

xdotool key ctrl+q
sleep 1.5
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
check "no sanitizer report" "$(grep -q 'ERROR: AddressSanitizer\|runtime error' "$work/kova.log" && echo found || echo yes)"
check "every screen read as expected ($failures misses)" "$([ "$failures" -eq 0 ] && echo yes || echo "$failures")"
echo "screenshots in $work"
exit $failed
