#!/usr/bin/env bash
# Kova Mini in the real `kova` window under Xvfb with openbox and xdotool: a document of 5,000
# headings with an unsaved edit goes compact with Ctrl+Alt+M (about 460 x 560 by xwininfo),
# typing lands, Ctrl+Alt+M gives back the very geometry and Ctrl+S writes both edits and every
# heading; a maximised split window enters, pins (_NET_WM_STATE_ABOVE by xprop) and comes back
# maximised and split with the caret where it was; a drag during the transition ends it there.
# Screenshots (light and dark, en-US and zh-CN): the bar shown, pinned, mid-way; the frame
# profile's gaps between the transition's steps beside the 16.7 ms budget. Under a headless
# weston (through kova-tool's scripted workspace window): entering resizes only, and a pin
# shows the failure notice (screenshots of it). Run it on an idle machine: the drag's press is
# timed against the 180 ms transition. Not part of CI.
#
#   bench/workspace/mini_mode_walk.sh KOVA [WORK_DIR] [KOVA_TOOL]
set -uo pipefail
kova=$(realpath "${1:?usage: mini_mode_walk.sh KOVA [WORK_DIR] [KOVA_TOOL]}")
work=${2:-$(mktemp -d)}
tool=$(realpath "${3:-$(dirname "$kova")/../tools/kova-tool/kova-tool}")
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
bench_display wm

geometry() { xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width/{w=$NF} /Height/{h=$NF} END{print x","y" "w"x"h}'; }
size_of() { awk '{print $2}' <<<"$1"; }
net_state() { xprop -id "$win" _NET_WM_STATE; }
# The window's own box, for clicks inside it.
refresh_box() { eval "$(xdotool getwindowgeometry --shell "$win")"; }
crop() { convert "$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$2"; }
# Polls CONDITION (a shell text) every 0.1 s for up to 3 s; prints how long it took.
wait_until() {
  local i
  for i in $(seq 1 30); do
    if eval "$1"; then echo "$((i * 100)) ms"; return 0; fi
    sleep 0.1
  done
  echo "not within 3 s"
  return 1
}
# The frame profile's gaps between one kind of transition's steps ("mini_enter", "mini_leave").
steps() {
  python3 - "$work/frames.json" "$1" <<'PY'
import json, sys
try:
    t = json.load(open(sys.argv[1]))["transitions"][sys.argv[2]]
except Exception as e:
    print(f"no profile ({e})"); sys.exit()
if not t["count"]:
    print("no steps"); sys.exit()
print(f"{t['count']} steps, median {t['median_ms']} ms, p95 {t['p95_ms']} ms, max {t['max_ms']} ms (budget 16.7 ms)")
PY
}

doc=$work/headings.md
python3 - "$doc" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(1, 5001):
        f.write(f"# Heading {i}\n\nLine of heading {i}.\n\n")
PY

# ---- 1. A long document with an unsaved edit, into Mini and back ----
kova_config=$(settings_config interfaceLanguage '"en-US"' themeMode '"light"')
kova_start "$doc"
xdotool mousemove "$text_x" "$text_y" click 1
# The click's caret lands first (a key right behind a click into a long document can be lost).
sleep 0.6
xdotool key ctrl+Home
sleep 0.4
xdotool type --delay 20 "EDITONE "
# An edit still on its way keeps Mini out ("Editor is busy"): it settles first.
sleep 1.5
before=$(geometry)
xdotool key ctrl+alt+m
sleep 0.06
# A shot taken just as the window changes size can fail (BadMatch): once more then.
shot "$work/mid-transition.png"
[ -s "$work/mid-transition.png" ] || shot "$work/mid-transition.png"
sleep 1
mini=$(geometry)
check "Mini is about 460 x 560 (was $before)" "$([ "$(size_of "$mini")" = 460x560 ] && echo yes || echo "$mini")"
echo "enter, 5,000 headings: $(steps mini_enter)"
xdotool type --delay 20 "EDITTWO "
sleep 0.4
refresh_box
xdotool mousemove $((X + 200)) $((Y + 24))
sleep 0.5
shot "$work/mini-bar-light-en.png"
crop "$work/mini-bar-light-en.png" "$work/mini-bar-light-en-window.png"
# Pinned and back: the button shows the state in force.
pin_x=$((X + WIDTH - 8 - 5 - 34 - 2 - 13)) pin_y=$((Y + 8 + 17))
xdotool mousemove "$pin_x" "$pin_y" click 1
sleep 0.6
check "pinned (light, en-US)" "$(net_state | grep -q _NET_WM_STATE_ABOVE && echo yes || net_state)"
shot "$work/mini-pinned-light-en.png"
crop "$work/mini-pinned-light-en.png" "$work/mini-pinned-light-en-window.png"
xdotool click 1
sleep 0.6
check "unpinned again" "$(! net_state | grep -q _NET_WM_STATE_ABOVE && echo yes || net_state)"
xdotool mousemove $((X + 200)) $((Y + 300))
xdotool key ctrl+alt+m
sleep 1
after=$(geometry)
check "the very geometry comes back" "$([ "$after" = "$before" ] && echo yes || echo "$before -> $after")"
echo "leave, 5,000 headings: $(steps mini_leave)"
xdotool key ctrl+s
sleep 2
check "both edits on disk" "$(head -1 "$doc" | grep -q 'EDITONE' && grep -q 'EDITTWO' "$doc" && echo yes || echo "$(head -1 "$doc")")"
check "every heading on disk" "$([ "$(grep -c '^#.*Heading ' "$doc")" = 5000 ] && echo yes || grep -c '^#.*Heading ' "$doc")"
kova_stop

# ---- 2. A maximised split window: enter, pin, return maximised and split ----
printf '# Split\n\nsome text here\n' >"$work/split.md"
kova_config=$(settings_config interfaceLanguage '"zh-CN"' editorMode '"split"' themeMode '"dark"')
kova_start "$work/split.md"
# A double click on the title bar's drag area maximises.
xdotool mousemove $((X + WIDTH * 3 / 4)) $((Y + 20)) click --repeat 2 --delay 80 1
sleep 1
refresh_box
max_before=$(geometry)
check "maximised first" "$(net_state | grep -q MAXIMIZED_VERT && echo yes || net_state)"
xdotool mousemove $((X + WIDTH / 4)) $((Y + HEIGHT / 2)) click 1
sleep 0.4
xdotool key ctrl+End
sleep 0.3
xdotool key ctrl+alt+m
sleep 0.08
shot "$work/mid-transition-dark-zh.png"
[ -s "$work/mid-transition-dark-zh.png" ] || shot "$work/mid-transition-dark-zh.png"
sleep 1
echo "enter, maximised split: $(steps mini_enter)"
refresh_box
check "maximised split window goes compact" "$([ "$(size_of "$(geometry)")" = 460x560 ] && echo yes || geometry)"
xdotool mousemove $((X + 200)) $((Y + 24))
sleep 0.4
shot "$work/mini-bar-dark-zh.png"
# The pin button: 5 px from the right, the return button (34) and a 2 px gap, inside the 8 px inset.
pin_x=$((X + WIDTH - 8 - 5 - 34 - 2 - 13)) pin_y=$((Y + 8 + 17))
xdotool mousemove "$pin_x" "$pin_y" click 1
sleep 0.6
check "pinned shows _NET_WM_STATE_ABOVE" "$(net_state | grep -q _NET_WM_STATE_ABOVE && echo yes || net_state)"
shot "$work/mini-pinned-dark-zh.png"
xdotool mousemove $((X + 200)) $((Y + 300))
xdotool type --delay 20 "TAIL"
xdotool key ctrl+alt+m
echo "leave right after typing: $(wait_until 'net_state | grep -q MAXIMIZED_VERT')"
sleep 0.3
check "back maximised" "$(net_state | grep -q MAXIMIZED_VERT && ! net_state | grep -q _NET_WM_STATE_ABOVE && echo yes || net_state)"
check "maximised geometry back" "$([ "$(geometry)" = "$max_before" ] && echo yes || echo "$max_before -> $(geometry)")"
xdotool type --delay 20 "END"
sleep 0.6
shot "$work/back-split-dark-zh.png"
xdotool key ctrl+s
sleep 1.5
check "split mode kept the caret (TAIL then END at the end)" "$(grep -q 'TAILEND' "$work/split.md" && echo yes || tr '\n' '|' <"$work/split.md")"
kova_stop

# ---- 3. A drag during the transition ends it where the user left the window ----
# The press goes where the bar is at that moment: 22 px below the window's top, wherever the
# transition has taken it (the bar's drag area lies over the folding title bar from the start).
printf 'drag me\n' >"$work/drag.md"
kova_config=$(settings_config interfaceLanguage '"en-US"')
kova_start "$work/drag.md"
start=$(geometry)
xdotool key ctrl+alt+m
sleep 0.04
refresh_box
xdotool mousemove $((X + 150)) $((Y + 22)) mousedown 1
sleep 0.15
xdotool mousemove $((X + 250)) $((Y + 122))
sleep 0.3
xdotool mouseup 1
sleep 1
dragged=$(geometry)
check "a drag ends the transition short of the compact size ($start -> $dragged)" \
  "$([ "$(size_of "$dragged")" != 460x560 ] && [ "$(size_of "$dragged")" != "$(size_of "$start")" ] && echo yes || echo "$dragged")"
shot "$work/dragged.png"
# Typing still lands, and the toggle gives the window back.
xdotool type --delay 20 "ok "
xdotool key ctrl+alt+m
echo "leave after the drag: $(wait_until '[ "$(size_of "$(geometry)")" = "$(size_of "$start")" ]')"
check "the window comes back after the drag" "$([ "$(size_of "$(geometry)")" = "$(size_of "$start")" ] && echo yes || geometry)"
kova_stop

# ---- 4. Under a headless weston: entering resizes only, pinning shows the failure ----
if command -v weston >/dev/null && [ -x "$tool" ]; then
  mkdir -p "$work/run"
  chmod 700 "$work/run"
  socket=kova-mini-walk-$$
  XDG_RUNTIME_DIR=$work/run weston --backend=headless-backend.so --socket="$socket" --width=1400 --height=900 \
    --use-pixman >"$work/weston.log" 2>&1 &
  weston_pid=$!
  sleep 2
  printf '# Wayland note\n\nSome text here.\n' >"$work/wayland.md"
  field() { python3 -c "import json,sys; print(json.loads(sys.argv[1]).get(sys.argv[2], ''))" "$1" "$2"; }
  for look in "en-US light" "zh-CN dark"; do
    set -- $look
    name=$1-$2
    printf 'mini\nmini-pin\nmini-hover\nshot %s\nmini\n' "$work/wayland-pin-failed-$name.png" |
      XDG_RUNTIME_DIR=$work/run WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none \
        timeout 120 "$tool" workspace "$work/wayland.md" --script --language "$1" --theme "$2" \
        >"$work/wayland-$name.txt" 2>"$work/wayland-$name.err"
    enter=$(sed -n 1p "$work/wayland-$name.txt") pin=$(sed -n 2p "$work/wayland-$name.txt")
    hover=$(sed -n 3p "$work/wayland-$name.txt") leave=$(sed -n 5p "$work/wayland-$name.txt")
    check "wayland $name: enter resizes to 460 x 560 in place" \
      "$([ "$(field "$enter" width)x$(field "$enter" height)" = 460x560 ] && [ "$(field "$enter" x),$(field "$enter" y)" = "$(field "$leave" x),$(field "$leave" y)" ] && echo yes || echo "$enter / $leave")"
    check "wayland $name: the pin is refused with a notice and stays off" \
      "$([ "$(field "$pin" pinned)" = False ] && [ -n "$(field "$pin" notice)" ] && echo yes || echo "$pin")"
    echo "wayland $name notices: $(field "$enter" notice) | $(field "$pin" notice)"
    check "wayland $name: the bar shows under the pointer" "$([ "$(field "$hover" shown)" = True ] && echo yes || echo "$hover")"
    check "wayland $name: the size comes back" "$([ "$(field "$leave" width)x$(field "$leave" height)" = 1280x820 ] && echo yes || echo "$leave")"
  done
  kill "$weston_pid" 2>/dev/null || true
fi

echo "screenshots in $work"
exit "$failed"
