#!/usr/bin/env bash
# The tab menu and the strip in the real window, under Xvfb with openbox:
#   1. a pair alpha|bravo made from the menu, the window closed, and brought back by "Restore
#      last workspace" in a new kova; the pair's menu, Down eight times ("Copy path"), Enter,
#      Down, Enter leaves bravo.md's path on the X clipboard;
#   2. alpha, bravo and charlie with alpha and charlie changed: Down three times and Enter on
#      bravo's menu ("Close other tabs") asks about alpha, then (after Save) about charlie, and
#      leaves bravo alone with both edits on disk;
#   3. 40 tabs in an 800-pixel window: the hidden-tabs menu lists the tabs out of sight.
# Screenshots in OUT_DIR; exits 1 when a check failed. Not part of CI.
#   BENCH_DISPLAY=:33 THEME=light LANG_UI=en-US bench/workspace/tab_menu_walk.sh KOVA [OUT_DIR]
set -uo pipefail
kova=$(realpath "${1:?usage: tab_menu_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
failures=0
theme=${THEME:-light}
lang=${LANG_UI:-en-US}
tag=$theme-$lang
kova_config=$(settings_config themeMode "\"$theme\"" interfaceLanguage "\"$lang\"" sidebarHidden true \
  closeWindowBehavior '"close-window"')

# kova on the given files (none: the home screen) with the data folder $work/data; waits for a
# window whose title starts with TITLE.
launch() {
  local title=$1
  shift
  local runtime; runtime=$(mktemp -d); chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$@" >>"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name "^$title" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window $title" >&2; return 1; }
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
}
fresh_data() {
  rm -rf "$work/data"; mkdir -p "$work/data"
  printf '%s\n' "$kova_config" >"$work/data/config.json"
}
# Centre of the first word starting with WORD that tesseract reads in the window, below TOP px
# and above BOTTOM px of it.
word_at() {
  local word=$1 top=${2:-0} bottom=${3:-100000}
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v x="$X" -v y="$Y" -v top="$top" -v bottom="$bottom" \
      'index($12, w) == 1 && $8 / 2 > top && $8 / 2 < bottom { printf "%d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2; exit }'
}
tabs_y() { echo $((Y + 56)); }
stop_kova() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# ---- 1. a restored pair: copy path of its right member ----
fresh_data
printf '# Alpha\n\nalpha text\n' >"$work/alpha.md"
printf '# Bravo\n\nbravo text\n' >"$work/bravo.md"
printf '# Charlie\n\ncharlie text\n' >"$work/charlie.md"
launch bravo.md "$work/alpha.md" "$work/bravo.md"
# bravo's menu: combine (row 0) with alpha (the page's only row).
xdotool mousemove $((X + 190)) "$(tabs_y)" click 3
ocr_step "$tag-1-single-menu" >/dev/null
xdotool key Return
sleep 0.5
xdotool key Return
sleep 1
ocr_step "$tag-1-pair" >/dev/null
# The window closes (its layout is kept) and a new kova brings it back.
xdotool key alt+F4
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
stop_kova
launch Kova
# "Restore last workspace" sits just under the home screen's "Kova" label.
read -r rx ry < <(word_at Kova 100) || true
[ -n "${ry:-}" ] && ry=$((ry + 29))
shot "$work/$tag-1-home.png"
if [ -n "${ry:-}" ]; then
  xdotool mousemove "$rx" "$ry" click 1
  sleep 2
else
  echo "no home label" >&2
  failures=$((failures + 1))
fi
ocr_step "$tag-1-restored" >/dev/null
# The pair's menu: its entry is the strip's first.
xdotool mousemove $((X + 100)) "$(tabs_y)" click 3
ocr_step "$tag-1-pair-menu" >/dev/null
for _ in $(seq 8); do xdotool key Down; sleep 0.05; done
ocr_step "$tag-1-copy-highlighted" >/dev/null
xdotool key Return
ocr_step "$tag-1-copy-page" >/dev/null
xdotool key Down
sleep 0.2
xdotool key Return
sleep 0.5
clip=$(xclip -selection clipboard -o 2>/dev/null || true)
check "$tag clipboard holds bravo.md's path" "$([ "$clip" = "$work/bravo.md" ] && echo yes || echo "$clip")"
[ "$clip" = "$work/bravo.md" ] || failures=$((failures + 1))
# The favourites page of the pair.
xdotool mousemove $((X + 100)) "$(tabs_y)" click 3
sleep 0.5
for _ in $(seq 7); do xdotool key Down; sleep 0.05; done
xdotool key Return
ocr_step "$tag-1-favourites-page" >/dev/null
xdotool key Escape
sleep 0.3
xdotool key alt+F4
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
stop_kova

# ---- 2. close other tabs with two changed documents ----
fresh_data
launch charlie.md "$work/alpha.md" "$work/bravo.md" "$work/charlie.md"
tabs=$(tabs_y)
# Type into alpha, then into charlie (the tabs are about 120 px wide from 18 px in).
for t in 0 2; do
  xdotool mousemove $((X + 60 + t * 125)) "$tabs" click 1
  sleep 0.8
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  sleep 0.3
  xdotool key ctrl+End
  xdotool type --delay 40 " edited$t"
  sleep 0.5
done
shot "$work/$tag-2-edited.png"
xdotool mousemove $((X + 190)) "$tabs" click 3
ocr_step "$tag-2-bravo-menu" >/dev/null
for _ in 1 2 3; do xdotool key Down; sleep 0.1; done
xdotool key Return
sleep 1
ocr_step "$tag-2-ask-alpha" alpha >/dev/null
save_at() {
  local at
  at=$(word_at "${1:-Save}" 100) || true
  [ -n "$at" ] && xdotool mousemove ${at% *} ${at#* } click 1 || xdotool key Return
}
[ "$lang" = en-US ] && save_at Save || xdotool key Return
sleep 1.5
ocr_step "$tag-2-ask-charlie" charlie >/dev/null
[ "$lang" = en-US ] && save_at Save || xdotool key Return
sleep 1.5
ocr_step "$tag-2-bravo-alone" bravo "!alpha.md" "!charlie.md" >/dev/null
check "$tag alpha.md saved" "$(grep -q edited0 "$work/alpha.md" && echo yes || cat "$work/alpha.md")"
check "$tag charlie.md saved" "$(grep -q edited2 "$work/charlie.md" && echo yes || cat "$work/charlie.md")"
check "$tag bravo.md untouched" "$(grep -q edited "$work/bravo.md" && echo changed || echo yes)"
xdotool key alt+F4
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
stop_kova

# ---- 3. forty tabs in an 800-pixel window ----
fresh_data
mkdir -p "$work/forty"
files=()
for i in $(seq -w 1 40); do
  printf '# Note %s\n' "$i" >"$work/forty/n$i.md"
  files+=("$work/forty/n$i.md")
done
launch n40.md "${files[@]}"
xdotool windowsize "$win" 800 700
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$win")"
# The hidden-tabs button is the strip's last 28 px.
open_hidden() {
  xdotool mousemove $((X + WIDTH - 22)) "$(tabs_y)" click 1
  sleep 0.6
}
open_hidden
ocr_step "$tag-3-hidden-tabs" n01 >/dev/null
# n02 from the menu: it comes into sight; it is changed and made a favourite from its tab menu.
read -r hx hy < <(word_at n02 80) || true
if [ -n "${hy:-}" ]; then
  xdotool mousemove "$hx" "$hy" click 1
  sleep 1
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  xdotool key ctrl+End
  xdotool type --delay 40 " changed"
  sleep 0.5
  read -r tx ty < <(word_at n02 30 75) || true
  if [ -n "${ty:-}" ]; then
    xdotool mousemove "$tx" "$ty" click 3
    sleep 0.5
    # Rows: combine, move, close, close others, close right, close all, favourite.
    for _ in $(seq 6); do xdotool key Down; sleep 0.05; done
    if [ "$lang" = en-US ]; then ocr_step "$tag-3-favourite-row" Favorite >/dev/null; else ocr_step "$tag-3-favourite-row" >/dev/null; fi
    xdotool key Return
    sleep 1
  else
    echo "n02's tab not read" >&2
    failures=$((failures + 1))
  fi
  # Back to n40 through the menu: n02 goes out of sight, with its star and its dot.
  open_hidden
  # The list scrolls: n40 is its last row.
  xdotool mousemove $((X + WIDTH - 120)) $((Y + 200))
  for _ in $(seq 15); do xdotool click 5; sleep 0.05; done
  sleep 0.4
  read -r hx hy < <(word_at n40 80) || true
  [ -n "${hy:-}" ] && xdotool mousemove "$hx" "$hy" click 1 || { echo "n40 not read" >&2; failures=$((failures + 1)); }
  sleep 1
  open_hidden
  ocr_step "$tag-3-hidden-changed" n02 >/dev/null
  xdotool key Escape
else
  echo "n02 not read in the hidden-tabs menu" >&2
  failures=$((failures + 1))
fi
stop_kova

[ "$failed" = 0 ] && [ "$failures" = 0 ] || { echo "failures: $failures"; exit 1; }
echo "screenshots in $work"
