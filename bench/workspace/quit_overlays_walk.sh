#!/usr/bin/env bash
# Quitting the real `kova` window under Xvfb with openbox and xdotool, N times with each kind of
# overlay open: an outline row's tooltip, a tab's tooltip, the statistics popover, the File menu
# panel, the editor's context menu, the unsaved-changes prompt (answered Discard), and after the
# sidebar button was clicked. Every quit must end the process with status 0 and leave no session
# folder under kova-sessions. Not part of CI.
#
#   bench/workspace/quit_overlays_walk.sh KOVA [N] [WORK_DIR]
#
# Prints one line per overlay kind; leaves the first screenshot of each kind in WORK_DIR.
# Exits 1 when a quit crashed or left its session folder.
set -uo pipefail
kova=$(realpath "${1:?usage: quit_overlays_walk.sh KOVA [N] [WORK_DIR]}")
runs=${2:-20}
work=${3:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
bench_display wm
printf '# A\n\n## B\n\ntext\n' >"$work/small.md"
export LANG=en_US.UTF-8
kova_config=$(settings_config interfaceLanguage '"en-US"' closeWindowBehavior '"close-window"')
at() { xdotool mousemove $((X + $1)) $((Y + $2)); }
# Points of the 1280 x 820 window: the toolbar's outline button, outline row B, the tab, the
# statistics chip, the text and the sidebar button.
open_overlay() {
  case $1 in
    outline-tooltip) at 1211 94; xdotool click 1; sleep 0.8; at 1101 266; sleep 0.15; at 1100 266; sleep 1.2 ;;
    tab-tooltip) at 331 56; sleep 0.15; at 330 56; sleep 1.2 ;;
    popover) at 1229 792; xdotool click 1; sleep 0.6 ;;
    menu-panel) xdotool key alt+f; sleep 0.6 ;;
    context-menu) at 470 296; xdotool click 3; sleep 0.6 ;;
    prompt) at 470 296; xdotool click 1; xdotool type x; sleep 0.3 ;;
    sidebar) at 30 20; xdotool click 1; sleep 0.8 ;;
  esac
}
for kind in outline-tooltip tab-tooltip popover menu-panel context-menu prompt sidebar; do
  crashes=0 left=0
  for i in $(seq "$runs"); do
    cp "$work/small.md" "$work/doc.md"
    kova_start "$work/doc.md" >/dev/null 2>&1 || { echo "$kind: no window"; failed=1; continue; }
    open_overlay $kind
    [ "$i" -eq 1 ] && [ $kind != prompt ] && shot "$work/$kind.png"
    xdotool key ctrl+q
    if [ $kind = prompt ]; then
      sleep 0.8
      [ "$i" -eq 1 ] && shot "$work/$kind.png"
      xdotool key Tab; sleep 0.1; xdotool key Return; sleep 0.3  # Discard
    fi
    for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { echo "$kind #$i: still running"; kill "$pid"; }
    wait "$pid"
    rc=$?
    [ $rc -eq 0 ] || { crashes=$((crashes + 1)); echo "$kind #$i: exit $rc"; }
    n=$(find "$work/data/kova-sessions" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    [ "$n" -eq 0 ] || left=$((left + 1))
  done
  check "$kind: $runs quits, $crashes not clean, $left left a session folder" \
    "$([ $crashes -eq 0 ] && [ $left -eq 0 ] && echo yes || echo "$crashes/$left")"
done
exit $failed
