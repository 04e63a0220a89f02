#!/bin/bash
# The editing surface in the real window: a click right after typing lands where it was made,
# blanks typed before a nested list stay before the caret, and an image pasted inside a line of
# text goes on a line of its own, where it is drawn. Screenshots stay in the run folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${KOVA:-$here/../../build/release/src/kova}
work=$(mktemp -d)
BENCH_DISPLAY=${BENCH_DISPLAY:-:93}
source "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
kova_config=$(settings_config interfaceLanguage '"en-US"')
# 1. fast click after typing
printf 'Hi\n\nSecond\n' > $work/a.md
kova_start $work/a.md
sleep 1.5
echo "text at $text_x $text_y win $X $Y $WIDTH $HEIGHT"
xdotool mousemove $((text_x)) $((text_y)) click 1; sleep 0.5
xdotool key ctrl+Home End; sleep 0.3
xdotool type D; xdotool mousemove $((X + WIDTH/2)) $((Y + HEIGHT - 120)) click 1; xdotool type E
sleep 0.5; xdotool key ctrl+s; sleep 1
shot $work/fastclick.png
check "fast click lands" "$(python3 -c "import sys; t=open('$work/a.md').read(); print('yes' if t=='HiD\n\nSecondE\n' else repr(t))")"
kova_stop
# 2. nested list spaces
printf '* item\n  * sub\n' > $work/b.md
kova_start $work/b.md
sleep 1.5
xdotool mousemove $((text_x)) $((text_y)) click 1; sleep 0.3
xdotool key ctrl+Home End; xdotool type --delay 80 'a b c'; sleep 0.5; xdotool key ctrl+s; sleep 1
check "nested item spaces" "$(python3 -c "t=open('$work/b.md').read(); print('yes' if t.startswith('* itema b c\n') else repr(t))")"
shot $work/nested.png
kova_stop
# 3. pasted image after text
python3 -c "
import zlib,struct
w,h=120,60
raw=b''.join(b'\x00'+bytes([200,60,60])*w for _ in range(h))
def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
open('$work/red.png','wb').write(b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b''))"
printf 'A line of words here.\n\nNext paragraph.\n' > $work/c.md
kova_start $work/c.md
sleep 1.5
xclip -selection clipboard -t image/png -i $work/red.png &
sleep 0.5
xdotool mousemove $((text_x + 40)) $((text_y)) click 1; sleep 0.3
xdotool key ctrl+Home ctrl+Right ctrl+Right; sleep 0.3; xdotool key ctrl+v; sleep 1.5; xdotool key ctrl+s; sleep 1
shot $work/pasted.png
check "pasted image on its own line" "$(python3 -c "t=open('$work/c.md').read(); print('yes' if t.startswith('A line of words here.\n\n![') else repr(t))")"
kova_stop
echo "screenshots in $work"
exit $failed
