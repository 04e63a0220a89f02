#!/usr/bin/env bash
# The home grid's cards in the real window (Xvfb + openbox, xdotool through XTEST): a data
# folder with 8 folder shortcuts (three holding documents, one empty) and 16 recent documents;
# kova at 1280 and 900 px wide, light and dark, en-US and zh-CN (screenshots). A hovered
# folder card lifts its sheets within 0.5 s and settles when the pointer leaves; resizing from
# 1280 to 900 px is shot every few frames while the cards move.
#
# Usage: home_cards_walk.sh [KOVA] [KOVA_TOOL] with BENCH_DISPLAY; screenshots land in $OUT
# (default /tmp/home-cards-walk). Exits 1 when a check failed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
tool=${2:-$here/../../build/test/tools/kova-tool/kova-tool}
work=${OUT:-/tmp/home-cards-walk}
rm -rf "$work"
mkdir -p "$work/docs"
source "$here/../workspace/kova_window.sh"
bench_display wm

seed() {
  local data=$1
  mkdir -p "$data"
  {
    for n in Alpha Bravo Charlie Delta Echo Foxtrot Golf Hotel India Juliet Kilo Lima Mike November Oscar Papa; do
      printf '# %s\n\nThe %s plan, with a list:\n\n- one\n- two\n\n```\ncode\n```\n' "$n" "$n" >"$work/docs/$n.md"
      echo "open $work/docs/$n.md"
    done
    local i=0
    for f in Projects Journal Archive Recipes Travel Empty Research Letters; do
      mkdir -p "$work/docs/$f"
      case $f in
        Empty) ;;
        Projects | Research)
          for n in roadmap budget team notes; do
            printf '# %s %s\n\nThe %s of %s.\n\n- first\n- second\n\n> quoted\n' "$f" "$n" "$n" "$f" >"$work/docs/$f/$n.md"
          done ;;
        *) printf '# %s index\n\nnotes\n' "$f" >"$work/docs/$f/index.md" ;;
      esac
      echo "folder $work/docs/$f"
      i=$((i + 1))
    done
    echo "fav $work/docs/Lima.md on"
    echo "fav $work/docs/Journal on folder"
  } | "$tool" library --data "$data" >"$work/seed.log"
}

start() {
  local data=$1 width=$2
  local runtime
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  printf '%s\n' "$kova_config" >"$data/config.json"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$data" "$kova" >"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name "^Kova$" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no home window" >&2; return 1; }
  xdotool windowsize "$win" "$width" 900
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
  X=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {print $4}')
  Y=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ {print $4}')
}
stop() {
  xdotool key ctrl+q
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kova_stop
  wait "$pid" 2>/dev/null
}
crop() { convert "$1" -crop "$2" +repage "$3"; }
# The share of pixels that differ between two same-sized images, in per mille.
differ() { compare -metric AE -fuzz 4% "$1" "$2" null: 2>&1 | awk -v n="$3" '{printf "%d", $1 * 1000 / n}'; }
read_text() {
  convert "$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 300% -colorspace Gray -normalize "$work/ocr.png"
  tesseract "$work/ocr.png" - --psm 11 -l "$2" 2>/dev/null
}
has() { grep -qF -- "$2" <<<"$1" && echo yes || echo "no $2"; }

seed "$work/data"
for lang in en-US zh-CN; do
  for mode in light dark; do
    kova_config=$(settings_config themeMode "\"$mode\"" interfaceLanguage "\"$lang\"")
    for width in 1280 900; do
      start "$work/data" "$width"
      shot "$work/grid-$lang-$mode-$width.png"
      stop
    done
  done
done
text=$(read_text "$work/grid-en-US-light-1280.png" eng)
# The third card's label (the empty folder), small grey text read on its own.
convert "$work/grid-en-US-light-1280.png" -crop "300x100+$((X + 920))+$((Y + 380))" -resize 300% -colorspace Gray \
  -normalize "$work/ocr-label.png"
text=$text$(tesseract "$work/ocr-label.png" - --psm 6 2>/dev/null)

# Scrolled down: the documents below the folders.
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
start "$work/data" 1280
xdotool mousemove $((X + 700)) $((Y + 500))
for _ in $(seq 40); do xdotool click 5; done
sleep 1
shot "$work/grid-scrolled.png"
text=$text$(read_text "$work/grid-scrolled.png" eng)
stop

for word in Projects Journal "Items: 4" "folder is empty" Alpha; do
  check "grid shows $word" "$(has "$text" "$word")"
done

# Hover: the first folder card (the grid's first cell) lifts within 0.5 s and settles after.
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
start "$work/data" 1280
grid_x=$((X + 300)) grid_y=$((Y + 150))
card="260x320+$((grid_x - 10))+$((grid_y - 20))"
xdotool mousemove $((X + 640)) $((Y + 40))
sleep 0.8
shot "$work/hover-0-rest.png"
xdotool mousemove $((grid_x + 120)) $((grid_y + 150))
sleep 0.5
shot "$work/hover-1-lifted.png"
sleep 0.5
shot "$work/hover-2-held.png"
xdotool mousemove $((X + 640)) $((Y + 40))
sleep 0.8
shot "$work/hover-3-left.png"
for s in 0-rest 1-lifted 2-held 3-left; do crop "$work/hover-$s.png" "$card" "$work/card-$s.png"; done
n=$((260 * 320))
lifted=$(differ "$work/card-0-rest.png" "$work/card-1-lifted.png" $n)
held=$(differ "$work/card-1-lifted.png" "$work/card-2-held.png" $n)
settled=$(differ "$work/card-0-rest.png" "$work/card-3-left.png" $n)
echo "hover: lifted ${lifted}‰ changed, then ${held}‰ more; after leaving ${settled}‰ from rest"
check "hover lifts the folder within 0.5 s" "$([ "$lifted" -gt 20 ] && echo yes || echo "only $lifted")"
check "the lift has settled by 1 s" "$([ "$held" -lt 10 ] && echo yes || echo "still $held")"
check "leaving settles it back" "$([ "$settled" -lt 10 ] && echo yes || echo "off by $settled")"

# Resize from 1280 to 900: shots every ~40 ms while the cards travel and fade in.
xdotool windowsize "$win" 900 900
for i in 0 1 2 3 4 5 6 7; do
  shot "$work/resize-$i.png"
  sleep 0.02
done
sleep 1
shot "$work/resize-done.png"
stop

errors=$(grep -c "ERROR: AddressSanitizer\|runtime error:" "$work/kova.log")
check "no sanitizer report" "$([ "$errors" = 0 ] && echo yes || echo "$errors")"
exit $failed
