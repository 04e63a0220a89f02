#!/usr/bin/env bash
# Screenshots of a remote picture before and after the user's consent, in the real `kova` window
# under Xvfb with openbox and xdotool (keys and clicks through XTEST), in en-US and zh-CN, light
# and dark. The machine is offline and the image loader refuses loopback and private addresses,
# so a network namespace stands in for a web server on the internet: its `lo` also carries the
# public address 93.184.216.34, a `python3 -m http.server` bound there serves a small orange PNG,
# and kova runs in the same namespace (it reaches Xvfb through the socket file in /tmp/.X11-unix).
# For each case:
#   before-TAG.png  the document opened with the default setting: the notice with its buttons,
#                   and the server's log holds no request;
#   after-TAG.png   6 s after a click on the notice's "Load remote images": the server's log
#                   holds the GET, and the orange picture should be drawn;
#   after-key-TAG.png  the same after one caret move (End), which lays the view out again.
# Then "always": a click on the notice's second button writes loadRemoteImages to config.json,
# and a fresh start with that data folder draws the picture without the notice.
# Needs root (ip netns). Checks are printed as ok/FAIL; the exit status is 1 on any FAIL.
#
#   bench/images/remote_consent_shots.sh [KOVA] [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kova=$(realpath "${1:-$here/../../build/test/src/kova}")
work=${2:-$(mktemp -d)}
mkdir -p "$work/www"
. "$here/../workspace/kova_window.sh"

ns=kova-remote-$$
addr=93.184.216.34
port=8000
url="http://$addr:$port/pic.png"
display=${REMOTE_SHOT_DISPLAY:-:41}

server=
cleanup() {
  kill ${pid:-} ${server:-} ${wm:-} ${xvfb:-} 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
sleep 1
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

ip netns add "$ns"
ip netns exec "$ns" ip link set lo up
ip netns exec "$ns" ip addr add "$addr/32" dev lo

convert -size 160x90 xc:orange -fill black -pointsize 22 -gravity center -annotate 0 "REMOTE 42" \
  -depth 8 PNG24:"$work/www/pic.png"
printf '# Remote picture\n\nA line of text above the picture.\n\n![remote](%s)\n\nA line below it.\n' "$url" \
  >"$work/remote.md"

server_start() {
  : >"$1"
  (cd "$work/www" && exec ip netns exec "$ns" python3 -u -m http.server --bind "$addr" "$port") >"$1" 2>&1 &
  server=$!
  for _ in $(seq 50); do grep -q "Serving HTTP" "$1" && return; sleep 0.1; done
  echo "no server" >&2
  return 1
}
server_stop() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
}
gets() { grep -c '"GET /pic.png' "$1" || true; }

# kova in the namespace with the data folder $data; sets pid, win and the window's geometry.
start_in_ns() {
  local file=$1 name runtime
  name=$(basename "$file")
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  ip netns exec "$ns" env DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$runtime" KOVA_DATA_DIR="$data" "$kova" "$file" \
    >"$work/kova-$tag.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 300); do
    win=$(xdotool search --name "^$name" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window for $name" >&2; return 1; }
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
}

# The screen position of the first word tesseract reads in the window that starts with $2
# (languages $1), from the screenshot $3, moved $4 px to the left of the word's left edge
# (the word's middle without $4).
find_word() {
  convert "$3" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 -l "$1" tsv 2>/dev/null |
    awk -F'\t' -v w="$2" -v x="$X" -v y="$Y" -v left="${4:-}" 'index($12, w) == 1 {
      if (left == "") printf "%d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2
      else printf "%d %d\n", x + $7 / 2 - left, y + ($8 + $10 / 2) / 2
      exit }'
}
ocr_text() {
  convert "$2" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 -l "$1" 2>/dev/null | tr -d ' \n'
}
# How many pixels of the screenshot are the picture's orange (255,165,0).
orange_pixels() {
  convert "$1" -fill black +opaque 'rgb(255,165,0)' -fill white -opaque 'rgb(255,165,0)' -format '%[fx:mean*w*h]' info:
}
# Checks (named $1) that the screenshot $2 shows the picture.
check_drawn() {
  local px
  px=$(orange_pixels "$2")
  check "$1" "$([ "${px%.*}" -ge 5000 ] && echo yes || echo "$px orange pixels")"
}
# A run named $1: a fresh data folder in language $2 and theme $3, its own copy of the document
# and server log, the server, kova in the namespace, and the screenshot before any click.
begin_run() {
  tag=$1
  data="$work/data-$tag"
  rm -rf "$data"
  mkdir -p "$data"
  settings_config interfaceLanguage "\"$2\"" themeMode "\"$3\"" >"$data/config.json"
  cp "$work/remote.md" "$work/remote-$tag.md"
  log="$work/server-$tag.log"
  server_start "$log"
  start_in_ns "$work/remote-$tag.md"
  sleep 2
  shot "$work/before-$tag.png"
}

for lang in en-US zh-CN; do
  if [ "$lang" = en-US ]; then
    ocr=eng notice="Remoteimagenotloaded" always=Always
  else
    ocr=chi_sim+eng notice="远程图片未加载" always=始终
  fi
  for theme in light dark; do
    begin_run "$lang-$theme" "$lang" "$theme"
    text=$(ocr_text "$ocr" "$work/before-$tag.png")
    check "$tag notice shown" "$(grep -qF "$notice" <<<"$text" && echo yes || echo "read: ${text:0:120}")"
    check "$tag no request before consent" "$([ "$(gets "$log")" = 0 ] && echo yes || echo "$(gets "$log") GETs")"
    check "$tag no picture before consent" "$([ "$(orange_pixels "$work/before-$tag.png")" = 0 ] && echo yes || echo drawn)"

    # Chinese comes back a character a word: the "this document" button is found as the spot
    # just left of the "always" button, whose word is read whole in both languages.
    at=$(find_word "$ocr" "$always" "$work/before-$tag.png" 25)
    if [ -z "$at" ]; then
      check "$tag consent button found" "no \"$always\" read"
    else
      # shellcheck disable=SC2086
      xdotool mousemove $at click 1
      sleep 1
      xdotool mousemove $((X + 20)) $((Y + HEIGHT - 20))  # the pointer off the picture
      sleep 5
      shot "$work/after-$tag.png"
      check_drawn "$tag picture drawn after consent" "$work/after-$tag.png"
      check "$tag GET after consent" "$([ "$(gets "$log")" -ge 1 ] && echo yes || echo "no GET")"
      text=$(ocr_text "$ocr" "$work/after-$tag.png")
      check "$tag notice gone after consent" "$(grep -qF "$notice" <<<"$text" && echo "still shown" || echo yes)"
      check "$tag setting untouched by this-document consent" \
        "$(grep -q loadRemoteImages "$data/config.json" && echo written || echo yes)"
      # A caret move (End on the title line; the text stays as it is) lays the view out again.
      xdotool key End
      sleep 1.5
      shot "$work/after-key-$tag.png"
      check_drawn "$tag picture drawn after a caret move" "$work/after-key-$tag.png"
      check "$tag document unchanged" "$(cmp -s "$work/remote.md" "$work/remote-$tag.md" && echo yes || echo changed)"
    fi
    kova_stop
    server_stop
  done
done

# "Always load": the setting is written, and the next start fetches without asking.
begin_run always en-US light
at=$(find_word eng Always "$work/before-$tag.png")
if [ -z "$at" ]; then
  check "always button found" "no \"Always\" read"
else
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
  sleep 1
  xdotool mousemove $((X + 20)) $((Y + HEIGHT - 20))
  sleep 3
  shot "$work/after-$tag.png"
  check_drawn "always: picture drawn" "$work/after-$tag.png"
  xdotool key End
  sleep 1.5
  shot "$work/after-key-$tag.png"
  check_drawn "always: picture drawn after a caret move" "$work/after-key-$tag.png"
  kova_stop
  check "always: loadRemoteImages written" "$(grep -q '"loadRemoteImages"' "$data/config.json" && echo yes || echo "config: $(cat "$data/config.json")")"
  first=$(gets "$log")
  cp "$work/remote.md" "$work/remote-$tag-2.md"
  start_in_ns "$work/remote-$tag-2.md"
  sleep 2
  shot "$work/restart-$tag.png"
  check_drawn "always: drawn on the next start" "$work/restart-$tag.png"
  check "always: fetched on the next start" "$([ "$(gets "$log")" -gt "$first" ] && echo yes || echo "GETs $(gets "$log"), before $first")"
fi
kova_stop
server_stop
for f in "$work"/server-*.log; do echo "== $f"; cat "$f"; done
echo "screenshots in $work"
exit "$failed"
