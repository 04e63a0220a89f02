#!/usr/bin/env bash
# Folders opened as the window's workspace and files dropped on the home screen, in the real
# window (Xvfb + openbox, xdotool through XTEST): `kova X/a.md`, then a second `kova Y` hands Y
# over (a.md's tab closes, the explorer shows Y), a third `kova X` brings a.md's tab back; with an
# unsaved edit the close question comes first and Cancel keeps everything; a second window
# showing Y comes forward for `kova Y`; a drop of three file: URLs, one https: URL and one name
# that is not UTF-8 on a home screen (bench_drop_source speaks XDND) opens the three files as tabs
# and hands the fourth name's bytes to the document open, which refuses a path that is not UTF-8.
# Then the timing of `kova Y` on a folder of 3000 files, from the launch to the end of the
# folder's read (strace), beside `find Y -maxdepth 1`.
#
# Usage: folder_open_walk.sh [KOVA] with LANG_UI (en-US), THEME (light), BENCH_DISPLAY; the
# screenshots land in $OUT (default /tmp/folder-open-walk). Exits 1 when a check failed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
drop_source=${DROP_SOURCE:-$(dirname "$kova")/../bench/workspace/bench_drop_source}
work=${OUT:-/tmp/folder-open-walk}
failures=0
rm -rf "$work"
mkdir -p "$work/X" "$work/Y/guide" "$work/Y/notes" "$work/drop" "$work/big" "$work/huge"
printf '# Alpha\n\nalpha text\n' >"$work/X/a.md"
printf '# Guide\n' >"$work/Y/guide/intro.md"
printf '# Note\n' >"$work/Y/notes/n1.md"
printf '# Readme\n' >"$work/Y/readme.md"
for n in one two three; do printf '# %s\n' "$n" >"$work/drop/$n.md"; done
printf '# bad name\n' >"$work/drop/bad"$'\xff'".md"
for i in $(seq 1 3000); do : >"$work/big/note-$i.md"; done
source "$here/kova_window.sh"
bench_display wm
# With several windows on the screen, xwd of the root window showed the bottom window's pixels
# where a raised one stood; ImageMagick's grab reads what the screen shows.
shot() { import -window root "$1"; }
kova_config=$(settings_config interfaceLanguage "\"${LANG_UI:-en-US}\"" themeMode "\"${THEME:-light}\"")

check() {  # NAME CONDITION-TEXT: counts a failure when the last command failed
  if [ "$1" != 0 ]; then
    echo "FAILED: $2" >&2
    failures=$((failures + 1))
  else
    echo "ok: $2"
  fi
}
second() {  # a further `kova` with the first one's data and runtime folders: it hands its paths over
  XDG_RUNTIME_DIR=$kova_runtime KOVA_DATA_DIR="$work/data" "$kova" "$@" >>"$work/second.log" 2>&1
}
title_of() { xdotool getwindowname "$1" 2>/dev/null; }
wait_title() {  # WINDOW TITLE: waits up to 10 s for the window's title
  for _ in $(seq 100); do
    [ "$(title_of "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# 1. X/a.md, then Y hands over: a.md's tab closes, Y's tree shows.
kova_start "$work/X/a.md"
first=$win
shot "$work/1-x-a.png"
second "$work/Y"
wait_title "$first" "Kova"
check $? "kova Y: the title is Kova"
shot "$work/2-y-empty-loading.png"
ocr_step 3-y-listed guide notes readme.md '!Alpha'

# 2. X again: its saved tab comes back.
second "$work/X"
wait_title "$first" "a.md — Kova"
check $? "kova X: a.md's tab is back"
ocr_step 4-x-restored a.md Alpha

# 3. An unsaved edit: the close question comes first; Cancel keeps the tab, the edit and X.
xdotool mousemove "$text_x" "$text_y" click 1
sleep 0.3
xdotool key End
xdotool type --delay 60 " edited"
sleep 0.5
second "$work/Y"
sleep 1.5
shot "$work/5-close-question.png"
xdotool key Escape
sleep 1
[ "$(title_of "$first")" = "a.md — Kova" ]
check $? "Cancel keeps a.md's tab"
ocr_step 6-after-cancel edited a.md

# 4. A second window showing Y comes forward for `kova Y`.
xdotool key ctrl+shift+n
sleep 2
other=
for w in $(xdotool search --onlyvisible --name '^Kova$' 2>/dev/null); do [ "$w" != "$first" ] && other=$w; done
[ -n "$other" ]
check $? "a second window opened"
second "$work/Y"  # the active (new) window opens Y itself
sleep 2
xdotool windowactivate --sync "$first" 2>/dev/null
sleep 0.5
second "$work/Y"  # now sent to the first window: the second one shows Y and comes forward
sleep 1.5
[ "$(xdotool getactivewindow)" = "$other" ]
check $? "the window showing Y came forward"
[ "$(title_of "$first")" = "a.md — Kova" ]
check $? "the first window kept a.md"
shot "$work/7-second-window-forward.png"

# 5. A drop on a home screen: three file: URLs, an https: URL, a name that is not UTF-8.
xdotool key ctrl+shift+n
sleep 2
home=
for w in $(xdotool search --onlyvisible --name '^Kova$' 2>/dev/null); do [ "$w" != "$first" ] && [ "$w" != "$other" ] && home=$w; done
[ -n "$home" ]
check $? "a home-screen window opened"
# The odd name is not the last: a refused newest open would leave the others' tabs behind the
# home screen (the last request decides the activation).
printf 'file://%s\r\nfile://%s\r\nhttps://example.com/remote.md\r\nfile://%s\r\nfile://%s\r\n' \
  "$work/drop/one.md" "$work/drop/bad%FF.md" "$work/drop/two.md" "$work/drop/three.md" >"$work/uri-list"
eval "$(xdotool getwindowgeometry --shell "$home")"
# The drop lands where the pointer would release it: the middle of the home screen.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
"$drop_source" "$work/uri-list" text/uri-list $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) >"$work/drop.log" 2>&1
check $? "the home screen accepted the drop"
sleep 1.5
# The name that is not UTF-8 arrives with its bytes; the document session cannot keep such a path
# in its UTF-8 records and refuses it by name (its notice shows the bytes as U+FFFD).
ocr_step 8-dropped one.md two.md three.md bad
tabs=$(convert "$work/8-dropped.png" -crop "$((WIDTH - 250))x45+$((X + 250))+$((Y + 35))" -resize 200% png:- |
  tesseract - - --psm 11 2>/dev/null | grep -c '\.md')
[ "$tabs" -eq 3 ]
check $? "three tabs after the drop (read $tabs)"

# 6. Timing: `kova BIG` to its listed root, beside `find BIG -maxdepth 1`.
find_ms=$(python3 - "$work/big" <<'PY'
import subprocess, sys, time
subprocess.run(["find", sys.argv[1], "-maxdepth", "1"], stdout=subprocess.DEVNULL)
t = time.perf_counter()
subprocess.run(["find", sys.argv[1], "-maxdepth", "1"], stdout=subprocess.DEVNULL, check=True)
print(f"{(time.perf_counter() - t) * 1000:.1f}")
PY
)
xdotool windowactivate --sync "$home" 2>/dev/null
sleep 0.5
# The big folder's read, seen from outside: the last getdents64 of the folder in kova.
strace -f -qq -e trace=openat,getdents64 -ttt -o "$work/strace.log" -p "$pid" 2>/dev/null &
tracer=$!
sleep 1
start=$(date +%s.%N)
second "$work/big"
sleep 4
kill "$tracer" 2>/dev/null
wait "$tracer" 2>/dev/null
listed=$(python3 - "$work/strace.log" "$work/big" <<'PY'
import re, sys
fds, end = {}, None
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"(\d+)\s+([\d.]+) openat\(.*\"" + re.escape(sys.argv[2]) + r"\".*= (\d+)$", line)
    if m:
        fds[(m.group(1), m.group(3))] = True
        continue
    m = re.match(r"(\d+)\s+([\d.]+) getdents64\((\d+),.*= 0$", line)
    if m and (m.group(1), m.group(3)) in fds:
        end = float(m.group(2))
        break  # the first read; the tree's 5 s refresh reads it again
print(end if end else "")
PY
)
if [ -n "$listed" ]; then
  kova_ms=$(python3 -c "print(f'{($listed - $start) * 1000:.1f}')")
  echo "timing: kova big (3000 files) to the listed root ${kova_ms} ms, find -maxdepth 1 ${find_ms} ms, ratio $(ratio "$kova_ms" "$find_ms")"
else
  echo "timing: no read of the folder traced (strace not permitted?)" >&2
fi
ocr_step 9-big-listed note-1.md

# 7. The empty folder workspace while its tree still reads a folder of 40,000 entries (within the 16 MiB listing budget).
python3 -c "import sys; [open(f'{sys.argv[1]}/entry-{i}.md', 'w').close() for i in range(40000)]" "$work/huge"
second "$work/huge"
sleep 0.4
shot "$work/10-huge-loading.png"
sleep 3

kova_stop
echo "screenshots in $work; $failures failed"
[ "$failures" = 0 ]
