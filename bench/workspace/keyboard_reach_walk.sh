#!/usr/bin/env bash
# Where the keyboard goes and whether it shows, in the real `kova` under Xvfb with openbox, keys
# through XTEST one at a time, in the interface language $KOVA_WALK_LANGUAGE (default en-US):
#   1. the home screen: Tab and Shift+Tab all the way round leave the window shown (no caption
#      button takes a key);
#   2. the settings window (Ctrl+,): it opens with the page list ringed, Down walks the pages,
#      Tab round it leaves both windows shown;
#   3. `kova FOLDER` with no document: Tab Tab Return leaves the window shown; a document
#      opened from the tree, then F6 into the explorer rings it;
#   4. a draft after a crash: the offer's first Tab lands on "Restore draft" and Return
#      restores it (Ctrl+S then writes the typed text).
# Screenshots in WORK_DIR for looking at. Not part of CI.
#   BENCH_DISPLAY=:41 bench/workspace/keyboard_reach_walk.sh KOVA [WORK_DIR]
set -uo pipefail
kova=$(realpath "${1:?usage: keyboard_reach_walk.sh KOVA [WORK_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
# xwd leaves the settings window (a translucent frameless one) out of the root's picture.
shot() { import -window root "$1"; }
lang=${KOVA_WALK_LANGUAGE:-en-US}
data="$work/data"
docs="$work/docs"
rm -rf "$data" "$docs"
mkdir -p "$data" "$docs"
printf '# Alpha\n\nalpha text\n' >"$docs/a.md"
printf '# Bee\n' >"$docs/b.md"
settings_config interfaceLanguage "\"$lang\"" themeMode '"light"' closeWindowBehavior '"close-window"' >"$data/config.json"
runtime=$(mktemp -d)
chmod 700 "$runtime"

start() {
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$data" "$kova" "$@" >>"$work/kova.log" 2>&1 &
  pid=$!
  wait_window --onlyvisible --name Kova || { echo "no window" >&2; exit 1; }
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
}
# Visible (mapped, not minimised) windows of kova.
shown() { xdotool search --onlyvisible --name Kova 2>/dev/null | wc -l; }
alive() { kill -0 "$pid" 2>/dev/null; }
# Presses KEY N times, one event each, shooting $work/NAME-i.png; counts a press after which
# fewer than WANT windows show, or kova is gone.
round() {
  local name=$1 key=$2 n=$3 want=$4 i lost=0
  for ((i = 1; i <= n; i++)); do
    xdotool key "$key"
    sleep 0.35
    shot "$work/$name-$i.png"
    if ! alive || [ "$(shown)" -lt "$want" ]; then lost=$i; break; fi
  done
  check "$name: $n × $key, the windows stay shown" "$([ "$lost" = 0 ] && echo yes || echo "lost at press $lost")"
}
stop() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}

# ---- 1. the home screen ----
start
shot "$work/home-0.png"
round home-tab Tab 24 1
round home-shift-tab shift+Tab 24 1

# ---- 2. the settings window ----
xdotool key ctrl+comma
sleep 2.5
shot "$work/settings-open.png"
check "Ctrl+, opens the settings window" "$([ "$(shown)" -ge 2 ] && echo yes || echo "$(shown) windows")"
xdotool key Down
sleep 0.4
shot "$work/settings-down.png"
xdotool key Up
sleep 0.4
round settings-tab Tab 30 2
round settings-shift-tab shift+Tab 12 2
stop

# ---- 3. a folder with no document; F6 into the explorer ----
start "$docs"
shot "$work/folder-0.png"
xdotool key Tab
sleep 0.3
xdotool key Tab
sleep 0.3
shot "$work/folder-tab-tab.png"
xdotool key Return
sleep 1
shot "$work/folder-tab-tab-return.png"
check "no document: Tab Tab Return leaves the window shown" "$(alive && [ "$(shown)" -ge 1 ] && echo yes || echo no)"
# Closes whatever the Return opened (a dialog, a menu).
xdotool key Escape
sleep 0.6
# a.md's row, under the folder's.
xdotool mousemove $((X + 100)) $((Y + 160)) click 1
sleep 1.5
shot "$work/explorer-0-document.png"
for i in 1 2 3; do
  xdotool key F6
  sleep 0.5
  shot "$work/explorer-f6-$i.png"
done
xdotool key Down
sleep 0.4
shot "$work/explorer-down.png"
stop

# ---- 4. the recovery offer: Tab, Return ----
start "$docs/a.md"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
sleep 0.3
xdotool key ctrl+End Return
xdotool type --delay 40 "typed words"
sleep 2.5  # the edit reaches the recovery folder
kill -KILL "$pid"
wait "$pid" 2>/dev/null
start "$docs/a.md"
sleep 2
shot "$work/recovery-offer.png"
xdotool key Tab
sleep 0.5
shot "$work/recovery-tab.png"
xdotool key Return
sleep 2
shot "$work/recovery-return.png"
xdotool key ctrl+s
sleep 1.5
check "the offer's Tab, Return restores the draft" "$(grep -q 'typed words' "$docs/a.md" && echo yes || echo "a.md: $(tr '\n' ' ' <"$docs/a.md")")"
stop
[ "$failed" = 0 ]
