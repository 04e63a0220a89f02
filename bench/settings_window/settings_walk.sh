#!/usr/bin/env bash
# The settings window in the real `kova` under Xvfb with openbox, keys and clicks through XTEST:
#   1. Ctrl+, opens one window "Preferences - Kova", 860 x 620, on General;
#   2. each of the nine navigation entries shows its page (tesseract reads each header title;
#      About shows "About Kova" and "v0.1.0");
#   3. a double click on the header leaves the size; the window offers no maximise action;
#   4. the document window's title bar Settings entry (en-US) and a second Ctrl+, raise the same
#      window;
#   5. Escape closes it;
#   6. (en-US only) "Show in file manager" in the explorer reaches ShowItems of a stand-in
#      FileManager1 on a private session bus;
#   7. Ctrl+Q with the settings window open quits with exit code 0.
# Screenshots of the nine pages at 1000 px and of General at 760 px land in OUT/LANG-THEME/.
#   BENCH_DISPLAY=:37 bench/settings_window/settings_walk.sh KOVA OUT [LANG] [THEME]
set -uo pipefail
kova=$(realpath "${1:?usage: settings_walk.sh KOVA OUT [LANG] [THEME]}")
lang=${3:-en-US}
theme=${4:-light}
out=$(realpath -m "${2:?usage: settings_walk.sh KOVA OUT [LANG] [THEME]}")/$lang-$theme
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$out
. "$here/walk_common.sh"

# A private session bus with a stand-in file manager that writes each ShowItems call.
bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
DBUS_SESSION_BUS_PID=$(sed -n 2p <<<"$bus_info")
/usr/bin/python3 - "$work/show-items.txt" >/dev/null 2>&1 <<'PY' &
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
out = sys.argv[1]
class FM(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup):
        with open(out, "a") as f:
            f.write(" ".join(uris) + "\n")
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.FileManager1", bus)
FM(bus, "/org/freedesktop/FileManager1")
GLib.MainLoop().run()
PY
fm=$!
trap 'kill ${pid:-} $fm ${DBUS_SESSION_BUS_PID:-} $bench_wm $bench_xvfb 2>/dev/null || true' EXIT
rm -f "$work/show-items.txt"

mkdir -p "$work/docs/a b"
printf '# Notes\n\nSome text.\n' >"$work/docs/a b/notes.md"
kova_config=$(settings_config interfaceLanguage "\"$lang\"" themeMode "\"$theme\"" documentNavigationLayout '"left-tabs"')
kova_start "$work/docs/a b/notes.md"
main=$win

# The window title in this language, from the catalogue.
page_title() {
  # The header title, read from the strip right of the navigation column.
  local g
  eval "$(xdotool getwindowgeometry --shell "$1")"
  shot "$work/title.png"
  convert "$work/title.png" -crop "$((WIDTH - 212 - 100))x40+$((X + 212))+$Y" -resize 300% "$work/title-crop.png"
  tesseract "$work/title-crop.png" - --psm 7 2>/dev/null | tr -d '\f' | head -1
}

# 1. Ctrl+, from the document window.
xdotool key ctrl+comma
sw=
for _ in $(seq 50); do sw=$(settings_window | head -1); [ -n "$sw" ] && break; sleep 0.1; done
[ -n "$sw" ] || { fail "no \"$title\" window among: $(for w in $(xdotool search --name Kova); do xdotool getwindowname "$w"; done | tr '\n' '|')"; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$sw")"
[ "$WIDTH" = 860 ] && [ "$HEIGHT" = 620 ] || fail "opened at ${WIDTH}x$HEIGHT"
name=$(xdotool getwindowname "$sw")
echo "opened \"$name\" at ${WIDTH}x$HEIGHT"
[ "$lang" != en-US ] || [ "$name" = "Preferences - Kova" ] || fail "title $name"
[ "$(settings_window | wc -l)" = 1 ] || fail "more than one settings window"
[ "$(xdotool getactivewindow)" = "$sw" ] || fail "the settings window is not the active one"
xprop -id "$sw" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE && fail "the window manager offers maximise"

# 2. The nine pages at 1000 px: entries 38 px high, 4 px apart, from 42 + 12 below the top.
xdotool windowsize "$sw" 1000 620
sleep 1
eval "$(xdotool getwindowgeometry --shell "$sw")"
titles_en=("General" "Editor" "Keyboard shortcuts" "Appearance" "Files & Windows" "Images" "Stats & Outline" "Advanced" "About Kova")
for i in $(seq 0 8); do
  xdotool mousemove $((X + 60)) $((Y + 42 + 12 + i * 42 + 19)) click 1
  sleep 0.8
  shot "$work/page-$i.png"
  got=$(page_title "$sw")
  echo "page $i: $got"
  if [ "$lang" = en-US ] && [ "$got" != "${titles_en[$i]}" ]; then fail "page $i reads \"$got\""; fi
done
if [ "$lang" = en-US ]; then
  convert "$work/page-8.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/about.png"
  about=$(tesseract "$work/about.png" - --psm 11 2>/dev/null)
  # The version pill's 11 px text, read from the identity line alone.
  convert "$work/page-8.png" -crop "300x60+$((X + 212 + 24 + 54))+$((Y + 42 + 24))" -resize 400% "$work/about-pill.png"
  pill=$(tesseract "$work/about-pill.png" - --psm 7 2>/dev/null)
  echo "identity line: $pill"
  grep -q "v0.1.0" <<<"$pill" || fail "no v0.1.0 on About"
  grep -q "GitHub" <<<"$about" || fail "no repository card on About"
fi

# General at 760 px: the narrow frame.
xdotool mousemove $((X + 60)) $((Y + 42 + 12 + 19)) click 1
xdotool windowsize "$sw" 760 620
sleep 1
shot "$work/general-760.png"
xdotool windowsize "$sw" 860 620
sleep 0.8

# 3. A double click on the header leaves the size.
eval "$(xdotool getwindowgeometry --shell "$sw")"
xdotool mousemove $((X + 400)) $((Y + 20)) click --repeat 2 --delay 80 1
sleep 1
eval "$(xdotool getwindowgeometry --shell "$sw")"
[ "$WIDTH" = 860 ] && [ "$HEIGHT" = 620 ] || fail "double click made it ${WIDTH}x$HEIGHT"

# 4. The document window's Settings entry, then Ctrl+, there: the same window comes forward.
xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.6
eval "$(xdotool getwindowgeometry --shell "$main")"
shot "$work/main.png"
if [ "$lang" = en-US ]; then
  # The title bar's Settings entry, found by its label in the bar's top 50 px.
  convert "$work/main.png" -crop "${WIDTH}x50+${X}+${Y}" -resize 200% "$work/bar.png"
  at=$(tesseract "$work/bar.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v x="$X" -v y="$Y" '$12 == "Settings" { printf "%d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2; exit }')
  if [ -n "$at" ]; then
    set -- $at
    xdotool mousemove "$1" "$2" click 1
    sleep 1
    [ "$(xdotool getactivewindow)" = "$sw" ] || fail "the Settings entry did not raise the settings window"
    [ "$(settings_window | wc -l)" = 1 ] || fail "the Settings entry opened a second settings window"
  else
    fail "no Settings entry in the title bar"
  fi
  xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.6
fi
xdotool key ctrl+comma
sleep 1
[ "$(xdotool getactivewindow)" = "$sw" ] || fail "Ctrl+, did not raise the settings window"
[ "$(settings_window | wc -l)" = 1 ] || fail "a second settings window"

# 5. Escape closes it.
xdotool key Escape
sleep 1
[ -z "$(settings_window)" ] || fail "Escape left the window open"

# 6. Show in file manager from the explorer (rows: the root at +139, 30 px apart).
if [ "$lang" = en-US ]; then
  xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove $((X + 120)) $((Y + 139 + 30)) click 3
  sleep 0.8
  shot "$work/explorer-menu.png"
  convert "$work/explorer-menu.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/menu-crop.png"
  at=$(tesseract "$work/menu-crop.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v x="$X" -v y="$Y" '$12 == "manager" { printf "%d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2; exit }')
  if [ -n "$at" ]; then
    set -- $at
    xdotool mousemove "$1" "$2" click 1
    sleep 2
    # (The URI's encoding of "a b" is the reveal's own affair.)
    if grep -q "notes.md" "$work/show-items.txt" 2>/dev/null; then
      echo "ShowItems: $(cat "$work/show-items.txt")"
    else
      fail "no ShowItems call ($(cat "$work/show-items.txt" 2>/dev/null))"
    fi
  else
    fail "no \"Show in file manager\" in the explorer menu"
  fi
  xdotool key Escape; sleep 0.3
fi

# Ctrl+Q with the settings window open quits cleanly.
xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.4
xdotool key ctrl+comma; sleep 1
xdotool key ctrl+q
code=
for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; code=$?; break; fi
  sleep 0.1
done
[ "$code" = 0 ] || fail "Ctrl+Q exit code ${code:-(still running)}"
pid=
echo "screenshots in $out"
[ "$failures" = 0 ] && echo "settings walk: ok" || { echo "settings walk: $failures failures"; exit 1; }
