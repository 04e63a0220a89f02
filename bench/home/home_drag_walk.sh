#!/usr/bin/env bash
# Home drags in the real window (Xvfb + openbox, the pointer driven by xdotool through XTEST:
# press, moves, release): the recent document "moveme" dragged in the sidebar onto the folder
# shortcut "Archive" moves into it on disk and both listings show it; "dup" dropped onto
# "Full", which holds a dup.md already, is refused and nothing is overwritten; the third card
# dragged between the first two keeps that order after a restart on the same data folder; a
# drop while another process holds the library's database ends only once the library is idle.
# Screenshots during a sidebar drag (the folder row's drop badge) and a grid drag (placeholder,
# floating card, drop marker), light and dark; the dark ones end with Escape.
#
# Usage: home_drag_walk.sh [KOVA] [KOVA_TOOL] with BENCH_DISPLAY; screenshots land in $OUT
# (default /tmp/home-drag-walk). Exits 1 when a check failed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
tool=${2:-$here/../../build/test/tools/kova-tool/kova-tool}
work=${OUT:-/tmp/home-drag-walk}
rm -rf "$work"
mkdir -p "$work/docs"
source "$here/../workspace/kova_window.sh"
bench_display wm

seed() {
  local data=$1
  mkdir -p "$data" "$work/docs/Archive" "$work/docs/Full"
  printf '# keep\n' >"$work/docs/Archive/keep.md"
  printf '# theirs\n' >"$work/docs/Full/dup.md"
  {
    echo "folder $work/docs/Archive"
    echo "folder $work/docs/Full"
    for n in Charlie Bravo Alpha dup moveme; do
      printf '# %s\n\nThe %s notes.\n' "$n" "$n" >"$work/docs/$n.md"
      echo "open $work/docs/$n.md"
    done
  } | "$tool" library --data "$data" >"$work/seed.log"
}

start() {
  local data=$1
  local runtime
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  printf '%s\n' "$kova_config" >"$data/config.json"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$data" "$kova" >>"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name "^Kova$" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no home window" >&2; return 1; }
  xdotool windowsize "$win" 1280 900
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
# Where tesseract reads WORD in the window (its centre, screen pixels), left of or right of
# x = SPLIT (window pixels): "X Y", or nothing.
word_at() {
  local img=$1 word=$2 side=$3 split=$4
  convert "$img" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% -colorspace Gray -normalize "$work/pos.png"
  tesseract "$work/pos.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$word" -v side="$side" -v sx="$split" -v ox="$X" -v oy="$Y" '
      $12 ~ "^" w {
        cx = ($7 + $9 / 2) / 2; cy = ($8 + $10 / 2) / 2
        if ((side == "left" && cx < sx) || (side == "right" && cx >= sx)) { print int(cx + ox), int(cy + oy); exit }
      }'
}
# A left-button drag from (x1, y1) to (x2, y2) in steps; SHOT (optional) is taken before the release.
drag() {
  local x1=$1 y1=$2 x2=$3 y2=$4 shot_to=${5:-} finish=${6:-release}
  xdotool mousemove "$x1" "$y1"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.1
  for i in $(seq 1 12); do
    xdotool mousemove $((x1 + (x2 - x1) * i / 12)) $((y1 + (y2 - y1) * i / 12))
    sleep 0.04
  done
  sleep 0.6
  [ -n "$shot_to" ] && shot "$shot_to"
  if [ "$finish" = escape ]; then xdotool key Escape; sleep 0.2; fi
  xdotool mouseup 1
  sleep 1.2
}
has() { grep -qF -- "$2" <<<"$1" && echo yes || echo "no $2"; }

seed "$work/data"
sidebar_split=300  # window pixels: the sidebar lies left of it

for mode in light dark; do
  kova_config=$(settings_config themeMode "\"$mode\"" interfaceLanguage '"en-US"')
  start "$work/data"
  shot "$work/home-$mode.png"
  read -r mx my <<<"$(word_at "$work/home-$mode.png" moveme left $sidebar_split)"
  read -r ax ay <<<"$(word_at "$work/home-$mode.png" Archive left $sidebar_split)"
  read -r cx1 cy1 <<<"$(word_at "$work/home-$mode.png" Archive right $sidebar_split)"
  echo "$mode: moveme at ${mx:-?},${my:-?}; Archive row at ${ax:-?},${ay:-?}; first card at ${cx1:-?},${cy1:-?}"
  if [ "$mode" = light ]; then
    # The sidebar: moveme onto Archive.
    if [ -n "${mx:-}" ] && [ -n "${ax:-}" ]; then
      # Held near the row's top and dropped on the target row's lower edge, so the preview
      # leaves that row's badge in sight.
      drag "$mx" $((my - 8)) "$ax" $((ay + 11)) "$work/sidebar-drag-$mode.png"
      shot "$work/sidebar-dropped-$mode.png"
    fi
    check "moveme moved into Archive on disk" \
      "$([ -f "$work/docs/Archive/moveme.md" ] && [ ! -e "$work/docs/moveme.md" ] && echo yes || echo no)"
    sleep 1.5
    shot "$work/after-move.png"
    text=$(convert "$work/after-move.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% -colorspace Gray -normalize png:- |
      tesseract - - --psm 11 2>/dev/null)
    check "the sidebar still lists moveme" "$(has "$text" moveme)"
    # The Archive card sits in the grid's third row: scrolled into view, it counts two items.
    xdotool mousemove $((X + 700)) $((Y + 500))
    for _ in $(seq 12); do xdotool click 5; done
    sleep 1
    shot "$work/after-move-scrolled.png"
    text=$(convert "$work/after-move-scrolled.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% -colorspace Gray -normalize png:- |
      tesseract - - --psm 11 2>/dev/null)
    check "the Archive card counts two items" "$(has "$text" "Items: 2")"
    for _ in $(seq 12); do xdotool click 4; done
    sleep 1

    # dup onto Full, which holds a dup.md already: refused, nothing overwritten.
    read -r dx dy <<<"$(word_at "$work/after-move.png" dup left $sidebar_split)"
    read -r fx fy <<<"$(word_at "$work/after-move.png" Full left $sidebar_split)"
    if [ -n "${dx:-}" ] && [ -n "${fx:-}" ]; then drag "$dx" "$dy" "$fx" "$fy"; fi
    shot "$work/refused.png"
    check "Full/dup.md is kept" "$([ "$(cat "$work/docs/Full/dup.md")" = "# theirs" ] && echo yes || echo no)"
    check "dup.md stays where it was" "$([ -f "$work/docs/dup.md" ] && echo yes || echo no)"
    text=$(convert "$work/refused.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% -colorspace Gray -normalize png:- |
      tesseract - - --psm 11 2>/dev/null)
    check "the refusal is shown" "$(has "$text" "Could not move")"
  fi

  # The grid: the first row's cards, left to right, by their titles.
  shot "$work/grid-before-$mode.png"
  row=$(convert "$work/grid-before-$mode.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% -colorspace Gray -normalize png:- |
    tesseract - - --psm 11 tsv 2>/dev/null | awk -F'\t' -v sx=$sidebar_split -v ox="$X" -v oy="$Y" '
      $12 ~ /^(Archive|Full|Alpha|Bravo|Charlie|dup|moveme)$/ && $7 / 2 >= sx && $8 / 2 < 450 {
        print int($7 / 2), $12, int(($7 + $9 / 2) / 2 + ox), int(($8 + $10 / 2) / 2 + oy) }' | sort -n | awk '!seen[$2]++')
  echo "$mode first row: $(awk '{printf "%s ", $2}' <<<"$row")"
  read -r _ n1 x1 y1 <<<"$(sed -n 1p <<<"$row")"
  read -r _ n2 x2 y2 <<<"$(sed -n 2p <<<"$row")"
  read -r _ n3 x3 y3 <<<"$(sed -n 3p <<<"$row")"
  if [ -n "${x3:-}" ]; then
    # Press on the third card's body (below its title) and drop it at the right half of the first.
    mid=$(((x1 + x2) / 2 - 20))
    if [ "$mode" = light ]; then
      drag "$x3" $((y3 + 120)) "$mid" $((y1 + 120)) "$work/grid-drag-$mode.png"
      shot "$work/grid-dropped-$mode.png"
      moved_name=$n3
      first_name=$n1
    else
      drag "$x3" $((y3 + 120)) "$mid" $((y1 + 120)) "$work/grid-drag-$mode.png" escape
      shot "$work/grid-escaped-$mode.png"
    fi
  fi
  if [ "$mode" = dark ] && [ -n "${mx:-}" ]; then
    # A sidebar drag over a folder row, ended with Escape.
    read -r bx by <<<"$(word_at "$work/home-$mode.png" Bravo left $sidebar_split)"
    read -r fx fy <<<"$(word_at "$work/home-$mode.png" Full left $sidebar_split)"
    [ -n "${bx:-}" ] && [ -n "${fx:-}" ] && drag "$bx" $((by - 8)) "$fx" $((fy + 11)) "$work/sidebar-drag-$mode.png" escape
    check "Escape moved nothing" "$([ -f "$work/docs/Bravo.md" ] && echo yes || echo no)"
  fi
  stop
done

# After a restart the dropped card is second.
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
start "$work/data"
shot "$work/grid-restarted.png"
row=$(convert "$work/grid-restarted.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% -colorspace Gray -normalize png:- |
  tesseract - - --psm 11 tsv 2>/dev/null | awk -F'\t' -v sx=$sidebar_split '
    $12 ~ /^(Archive|Full|Alpha|Bravo|Charlie|dup|moveme)$/ && $7 / 2 >= sx && $8 / 2 < 450 { print int($7 / 2), $12 }' |
  sort -n | awk '!seen[$2]++ {printf "%s ", $2}')
echo "after restart: $row"
check "the dropped card holds the second place after a restart" \
  "$([ -n "${moved_name:-}" ] && [ "$(awk '{print $2}' <<<"$row")" = "$moved_name" ] && [ "$(awk '{print $1}' <<<"$row")" = "$first_name" ] && echo yes || echo "got: $row")"

# A drop while the library is busy ends once it is idle. Another process holds the library's
# database from just before the release for $lock_s s (Kova waits up to 2 s for it), so the
# order's write waits in the queue. While the drop is pending a new drag does not start: no
# card floats near the window's bottom, which stays as it was at rest. Once the queue is empty one does (ended
# with Escape), and the order holds.
lock_s=1.6
db=$(find "$work/data" -name document-library.sqlite3 | head -1)
row=$(convert "$work/grid-restarted.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% -colorspace Gray -normalize png:- |
  tesseract - - --psm 11 tsv 2>/dev/null | awk -F'\t' -v sx=$sidebar_split -v ox="$X" -v oy="$Y" '
    $12 ~ /^(Archive|Full|Alpha|Bravo|Charlie|dup|moveme)$/ && $7 / 2 >= sx && $8 / 2 < 450 {
      print int($7 / 2), $12, int(($7 + $9 / 2) / 2 + ox), int(($8 + $10 / 2) / 2 + oy) }' | sort -n | awk '!seen[$2]++')
read -r _ b1 bx1 by1 <<<"$(sed -n 1p <<<"$row")"
read -r _ b2 bx2 _ <<<"$(sed -n 2p <<<"$row")"
read -r _ b3 bx3 by3 <<<"$(sed -n 3p <<<"$row")"
# Near the window's bottom, where a floating card would show.
ex=$((X + 800)) ey=$((Y + HEIGHT - 60))
float_pixels() {  # pixels around the pointer that differ from the resting screen
  convert "$1" -crop "160x40+$((ex - 80))+$((ey - 20))" +repage "$work/probe.png"
  compare -metric AE -fuzz 8% "$work/probe.png" "$work/probe-rest.png" null: 2>&1 | awk '{print int($1)}'
}
# Presses a card's body, moves there and reports the floating pixels there; the
# drag ends with Escape and a release there (no click, no drop).
probe_drag() {
  xdotool mousemove "$1" "$2"
  sleep 0.1
  xdotool mousedown 1
  for i in $(seq 1 8); do xdotool mousemove $(($1 + (ex - $1) * i / 8)) $(($2 + (ey - $2) * i / 8)); sleep 0.02; done
  sleep 0.15
  shot "$work/busy-probe.png"
  xdotool key Escape
  xdotool mouseup 1
  float_pixels "$work/busy-probe.png"
}
if [ -n "$db" ] && [ -n "${bx3:-}" ]; then
  xdotool mousemove "$ex" "$ey"
  sleep 0.5
  shot "$work/busy-rest.png"
  convert "$work/busy-rest.png" -crop "160x40+$((ex - 80))+$((ey - 20))" +repage "$work/probe-rest.png"
  mid=$(((bx1 + bx2) / 2 - 20))
  xdotool mousemove "$bx3" $((by3 + 120))
  sleep 0.3
  xdotool mousedown 1
  sleep 0.1
  for i in $(seq 1 12); do
    xdotool mousemove $((bx3 + (mid - bx3) * i / 12)) $((by1 + 120))
    sleep 0.04
  done
  sleep 0.5
  rm -f "$work/locked"
  python3 - "$db" "$work/locked" "$lock_s" <<'PY' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close()
time.sleep(float(sys.argv[3]))
db.execute("COMMIT")
PY
  locker=$!
  for _ in $(seq 50); do [ -e "$work/locked" ] && break; sleep 0.02; done
  xdotool mouseup 1
  sleep 0.2
  busy=$(probe_drag "$bx1" $((by1 + 120)))
  wait "$locker"
  sleep 1
  idle=$(probe_drag "$bx1" $((by1 + 120)))
  echo "floating pixels near the pointer: ${busy:-?} while the library is busy, ${idle:-?} once it is idle"
  check "no new drag starts while the drop waits for the library" "$([ "${busy:-1}" -lt 200 ] && echo yes || echo "$busy")"
  check "a new drag starts once the library is idle" "$([ "${idle:-0}" -ge 200 ] && echo yes || echo "$idle")"
  sleep 0.5
  shot "$work/busy-dropped.png"
  got=$(convert "$work/busy-dropped.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% -colorspace Gray -normalize png:- |
    tesseract - - --psm 11 tsv 2>/dev/null | awk -F'\t' -v sx=$sidebar_split '
      $12 ~ /^(Archive|Full|Alpha|Bravo|Charlie|dup|moveme)$/ && $7 / 2 >= sx && $8 / 2 < 450 { print int($7 / 2), $12 }' |
    sort -n | awk '!seen[$2]++ {printf "%s ", $2}')
  echo "after the busy drop: $got"
  check "the drop made while the library was busy is saved" \
    "$([ "$(awk '{print $1, $2}' <<<"$got")" = "$b1 $b3" ] && echo yes || echo "got: $got")"
else
  check "the busy-library drop could run" "no (database ${db:-missing}, cards ${b3:-missing})"
fi
stop

errors=$(grep -c "ERROR: AddressSanitizer\|runtime error:" "$work/kova.log")
check "no sanitizer report" "$([ "$errors" = 0 ] && echo yes || echo "$errors")"
exit $failed
