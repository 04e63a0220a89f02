#!/bin/bash
# The editing surface's screenshot set in the real window, en-US and zh-CN, light and dark: a
# list with a selection over its words, a pasted image drawn on its own line, and the File menu
# open over the toolbar (opaque, no icons showing through). Each screenshot is checked for the
# selection's contrast against the page (at least 1.3:1) and for the image's red; the menus are
# left to the eye. Screenshots stay in the run folder.
#
#   bench/workspace/edit_surface_shots.sh [KOVA]
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-${KOVA:-$here/../../build/release/src/kova}}
work=$(mktemp -d)
source "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
python3 -c "
import zlib,struct
w,h=160,80
raw=b''.join(b'\x00'+bytes([200,60,60])*w for _ in range(h))
def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
open('$work/red.png','wb').write(b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b''))"
# The selection's colour beside the page's: the commonest two colours of the selected line's band.
contrast() {
  python3 - "$1" "$X" "$Y" "$WIDTH" "$HEIGHT" <<'PY'
import subprocess, sys
from collections import Counter
path, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
ppm = subprocess.run(["pngtopnm", path], capture_output=True, check=True).stdout
fields, pos = [], 0
while len(fields) < 4:
    while ppm[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not ppm[end:end + 1].isspace(): end += 1
    fields.append(ppm[pos:end]); pos = end
width = int(fields[1]); px = ppm[pos + 1:]
def at(c, r):
    i = (r * width + c) * 3
    return tuple(px[i:i + 3])
colours = Counter(at(c, r) for r in range(y + 100, y + h - 60, 2) for c in range(x + w // 5, x + w * 4 // 5, 3))
def lum(rgb):
    def ch(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = map(ch, rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b
page = colours.most_common(1)[0][0]
red = sum(n for c, n in colours.items() if c[0] > 150 and c[1] < 100 and c[2] < 100)
# The selection: the commonest colour that is neither the page, text-like nor the image's red.
best = None
for c, n in colours.most_common(40):
    if c == page or (c[0] > 150 and c[1] < 100 and c[2] < 100):
        continue
    ratio = (max(lum(c), lum(page)) + 0.05) / (min(lum(c), lum(page)) + 0.05)
    if 1.05 < ratio < 4 and n > 200:
        best = (c, ratio)
        break
sel = f"selection {best[0]} on page {page}: {best[1]:.2f}:1" if best else f"no selection colour found on page {page}"
ok = best is not None and best[1] >= 1.3 and red > 100
print(f"{sel}; image red pixels {red}: {'ok' if ok else 'FAILED'}")
sys.exit(0 if ok else 1)
PY
}
for lang in en-US zh-CN; do
  for theme in light dark; do
    name=$lang-$theme
    printf '# Shots\n\nA paragraph of words before the list.\n\n- first item with words\n- second item\n  - nested item\n- third item\n\nLast paragraph.\n' > "$work/$name.md"
    kova_config=$(settings_config themeMode "\"$theme\"" interfaceLanguage "\"$lang\"")
    kova_start "$work/$name.md"
    xdotool mousemove "$text_x" "$text_y" click 1; sleep 0.3
    # The image pasted at the end of the first paragraph's line, then the first item selected.
    xclip -selection clipboard -t image/png -i "$work/red.png" &
    sleep 0.5
    xdotool key ctrl+Home Down Down End; sleep 0.3
    xdotool key ctrl+v; sleep 1.5
    xdotool key ctrl+Home Down Down Down Down Down Down Home shift+End; sleep 0.8
    shot "$work/$name-surface.png"
    check "$name surface" "$(contrast "$work/$name-surface.png" >"$work/$name.txt" && echo yes || cat "$work/$name.txt")"
    cat "$work/$name.txt"
    xdotool key F10 Down; sleep 0.8
    shot "$work/$name-menu.png"
    xdotool key Escape Escape
    kova_stop
  done
done
echo "screenshots in $work"
exit $failed
