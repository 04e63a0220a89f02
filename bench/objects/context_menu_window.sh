#!/usr/bin/env bash
# The editor's context menu in the real `kova` window under Xvfb with openbox, driven by xdotool
# through XTEST (the right button, keys): a right press on a table cell, a link, an image, a
# heading, a code block, a details block, plain text and a selection, each menu shot in the light
# and dark themes in zh-CN and en-US; then Down, Down, Right, Enter making the line a heading;
# the Menu key opening the menu at the caret; a shield click closing it; the table items editing
# the table and Ctrl+Z restoring it; copy image read back with xclip; the image's size form
# (50, unit to %, Enter) written as an img tag of width 50%. The points are those of the run's
# document in a 1400 x 1000 screen, relative to the window, for a small picture (libpng's
# pngtest.png, 91 x 69). Not part of CI.
#
#   BENCH_DISPLAY=:91 bench/objects/context_menu_window.sh KOVA IMAGE.png [WORK_DIR]
#
# Prints one line per case; leaves the screenshots (*.png) in WORK_DIR. Exits 1 on a mismatch.
set -uo pipefail
kova=$(realpath "${1:?usage: context_menu_window.sh KOVA IMAGE.png [WORK_DIR]}")
image=$(realpath "${2:?usage: context_menu_window.sh KOVA IMAGE.png [WORK_DIR]}")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")/../workspace" && pwd)
. "$here/kova_window.sh"
bench_display wm
status=0
doc="$work/doc.md"
cp "$image" "$work/pic.png"
cat >"$work/doc.orig" <<'MD'
# Context menu walk

Plain text paragraph with some words for the caret and the selection.

See [the guide](https://example.org/guide) for more.

| name | value |
| --- | --- |
| alpha | 1 |
| beta | 2 |

```js
let answer = 42;
```

<details>
<summary>More</summary>

Hidden body.

</details>

![pic](pic.png)

Last line.
MD
at() { xdotool mousemove $((X + $1)) $((Y + $2)); sleep 0.5; }
right() { at "$1" "$2"; xdotool click 3; sleep 1.2; }
click() { at "$1" "$2"; xdotool click 1; sleep 1.0; }
key() { xdotool key "$@"; sleep 0.6; }
save() { xdotool key ctrl+s; sleep 2; }
fresh() { cp "$work/doc.orig" "$doc"; kova_start "$doc"; }
check() { if eval "$2"; then echo "$1: ok"; else echo "$1: FAILED"; status=1; fi; }
# Spots of the document (window coordinates), read off a first run's screenshot.
TABLE_X=282 TABLE_Y=427 LINK_X=321 LINK_Y=275 IMAGE_X=301 IMAGE_Y=663 HEAD_X=406 HEAD_Y=172
CODE_X=338 CODE_Y=528 DET_X=306 DET_Y=589 TEXT_X=504 TEXT_Y=230 LAST_X=288 LAST_Y=727 UNIT_X=386 UNIT_Y=693
targets="table:$TABLE_X,$TABLE_Y link:$LINK_X,$LINK_Y image:$IMAGE_X,$IMAGE_Y heading:$HEAD_X,$HEAD_Y code:$CODE_X,$CODE_Y details:$DET_X,$DET_Y text:$TEXT_X,$TEXT_Y"

for lang in zh-CN en-US; do
  for theme in light dark; do
    kova_config=$(settings_config interfaceLanguage "\"$lang\"" themeMode "\"$theme\"")
    fresh
    for t in $targets; do
      name=${t%%:*} xy=${t#*:}
      right "${xy%,*}" "${xy#*,}"
      shot "$work/menu-$name-$lang-$theme.png"
      key Escape
      key ctrl+Home
    done
    # A selection: a double click selects a word, the right press inside keeps it.
    at "$TEXT_X" "$TEXT_Y"; xdotool click --repeat 2 --delay 80 1; sleep 0.8
    right "$TEXT_X" "$TEXT_Y"
    shot "$work/menu-selection-$lang-$theme.png"
    key Escape
    kova_stop
  done
done
unset kova_config

# Down, Down, Right, Enter on a plain line: paste, paste as plain text, "insert", its first item H1.
fresh
click "$LAST_X" "$LAST_Y"
right "$LAST_X" "$LAST_Y"
key Down; key Down; key Right
shot "$work/insert-submenu.png"
key Return
save
check "Down Down Right Enter makes the line H1" 'grep -q "^# Last line" "$doc"'
# The Menu key opens the menu at the caret; a click on the shield closes it.
key Menu
shot "$work/menu-key.png"
click 1100 700
shot "$work/shield-closed.png"
key Escape
kova_stop

# The table's items edit the table; Ctrl+Z brings it back.
fresh
right "$TABLE_X" "$TABLE_Y"
shot "$work/table-menu.png"
key Down; key Down; key Down; key Return   # the fourth item: insert column right
save
cp "$doc" "$work/table-after.md"
check "the table gets a column" 'grep -q "^| --- | --- | --- |" "$doc"'
key ctrl+z
save
check "Ctrl+Z restores the table" 'cmp -s "$doc" "$work/doc.orig"'
kova_stop

# Copy image: the clipboard's image/png is the picture.
fresh
right "$IMAGE_X" "$IMAGE_Y"
shot "$work/image-menu.png"
key End; key Up; key Up; key Return   # delete, copy image path, copy image: the third from the end
sleep 2
xclip -selection clipboard -t image/png -o >"$work/clip.png" 2>/dev/null
# The pixels as ImageMagick decodes them (pngtopnm lowers a picture with an sBIT chunk, such as
# pngtest.png, to its significant bits, which the copy does not keep as a chunk).
convert "$work/clip.png" rgba:- >"$work/clip.rgba" 2>/dev/null
convert "$work/pic.png" rgba:- >"$work/pic.rgba" 2>/dev/null
check "copy image puts the picture on the clipboard" '[ -s "$work/clip.rgba" ] && cmp -s "$work/clip.rgba" "$work/pic.rgba"'
# The size form: 50, the unit to %, Enter; the file holds an img tag of width 50%.
right "$IMAGE_X" "$IMAGE_Y"
key Home; key Down; key Down; key Down; key Down; key Return   # left, center, right, original size, set size
shot "$work/size-form.png"
key ctrl+a; xdotool type --delay 80 50; sleep 0.5
shot "$work/size-form-50.png"
click "$UNIT_X" "$UNIT_Y"
key Return
save
python3 - "$doc" >"$work/img.txt" <<'PY'
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def handle_starttag(self, tag, attrs):
        if tag == "img": print(dict(attrs).get("width"))
P().feed(open(sys.argv[1]).read())
PY
check "the size form writes width 50%" 'grep -qx "50%" "$work/img.txt"'
kova_stop
exit $status
