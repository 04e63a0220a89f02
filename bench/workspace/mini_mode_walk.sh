#!/usr/bin/env bash
# Kova Mini in the real `kova` window under Xvfb with openbox and xdotool: a document of 5,000
# headings with an unsaved edit goes compact with Ctrl+Alt+M (about 460 x 560 by xwininfo),
# typing lands, Ctrl+Alt+M gives back the very geometry and Ctrl+S writes both edits and every
# heading; a maximised split window enters, pins (_NET_WM_STATE_ABOVE by xprop) and comes back
# maximised and split with the caret where it was; a drag during the transition ends it there.
# Screenshots (light and dark, en-US and zh-CN): the bar shown, pinned, a refused pin, mid-way.
# Not part of CI.
#
#   bench/workspace/mini_mode_walk.sh KOVA [WORK_DIR]
set -uo pipefail
kova=$(realpath "${1:?usage: mini_mode_walk.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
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
xdotool key ctrl+Home
xdotool type --delay 20 "EDITONE "
sleep 0.5
before=$(geometry)
xdotool key ctrl+alt+m
sleep 0.06
shot "$work/mid-transition.png"
sleep 1
mini=$(geometry)
check "Mini is about 460 x 560 (was $before)" "$([ "$(size_of "$mini")" = 460x560 ] && echo yes || echo "$mini")"
xdotool type --delay 20 "EDITTWO "
sleep 0.4
refresh_box
xdotool mousemove $((X + 200)) $((Y + 24))
sleep 0.5
shot "$work/mini-bar-light-en.png"
crop "$work/mini-bar-light-en.png" "$work/mini-bar-light-en-window.png"
xdotool mousemove $((X + 200)) $((Y + 300))
xdotool key ctrl+alt+m
sleep 1
after=$(geometry)
check "the very geometry comes back" "$([ "$after" = "$before" ] && echo yes || echo "$before -> $after")"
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
xdotool key ctrl+End
xdotool key ctrl+alt+m
sleep 1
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
sleep 1.2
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
printf 'drag me\n' >"$work/drag.md"
kova_config=$(settings_config interfaceLanguage '"en-US"')
kova_start "$work/drag.md"
xdotool key ctrl+alt+m
sleep 0.05
xdotool mousemove $((X + 40)) $((Y + 5)) mousedown 1 mousemove $((X + 140)) $((Y + 105)) mouseup 1
sleep 1
dragged=$(geometry)
check "a drag ends the transition short of the compact size" "$([ "$(size_of "$dragged")" != 460x560 ] && echo yes || echo "$dragged")"
shot "$work/dragged.png"
kova_stop

echo "screenshots in $work"
exit "$failed"
