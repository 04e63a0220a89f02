#!/usr/bin/env bash
# A long PDF export from the real `kova` window under Xvfb with openbox and xdotool: the running
# notice stays at the window's foot while the writer goes through the document, shows its share
# in whole percent, and gives way to the outcome once the file is written. Not part of CI.
#
#   bench/document_export/export_progress_walk.sh KOVA DOCUMENT.md [WORK_DIR]
#
# Prints one line per check; leaves the screenshots in WORK_DIR. Exits 1 when a check fails.
set -uo pipefail
kova=$(realpath "${1:?usage: export_progress_walk.sh KOVA DOCUMENT.md [WORK_DIR]}")
document=$(realpath "${2:?usage: export_progress_walk.sh KOVA DOCUMENT.md [WORK_DIR]}")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")/../workspace" && pwd)
. "$here/kova_window.sh"
bench_display wm

cp "$document" "$work/long.md"
rm -f "$work/long.pdf"
kova_config=$(settings_config interfaceLanguage '"en-US"')
kova_start "$work/long.md"
xdotool mousemove "$text_x" "$text_y" click 1; sleep 1
xdotool key ctrl+shift+p; sleep 3
xdotool key ctrl+a; sleep 0.5
xdotool type --delay 50 "long.pdf"; sleep 0.5
xdotool key Return
started=$(date +%s)
# The notice a few seconds in, and again later: still there, with a share.
shares=()
for at in 4 12 24; do
  wait=$((at - ($(date +%s) - started)))
  [ "$wait" -gt 0 ] && sleep "$wait"
  [ -s "$work/long.pdf" ] && break
  shot "$work/progress-$at.png"
  # The toast is small: tesseract reads it from the window's foot, enlarged.
  convert "$work/progress-$at.png" -gravity south -crop 100%x12%+0+60 -scale 300% "$work/progress-$at-foot.png"
  read=$(tesseract "$work/progress-$at-foot.png" - 2>/dev/null | grep -o 'Exporting PDF[^%]*%\?' | head -1)
  echo "at ${at}s: ${read:-nothing read}"
  shares+=("$read")
done
check "the running notice shows while the PDF is written" \
  "$([ "${#shares[@]}" -ge 2 ] && grep -q 'Exporting PDF' <<<"${shares[*]}" && echo yes || echo "${shares[*]:-finished first}")"
check "it shows a share in percent" "$(grep -q '[0-9]%' <<<"${shares[*]}" && echo yes || echo "${shares[*]}")"
for _ in $(seq 600); do
  [ -s "$work/long.pdf" ] && break
  sleep 1
done
sleep 1
echo "written after $(($(date +%s) - started)) s"
shot "$work/done.png"
done_text=$(tesseract "$work/done.png" - 2>/dev/null)
check "the PDF is written" "$([ -s "$work/long.pdf" ] && echo yes || echo missing)"
check "the outcome replaces the running notice" \
  "$(grep -q 'PDF exported' <<<"$done_text" && ! grep -q 'Exporting PDF' <<<"$done_text" && echo yes || echo "$done_text")"
kova_stop
exit $failed
