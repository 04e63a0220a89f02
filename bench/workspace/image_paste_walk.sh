#!/usr/bin/env bash
# Images into a saved document in the real window: a PNG on the clipboard (xclip) pasted with
# Ctrl+V is copied into the document's assets folder byte for byte and linked; then quick
# insert's Image option ("/", six rows down, Return) opens the file chooser, where the picture's
# path is typed, and its link replaces the trigger. Saves with Ctrl+S and checks the file;
# screenshots go to the work folder.
#   bench/workspace/image_paste_walk.sh [KOVA_BINARY] [WORK_DIR]     (BENCH_DISPLAY, default :93)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
work=${2:-$(mktemp -d)}
mkdir -p "$work"
# shellcheck source=kova_window.sh
. "$here/kova_window.sh"
bench_display wm
doc="$work/pictures.md"
printf '# Pictures\n\nBefore the image.\n' >"$doc"
convert -size 120x80 gradient:red-blue "$work/clip.png"
convert -size 90x60 gradient:green-yellow "$work/pick.png"
kova_config=$(settings_config quickInsertEnabled true)
kova_start "$doc"
xdotool mousemove "$text_x" "$((Y + 120))" click 1
sleep 0.5
xdotool key ctrl+End Return
xclip -selection clipboard -t image/png -i "$work/clip.png"
sleep 0.5
xdotool key ctrl+v
sleep 2
xdotool key ctrl+s
sleep 1.5
shot "$work/image-paste.png"
asset="$work/assets/0-pasted-image.png"
[ -f "$asset" ] || { echo "no asset written:"; ls -la "$work"; cat "$doc"; exit 1; }
cmp "$asset" "$work/clip.png" || { echo "the asset differs from the clipboard's bytes"; exit 1; }
grep -qF '](<./assets/0-pasted-image.png>)' "$doc" || { echo "no link in the saved file:"; cat "$doc"; exit 1; }

xdotool key ctrl+End
xdotool type "/"
sleep 0.8
xdotool key Down Down Down Down Down Down Return
sleep 1.5
shot "$work/image-chooser.png"
xdotool type "$work/pick.png"
xdotool key Return
sleep 2.5
xdotool key ctrl+s
sleep 1.5
shot "$work/image-quick-insert.png"
cmp "$work/assets/pick.png" "$work/pick.png" || { echo "the picked picture was not copied"; exit 1; }
grep -qF '![pick.png](<./assets/pick.png>)' "$doc" || { echo "no picked link in the saved file:"; cat "$doc"; exit 1; }
if grep -qxF '/' "$doc"; then echo "the trigger stayed:"; cat "$doc"; exit 1; fi
echo "saved file:"
cat "$doc"
echo "sha256: $(sha256sum <"$asset" | cut -c1-16) asset, $(sha256sum <"$work/clip.png" | cut -c1-16) clipboard"
echo "screenshots: $work/image-paste.png $work/image-chooser.png $work/image-quick-insert.png"
kova_stop
