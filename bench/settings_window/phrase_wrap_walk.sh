#!/usr/bin/env bash
# Wrapped Chinese and Japanese lines in the real `kova` under openbox, keys through XTEST one at
# a time, in ja-JP and zh-TW (KOVA_WALK_LANGUAGES): the settings window's About page at two
# widths, the shortcut conflict message (Ctrl+B's popup, Add binding, Ctrl+I), and the home
# screen's notice after a damaged home history file was set aside. Screenshots in OUT for
# looking at (crops named *-about-*, *-conflict-*, *-home-*); fails when a screen is missing.
#   BENCH_DISPLAY=:60 bench/settings_window/phrase_wrap_walk.sh KOVA OUT
set -uo pipefail
kova=$(realpath "${1:?usage: phrase_wrap_walk.sh KOVA OUT}")
out=$(realpath -m "${2:?usage: phrase_wrap_walk.sh KOVA OUT}")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$out
. "$here/walk_common.sh"
key() { xdotool key --delay 100 "$1"; sleep 0.45; }
crop() { convert "$1" -crop "$2" "$3"; }
mkdir -p "$work/docs"
printf '# Notes\n\nSome text.\n' >"$work/docs/notes.md"

for lang in ${KOVA_WALK_LANGUAGES:-ja-JP zh-TW}; do
  case $lang in
    ja-JP) search_word=太字 ;;
    zh-TW) search_word=粗體 ;;
  esac
  kova_config=$(settings_config interfaceLanguage "\"$lang\"" themeMode '"light"')
  kova_start "$work/docs/notes.md" || { fail "$lang: no window"; continue; }
  main=$win
  open_settings || { kova_stop; continue; }
  page 8
  shot "$work/$lang-about-1000.png"
  crop "$work/$lang-about-1000.png" "1000x620+$SX+$SY" "$work/$lang-about-1000-crop.png"
  # The window keeps its least width (760) when asked for less: the crop takes what it got.
  xdotool windowsize "$sw" 640 620
  sleep 1.2
  shot "$work/$lang-about-640.png"
  narrow_w=$(xdotool getwindowgeometry --shell "$sw" | sed -n 's/^WIDTH=//p')
  crop "$work/$lang-about-640.png" "${narrow_w:-640}x620+$SX+$SY" "$work/$lang-about-640-crop.png"
  xdotool windowsize "$sw" 1000 620
  sleep 1
  page 2
  xdotool mousemove $((SX + 212 + 24 + 120)) $((SY + 42 + 18 + 16)) click 1
  sleep 0.3
  LC_ALL=C.UTF-8 xdotool type --delay 80 "$search_word"
  sleep 0.8
  xdotool mousemove $((SX + 1000 - 80)) $((SY + 204)) click 1
  sleep 0.8
  for _ in 1 2 3 4; do key Tab; done
  key space
  key ctrl+i
  shot "$work/$lang-conflict.png"
  crop "$work/$lang-conflict.png" "1000x620+$SX+$SY" "$work/$lang-conflict-crop.png"
  key Escape; key Escape; key Escape
  kova_stop

  # A damaged home history file: set aside at start, the home screen says where it went.
  rm -rf "$work/data"
  mkdir -p "$work/data"
  printf '%s\n' "$kova_config" >"$work/data/config.json"
  head -c 8192 /dev/urandom >"$work/data/document-library.sqlite3"
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" >"$work/kova.log" 2>&1 &
  pid=$!
  wait_window --onlyvisible --name Kova || { fail "$lang: no home window"; continue; }
  sleep 3
  xdotool windowsize "$win" 900 640
  sleep 1.5
  eval "$(xdotool getwindowgeometry --shell "$win")"
  shot "$work/$lang-home.png"
  crop "$work/$lang-home.png" "${WIDTH}x${HEIGHT}+$X+$Y" "$work/$lang-home-crop.png"
  ls "$work/data" | grep -q . || fail "$lang: no data folder"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
done
echo "failures: $failures"
[ "$failures" = 0 ]
