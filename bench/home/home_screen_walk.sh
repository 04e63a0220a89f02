#!/usr/bin/env bash
# The home screen in the real window (Xvfb + openbox, xdotool through XTEST): a data folder
# filled by `kova-tool library` with 3 folder shortcuts, 12 recent documents and 2
# favourites; kova started without paths at 1280 x 820 shows "Recent documents", "Favorites"
# and "Folders" with the documents' names; a hovered card shows its star; a click on a recent
# document in the sidebar opens it (the window title); back home, Ctrl+N opens an untitled tab.
# Then the same in the dark theme and in zh-CN, an empty library while loading and after, and
# the sidebar half shown (screenshots only).
#
# Usage: home_screen_walk.sh [KOVA] [KOVA_TOOL] with BENCH_DISPLAY; screenshots land in $OUT
# (default /tmp/home-screen-walk). Exits 1 when a check failed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
tool=${2:-$here/../../build/test/tools/kova-tool/kova-tool}
work=${OUT:-/tmp/home-screen-walk}
rm -rf "$work"
mkdir -p "$work/docs"
source "$here/../workspace/kova_window.sh"
bench_display wm
title() { xdotool getactivewindow getwindowname 2>/dev/null; }

seed() {
  local data=$1
  mkdir -p "$data"
  {
    for f in Projects Journal Archive; do
      mkdir -p "$work/docs/$f"
      printf '# %s index\n\nnotes\n' "$f" >"$work/docs/$f/index.md"
      echo "folder $work/docs/$f"
    done
    for n in Alpha Bravo Charlie Delta Echo Foxtrot Golf Hotel India Juliet Kilo Lima; do
      printf '# %s\n\nThe %s plan, with a list:\n\n- one\n- two\n' "$n" "$n" >"$work/docs/$n.md"
      echo "open $work/docs/$n.md"
    done
    echo "fav $work/docs/Lima.md on"
    echo "fav $work/docs/Journal on folder"
  } | "$tool" library --data "$data" >"$work/seed.log"
}

# kova on the home screen with the data folder $1 (seeded beforehand) and config $kova_config;
# the window is shot from $2 seconds (default 2) after it appeared.
home_start() {
  local data=$1 settle=${2:-2}
  local runtime
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  if [ -n "${kova_config:-}" ]; then printf '%s\n' "$kova_config" >"$data/config.json"; fi
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$data" "$kova" >"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name "^Kova$" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no home window" >&2; return 1; }
  xdotool windowsize "$win" 1280 820
  sleep "$settle"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # The position on the screen (the window manager's frame around it is not the window).
  X=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {print $4}')
  Y=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ {print $4}')
}
home_stop() {
  xdotool key ctrl+q
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && kova_stop
  wait "$pid" 2>/dev/null
}
# What tesseract reads in the window: grey and enlarged, and once more inverted for light text
# on the accent button.
read_window() {
  convert "$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 300% -colorspace Gray -normalize "$work/ocr.png"
  tesseract "$work/ocr.png" - --psm 11 2>/dev/null
  convert "$work/ocr.png" -negate "$work/ocr-negated.png"
  tesseract "$work/ocr-negated.png" - --psm 11 2>/dev/null
  convert "$1" -crop "300x${HEIGHT}+${X}+${Y}" -resize 200% -colorspace Gray -normalize "$work/ocr-side.png"
  tesseract "$work/ocr-side.png" - --psm 11 2>/dev/null
}
# The accent button at the header's right end, light text on the accent: thresholded, inverted.
read_new_button() {
  convert "$1" -crop "90x40+$((X + WIDTH - 95))+$((Y + 55))" -resize 400% -colorspace Gray -threshold 70% -negate \
    "$work/ocr-button.png"
  tesseract "$work/ocr-button.png" - --psm 7 2>/dev/null
}
has() { grep -qF -- "$2" <<<"$1" && echo yes || echo "no $2"; }

# 1. Light, en-US.
seed "$work/data"
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
home_start "$work/data"
shot "$work/1-home-light.png"
text=$(read_window "$work/1-home-light.png")
for word in "Recent documents" Favorites Folders Alpha Lima Journal "Open file" "Open folder"; do
  check "home shows $word" "$(has "$text" "$word")"
done
check "home shows New" "$(grep -qi new <<<"$(read_new_button "$work/1-home-light.png")" && echo yes || echo "no New")"
# A hovered card shows its star: the second card of the grid (the first is a favourite).
xdotool mousemove $((X + 820)) $((Y + 300))
sleep 0.8
shot "$work/2-card-hover.png"
# The sidebar half shown: a shot while it closes, then open again.
xdotool mousemove $((X + 600)) $((Y + 100))
xdotool key ctrl+shift+f
sleep 0.06
shot "$work/2-sidebar-closing.png"
sleep 1
shot "$work/2-sidebar-closed.png"
xdotool key ctrl+shift+f
sleep 1
# A click on a recent document in the sidebar: find "Charlie" in the sidebar column.
box=$(convert "$work/1-home-light.png" -crop "300x${HEIGHT}+${X}+${Y}" "$work/side.png" &&
  tesseract "$work/side.png" - --psm 11 tsv 2>/dev/null | awk -F'\t' '$12=="Charlie" {print $7+$9/2, $8+$10/2; exit}')
if [ -n "$box" ]; then
  read -r bx by <<<"$box"
  xdotool mousemove $((X + ${bx%.*})) $((Y + ${by%.*})) click 1
  sleep 2
  shot "$work/3-opened.png"
  check "sidebar row opens Charlie" "$(case "$(title)" in Charlie*) echo yes ;; *) title ;; esac)"
else
  check "sidebar row Charlie found" "no"
fi
xdotool key ctrl+alt+shift+h
sleep 1
shot "$work/4-home-again.png"
check "home again" "$([ "$(title)" = Kova ] && echo yes || title)"
text=$(read_window "$work/4-home-again.png")
check "resume shown" "$(has "$text" "Continue editing")"
xdotool key ctrl+n
sleep 1.5
check "ctrl+n from home opens an untitled tab" "$([ "$(title)" != Kova ] && echo yes || title)"
home_stop

# 2. Dark theme.
kova_config=$(settings_config themeMode '"dark"' interfaceLanguage '"en-US"')
home_start "$work/data"
shot "$work/5-home-dark.png"
text=$(read_window "$work/5-home-dark.png")
check "dark home shows Recent documents" "$(has "$text" "Recent documents")"
home_stop

# 3. zh-CN.
kova_config=$(settings_config interfaceLanguage '"zh-CN"')
home_start "$work/data"
shot "$work/6-home-zh.png"
home_stop

# 4. An empty library: the empty state after loading.
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
mkdir -p "$work/empty"
home_start "$work/empty"
shot "$work/7-empty.png"
text=$(read_window "$work/7-empty.png")
check "empty state" "$(has "$text" "Start writing here")"
home_stop

# 5. Loading: the library's file is held by another writer, so the first read waits (the
# empty state reads "Loading recent documents…" meanwhile).
mkdir -p "$work/held"
echo refresh | "$tool" library --data "$work/held" >/dev/null
python3 - "$work/held/document-library.sqlite3" <<'PY' &
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
time.sleep(12)
c.execute("ROLLBACK")
PY
holder=$!
sleep 0.5
home_start "$work/held" 0.4
shot "$work/8-loading.png"
text=$(read_window "$work/8-loading.png")
check "loading state" "$(has "$text" "Loading recent")"
wait $holder
# "home-refresh" beside the title reads the library again.
xdotool mousemove $((X + 351)) $((Y + 70)) click 1
sleep 2
shot "$work/9-after-loading.png"
text=$(read_window "$work/9-after-loading.png")
check "loaded after the refresh" "$(has "$text" "Start writing here")"
home_stop

errors=$(grep -c "ERROR: AddressSanitizer\|runtime error:" "$work/kova.log")
check "no sanitizer report" "$([ "$errors" = 0 ] && echo yes || echo "$errors")"
exit $failed
