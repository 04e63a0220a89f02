#!/usr/bin/env bash
# The tray icon on a desktop with a notification area: a private session bus holds the stand-in
# watcher (bench_sni_watcher, beside the build tree's kova), kova registers its icon there, the
# item's menu is read back over the menu protocol after AboutToShow (its rows while the window
# shows and once it was closed to the tray), and the item's Activate brings the window back with
# its document drawn (read from the screenshot).
# Then, without a watcher, closing to the tray keeps the window open with the tray's notice.
# Not part of CI.
#   BENCH_DISPLAY=:103 bench/shell/tray_walk.sh KOVA [OUT_DIR]
set -euo pipefail
if [ -z "${KOVA_IN_BUS:-}" ]; then
  exec env KOVA_IN_BUS=1 dbus-run-session -- "$0" "$@"
fi
kova=$(realpath "${1:?usage: tray_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
watcher=$(dirname "$kova")/../bench/shell/bench_sni_watcher
. "$(dirname "$0")/../workspace/kova_window.sh"
bench_display wm
kova_config=$(settings_config interfaceLanguage '"en-US"' closeWindowBehavior '"close-to-tray"')

menu_rows() {
  gdbus call --session --dest "$service" --object-path /MenuBar --method com.canonical.dbusmenu.AboutToShow 0 >/dev/null
  sleep 0.3
  gdbus call --session --dest "$service" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout \
    -- 0 -1 "@as []" >"$work/layout.txt"
  python3 - "$work/layout.txt" <<'PY'
import re, sys
print(" | ".join(re.findall(r"'label': <'([^']*)'>", open(sys.argv[1]).read())))
PY
}
mapped() { xwininfo -id "$win" | awk '/Map State/ {print $3}'; }
# What tesseract reads in the window on screenshot NAME.png.
window_text() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  shot "$work/$1.png"
  convert "$work/$1.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -resize 200% "$work/$1-2x.png"
  tesseract "$work/$1-2x.png" - --psm 11 2>/dev/null || true
}

"$watcher" >"$work/watcher.log" 2>&1 &
watcher_pid=$!
trap 'kill ${pid:-} $watcher_pid $bench_wm $bench_xvfb 2>/dev/null || true' EXIT
sleep 1
printf '# Tray walk\n\nThe document text is drawn again.\n' >"$work/a.md"
kova_start "$work/a.md"
text=$(window_text shown)
check "the document is drawn" "$(grep -q 'drawn again' <<<"$text" && echo yes || echo "$text")"
line=$(grep '^register' "$work/watcher.log" | tail -1 || true)
check "the icon registers" "$([ -n "$line" ] && echo yes || echo "nothing registered")"
read -r _ service _ <<<"$line"
rows=$(menu_rows)
echo "menu: $rows"
check "menu while shown" "$([ "$rows" = "Open Kova | ● a.md — Kova | Quit Kova" ] && echo yes || echo "$rows")"

xdotool key --clearmodifiers alt+F4
sleep 1.5
check "closed to the tray" "$([ "$(mapped)" != IsViewable ] && echo yes || echo "$(mapped)")"
rows=$(menu_rows)
echo "menu: $rows"
check "menu while in the tray" "$([ "$rows" = "Open Kova | ○ a.md — Kova | Quit Kova" ] && echo yes || echo "$rows")"

gdbus call --session --dest "$service" --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 \
  >/dev/null
sleep 1.5
check "activate brings it back" "$([ "$(mapped)" = IsViewable ] && echo yes || echo "$(mapped)")"
text=$(window_text back)
check "the document is drawn after the restore" "$(grep -q 'drawn again' <<<"$text" && echo yes || echo "$text")"
kova_stop

# No notification area: the window stays with the notice.
kill "$watcher_pid" 2>/dev/null || true
wait "$watcher_pid" 2>/dev/null || true
sleep 0.5
kova_start "$work/a.md"
xdotool key --clearmodifiers alt+F4
sleep 1.5
check "without a tray the window stays" "$([ "$(mapped)" = IsViewable ] && echo yes || echo "$(mapped)")"
sleep 0.5
shot "$work/no-tray.png"
# The notice: light text on a dark toast near the window's bottom.
convert "$work/no-tray.png" -crop "${WIDTH}x120+${X}+$((Y + HEIGHT - 120))" +repage -negate -resize 300% "$work/no-tray-notice.png"
notice=$(tesseract "$work/no-tray-notice.png" - --psm 6 2>/dev/null || true)
check "the tray notice shows" "$(grep -q "Tray operation failed" <<<"$notice" && echo yes || echo "$notice")"
kova_stop
exit "$failed"
