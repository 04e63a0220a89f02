#!/usr/bin/env bash
# The object editor in the real `kova` window under Xvfb with openbox, driven by xdotool through
# XTEST: a double click on an inline formula, End, "+1" and Enter write "x^2+1" and Ctrl+Z takes
# it back; a double click on an image opens its form, the width field takes "80" and the confirm
# writes it; the front matter's edit button opens its editor in the space under it, Ctrl+End,
# Enter and "note: x" and the confirm add the line and Ctrl+Z restores the bytes; Escape cancels a
# formula edit; then the floating and the in-document form in the dark theme. The points are
# those of the run's document, relative to the window. Not part of CI.
#
#   bench/objects/object_editor_window.sh KOVA KOVA_TOOL [WORK_DIR]
#
# Then, against a real file of the machine's documentation (a front matter), `kova-tool view
# --script` adds "note: x" through the editor: only that line changes, the front matter reader
# sees one key more, cmark-gfm reads the body as before and Ctrl+Z gives the original bytes.
# Prints one line per case; leaves the screenshots (*.png) in WORK_DIR. Exits 1 on a mismatch.
set -uo pipefail
kova=$(realpath "${1:?usage: object_editor_window.sh KOVA KOVA_TOOL [WORK_DIR]}")
tool=$(realpath "${2:?usage: object_editor_window.sh KOVA KOVA_TOOL [WORK_DIR]}")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")/../workspace" && pwd)
. "$here/kova_window.sh"
bench_display wm
status=0
doc="$work/doc.md"
cat >"$work/doc.orig" <<'DOC'
---
title: Walk
---

Intro with a formula $x^2$ in the text.

![pic](pic.png)

Closing line.
DOC
convert -size 160x90 xc:skyblue "$work/pic.png" 2>/dev/null || true
at() { xdotool mousemove $((X + $1)) $((Y + $2)); sleep 0.5; }
click() { at "$1" "$2"; xdotool click 1; sleep 1.2; }
dblclick() { at "$1" "$2"; xdotool click --repeat 2 --delay 80 1; sleep 1.5; }
save() { xdotool key ctrl+s; sleep 1.5; }
fresh() { cp "$work/doc.orig" "$doc"; kova_start "$doc"; }
check() { if eval "$2"; then echo "$1: ok"; else echo "$1: FAILED"; status=1; fi; }

fresh
dblclick 412 212
xdotool key End; xdotool type --delay 100 "+1"; sleep 0.5
shot "$work/formula-typed.png"
xdotool key Return; sleep 1; save
check "formula, End +1 Enter" 'grep -qF "\$x^2+1\$" "$doc"'
shot "$work/formula-done.png"
xdotool key ctrl+z; sleep 1.2; save
check "formula, Ctrl+Z" 'cmp -s "$doc" "$work/doc.orig"'
dblclick 412 212
xdotool type --delay 100 "q"; xdotool key Escape; sleep 1; save
check "formula, Escape cancels" 'cmp -s "$doc" "$work/doc.orig"'
dblclick 311 255
shot "$work/image-form.png"
click 638 378
xdotool type --delay 100 "80"; sleep 0.5
click 333 474
save
check "image form, width 80" 'grep -q "^!\[pic\](<pic.png>){width=80}$" "$doc"'
cp "$doc" "$work/before-front-matter.md"
click 972 146
xdotool key ctrl+End Return; xdotool type --delay 100 "note: x"; sleep 0.5
shot "$work/front-matter-form.png"
click 309 271
shot "$work/front-matter-done.png"
save
sleep 1
check "front matter, a line added" 'grep -qxF "note: x" "$doc" && [ "$(diff "$work/before-front-matter.md" "$doc" | grep -c "^[<>]")" = 1 ]'
xdotool key ctrl+z; sleep 1.2; save
check "front matter, Ctrl+Z" 'cmp -s "$doc" "$work/before-front-matter.md"'
kova_stop

kova_config='{"app":{"settings":{"themeMode":{"value_json":"\"dark\""}}}}'
fresh
dblclick 311 255
shot "$work/dark-image-form.png"
xdotool key Escape; sleep 1
click 972 146
shot "$work/dark-front-matter-form.png"
xdotool key Escape; sleep 1; save
check "dark, Escape leaves the text" 'cmp -s "$doc" "$work/doc.orig"'
kova_stop
unset kova_config

real=/usr/share/doc/systemd/TRANSLATORS.md
if [ -f "$real" ]; then
  cp "$real" "$work/real.md"
  script='element block-front-matter-0-0\npress ctrl-end enter\ntype note: x\nelement object-confirm\nsave\n'
  printf "$script" | "$tool" view "$work/real.md" --script >/dev/null 2>&1
  check "real file, only note: x added" '[ "$(diff "$real" "$work/real.md" | grep "^[<>]")" = "> note: x" ]'
  check "real file, the same title and one more key" \
    '[ "$("$tool" front-matter "$real" | python3 -c "import json,sys; d=json.load(sys.stdin); print(d[\"title\"], d[\"unknown_count\"] + 1)")" = \
       "$("$tool" front-matter "$work/real.md" | python3 -c "import json,sys; d=json.load(sys.stdin); print(d[\"title\"], d[\"unknown_count\"])")" ]'
  body() { python3 -c "import sys; t=open(sys.argv[1]).read(); print(t[t.find(chr(10)+'---'+chr(10), 3) + 5:], end='')" "$1"; }
  check "real file, cmark-gfm reads the body as before" '[ "$(body "$real" | cmark-gfm)" = "$(body "$work/real.md" | cmark-gfm)" ]'
  cp "$real" "$work/real.md"
  printf "${script}press ctrl-z\nsave\n" | "$tool" view "$work/real.md" --script >/dev/null 2>&1
  check "real file, Ctrl+Z gives the original bytes" 'cmp -s "$real" "$work/real.md"'
fi
exit $status
