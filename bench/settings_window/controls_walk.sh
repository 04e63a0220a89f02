#!/usr/bin/env bash
# The settings rows' controls in the real `kova` under Xvfb with openbox, clicks and keys
# through XTEST (en-US):
#   1. Appearance: a click on "Dark" repaints the document window dark at once and config.json
#      holds themeMode "dark";
#   2. Editor: a drag of Font size from its start past its end shows the steps in the document,
#      ends at 22px and replaces config.json exactly once (counted by its inode);
#   3. Editor: "ab" in Trigger symbol shows "Enter one punctuation mark or symbol." and keeps "/";
#   4. Appearance: a theme card applies its theme (colorThemeId in config.json);
#   5. after a restart the document is still dark and Font size shows 22px.
# Then screenshots of the Editor, Appearance and Images ("upload") pages in light and dark,
# zh-CN and en-US, with the invalid trigger, land in OUT/.
#   BENCH_DISPLAY=:44 bench/settings_window/controls_walk.sh KOVA OUT
set -uo pipefail
kova=$(realpath "${1:?usage: controls_walk.sh KOVA OUT}")
out=$(realpath -m "${2:?usage: controls_walk.sh KOVA OUT}")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$out
. "$here/walk_common.sh"
lang=en-US

mkdir -p "$work/docs"
printf '# Notes\n\nSome text to watch while the settings change.\n\nA second paragraph.\n' >"$work/docs/notes.md"

# Where a word is in the settings window (first match), from tesseract's boxes at 2x.
find_word() {
  shot "$work/find.png"
  convert "$work/find.png" -crop "1000x620+$SX+$SY" -resize 200% "$work/find-crop.png"
  tesseract "$work/find-crop.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v x="$SX" -v y="$SY" -v w="$1" '$12 == w { printf "%d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2; exit }'
}
# The mean brightness (0..1) of the document window's text area.
doc_brightness() {
  shot "$work/doc.png"
  eval "$(xdotool getwindowgeometry --shell "$main")"
  convert "$work/doc.png" -crop "210x300+$((X + 185))+$((Y + 150))" -colorspace Gray -format '%[fx:mean]' info:
}

kova_config=$(settings_config interfaceLanguage '"en-US"' themeMode '"light"')
kova_start "$work/docs/notes.md"
main=$win
xdotool windowmove "$main" 0 0
# At its narrowest (640), so the start of the text stays in view left of the settings window.
xdotool windowsize "$main" 400 900
sleep 0.6
open_settings || exit 1

# 1. Appearance: Dark.
page 3
light=$(doc_brightness)
at=$(find_word Dark)
if [ -n "$at" ]; then
  set -- $at
  xdotool mousemove "$1" "$2" click 1
  sleep 0.25
  early=$(doc_brightness)
  sleep 1
  dark=$(doc_brightness)
  echo "document brightness 0.25 s after the click: $early"
  echo "document brightness: light $light, after Dark $dark"
  python3 -c "import sys; sys.exit(0 if $dark < 0.4 < $light else 1)" || fail "the document did not turn dark ($light -> $dark)"
  [ "$(stored themeMode)" = dark ] || fail "config.json themeMode: $(stored themeMode)"
else
  fail "no Dark segment"
fi
shot "$out/appearance-dark-en.png"

# 2. Editor: Font size from its start past its end (the slider is the control column's first
# 214 px: the column ends 24 px inside the window's right edge, 300 px wide).
page 1
at=$(find_word 16px)
if [ -n "$at" ]; then
  set -- $at
  y=$2
  x0=$((SX + 1000 - 24 - 300 + 8))
  # Count config.json replacements by their new inodes while the drag runs.
  inode0=$(stat -c %i "$work/data/config.json")
  ( last=$inode0; n=0; while [ ! -e "$work/stop-watch" ]; do i=$(stat -c %i "$work/data/config.json" 2>/dev/null); if [ -n "$i" ] && [ "$i" != "$last" ]; then n=$((n + 1)); last=$i; fi; sleep 0.005; done; echo $n >"$work/replacements" ) &
  watcher=$!
  rm -f "$work/stop-watch"
  xdotool mousemove "$x0" "$y" mousedown 1
  sizes=()
  for step in $(seq 1 10); do
    xdotool mousemove $((x0 + step * 26)) "$y"
    sleep 0.25
    shot "$work/drag-$step.png"
    eval "$(xdotool getwindowgeometry --shell "$main")"
    convert "$work/drag-$step.png" -crop "210x300+$((X + 185))+$((Y + 150))" "$work/doc-$step.png"
    eval "$(xdotool getwindowgeometry --shell "$sw")"
  done
  looks=$(for step in $(seq 1 10); do convert "$work/doc-$step.png" rgb:- | md5sum; done | sort -u | wc -l)
  echo "the document showed $looks different pictures over the 10 steps of the drag"
  [ "$looks" -ge 6 ] || fail "the document did not follow the drag ($looks pictures)"
  shot "$work/drag-end-held.png"
  mid_file=$(stored fontSize)
  xdotool mousemove $((x0 + 400)) "$y"
  sleep 0.3
  xdotool mouseup 1
  sleep 1
  touch "$work/stop-watch"
  wait $watcher
  n=$(cat "$work/replacements")
  echo "config.json replaced $n time(s) by the drag; fontSize in the file while held: ${mid_file:-none}, after: $(stored fontSize)"
  [ "$n" = 1 ] || fail "config.json replaced $n times by one drag"
  [ "$(stored fontSize)" = 22 ] || fail "fontSize in config.json: $(stored fontSize)"
  [ -z "$(find_word 22px)" ] && fail "Font size does not show 22px"
else
  fail "no Font size value"
fi
shot "$out/editor-fontsize-22.png"

# 3. Trigger symbol: "ab" is refused (the row is below the fold).
xdotool mousemove $((SX + 500)) $((SY + 400))
for _ in $(seq 14); do xdotool click 5; sleep 0.05; done
sleep 0.5
at=$(find_word "Trigger")
if [ -n "$at" ]; then
  set -- $at
  trigger_dy=$(( $2 + 12 - SY ))
  xdotool mousemove $((SX + 1000 - 24 - 32)) "$(( $2 + 12 ))" click 1
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 120 ab
  sleep 0.8
  shot "$out/editor-invalid-en-dark.png"
  convert "$out/editor-invalid-en-dark.png" -crop "1000x620+$SX+$SY" -resize 200% "$work/inv.png"
  tesseract "$work/inv.png" - --psm 11 2>/dev/null | tr '\n' ' ' | grep -q "punctuation" || fail "no trigger error line"
  t=$(stored quickInsertTrigger)
  [ "$t" = "{}" ] || [ "$t" = / ] || fail "the trigger was stored as $t"
else
  fail "no Trigger symbol row"
fi

# 4. A theme card.
page 3
before=$(stored colorThemeId)
xdotool mousemove $((SX + 212 + 24 + 370 + 180)) $((SY + 42 + 24 + 200)) click 1
sleep 0.8
shot "$out/appearance-card.png"
echo "colorThemeId: ${before:-none} -> $(stored colorThemeId)"
[ -n "$(stored colorThemeId)" ] && [ "$(stored colorThemeId)" != "$before" ] || fail "the theme card stored nothing"

# 5. Restart: still dark, Font size 22px.
xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.3
xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
cp "$work/data/config.json" "$work/kept-config.json"
kova_config=$(cat "$work/kept-config.json")
kova_start "$work/docs/notes.md"
main=$win
xdotool windowmove "$main" 0 0
sleep 0.6
b=$(doc_brightness)
echo "after the restart: document brightness $b"
python3 -c "import sys; sys.exit(0 if $b < 0.4 else 1)" || fail "not dark after the restart"
open_settings && page 1 && { [ -n "$(find_word 22px)" ] || fail "Font size does not show 22px after the restart"; }
xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done

# Screenshots: Editor (invalid trigger, the disabled rows), Appearance, Images (upload).
for lang in en-US zh-CN; do
  for theme in light dark; do
    kova_config=$(settings_config interfaceLanguage "\"$lang\"" themeMode "\"$theme\"" \
      imageHandlingSettings '{"imageInsertStrategy":"upload","uploadProvider":"picgo-core"}')
    kova_start "$work/docs/notes.md"
    main=$win
    open_settings || continue
    page 1
    shot "$out/editor-$lang-$theme.png"
    # The trigger field, where the English walk found it, refuses "ab".
    xdotool mousemove $((SX + 500)) $((SY + 400))
    for _ in $(seq 14); do xdotool click 5; sleep 0.05; done
    sleep 0.5
    # (Chinese descriptions take one line fewer above it.)
    dy=${trigger_dy:-400}
    [ "$lang" = zh-CN ] && dy=$((dy - 26))
    xdotool mousemove $((SX + 1000 - 24 - 32)) $((SY + dy)) click 1
    sleep 0.2
    xdotool key ctrl+a
    xdotool type --delay 120 ab
    sleep 0.6
    shot "$out/editor-invalid-$lang-$theme.png"
    page 3; shot "$out/appearance-$lang-$theme.png"
    page 5; shot "$out/images-$lang-$theme.png"
    xdotool key ctrl+q
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
done
pid=
echo "failures: $failures"
exit $((failures > 0))
