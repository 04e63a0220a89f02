#!/usr/bin/env bash
# A user's walk through a large document in the real `kova` window, under Xvfb with openbox and
# xdotool (keys and clicks through XTEST): the top; the scrollbar dragged to the middle while the
# index is built, a click there, typing and Ctrl+S; Ctrl+End while indexing, typing and Ctrl+S;
# Ctrl+End again after it, typing at the end; Ctrl+E at the end and back; Ctrl+S. A screenshot
# of each place is checked for drawn text (no blank band in the text column) and each saved file
# must be the original with exactly the texts typed so far inserted. Not part of CI.
#
#   bench/workspace/big_document_walk.sh KOVA [real|synthetic] [MB] [WORK_DIR]
#
# `real` concatenates the Markdown of the system's documentation folders (make_corpus.sh with
# KOVA_MD_CORPUS_DIRS), `synthetic` writes make_synthetic_corpus.sh's document. Prints one line
# per check and leaves the screenshots in WORK_DIR; exits non-zero when a check fails.
set -euo pipefail
kova=$(realpath "${1:?usage: big_document_walk.sh KOVA [real|synthetic] [MB] [WORK_DIR]}")
corpus=${2:-real}
mb=${3:-100}
work=${4:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
original="$work/$corpus.md"
. "$here/kova_window.sh"
bench_corpus "$corpus" "$mb" "$original"

# The test build runs under the sanitizers; a leak report at exit says nothing about the walk.
bench_display wm

cp "$original" "$work/walk.md"
kova_start "$work/walk.md" || exit 1
# The first click gives the window the keyboard, as a user's would.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
sleep 0.5
fail=0
typed=()

shot() {
  xwd -root -silent | xwdtopnm 2>/dev/null >"$work/$1.ppm"
  pnmtopng <"$work/$1.ppm" >"$work/$1.png"
}
# Drawn text in the middle of the window and no band of 250 px without ink in the text column.
check() {
  shot "$1"
  python3 - "$work/$1.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT" "$1" <<'PY' || fail=1
import sys
path, x, y, w, h, name = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
data = open(path, "rb").read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
width, height = int(fields[1]), int(fields[2])
pixels = data[pos + 1:]
# The text column: the middle 60 % of the window, below the tab strip and toolbar.
left, right = x + w // 5, x + w * 4 // 5
top, bottom = y + 120, y + h - 40
def inked(r):
    row = pixels[(r * width + left) * 3:(r * width + right) * 3]
    bg = row[:3]
    return any(row[k:k + 3] != bg for k in range(0, len(row), 6))
ink = [inked(r) for r in range(top, bottom)]
longest = run = 0
for v in ink:
    run = 0 if v else run + 1
    longest = max(longest, run)
share = sum(ink) / len(ink)
# Short lines of real text (anchors, headings, YAML comments) leave under a fifth of the rows
# inked on a full screen; a white pane has none.
ok = share > 0.1 and longest < 250
print(f"{name}: rows with ink {share:.0%}, longest blank band {longest} px: {'ok' if ok else 'FAILED'}")
sys.exit(0 if ok else 1)
PY
  rm -f "$work/$1.ppm"
}
type_text() { xdotool type --delay 40 "$1"; typed+=("$1"); }
# The saved file must be the original with each typed text taken out where it is found.
same_plus_typed() {
  python3 - "$original" "$work/walk.md" "${typed[@]}" <<'PY'
import sys
original, saved = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
typed = [t.encode() for t in sys.argv[3:]]
rest = saved
for t in typed:
    at = rest.find(t)
    if at < 0:
        print(f"{t.decode()!r} missing"); sys.exit(1)
    rest = rest[:at] + rest[at + len(t):]
ok = rest == original and len(saved) == len(original) + sum(map(len, typed))
print(f"{'original plus exactly the typed text' if ok else 'DIFFERS'} ({len(saved)} bytes)")
sys.exit(0 if ok else 1)
PY
}
# Ctrl+S, then waits (up to 60 s) for the file to be replaced and checks what it holds.
saved_now() {
  local before ms
  before=$(stat -c %i "$work/walk.md")
  ms=$(python3 - "$work/walk.md" "$before" <<'PY'
import os, subprocess, sys, time
path, before = sys.argv[1], int(sys.argv[2])
t = time.perf_counter()
subprocess.run(["xdotool", "key", "ctrl+s"], check=True)
while time.perf_counter() - t < 60:
    try:
        if os.stat(path).st_ino != before:
            time.sleep(0.2)
            print(f"{(time.perf_counter() - t) * 1000:.0f}"); sys.exit(0)
    except FileNotFoundError:
        pass
    time.sleep(0.005)
print("none")
PY
)
  local verdict ok=0
  verdict=$(same_plus_typed) || ok=1
  echo "save $1: on disk after $ms ms; $verdict"
  [ "$ms" != none ] && [ $ok = 0 ] || fail=1
}

# The top, as opened.
check top
# The middle while the index is built: drag the thumb from the top to the middle, click, type.
# The press lands on the track below the thumb (the window's top rows are its title and tabs),
# which takes the thumb's middle to the pointer; the drag then carries it on.
xdotool mousemove "$bar_x" $((Y + HEIGHT / 4)) mousedown 1 mousemove "$bar_x" $((Y + HEIGHT / 3)) \
  mousemove "$bar_x" $((Y + HEIGHT / 2)) mouseup 1
sleep 0.3
shot middle-drag
rm -f "$work/middle-drag.ppm"
xdotool mousemove "$text_x" $((Y + HEIGHT / 2)) click 1
type_text "MIDDLE-TYPED-1 "
# A save while the index is still built: the file on disk then holds exactly what was typed.
sleep 0.5
saved_now "during indexing"
sleep 5
check middle
# Ctrl+End while the index may still be built, typing there.
xdotool key ctrl+End
sleep 1
type_text "END-DURING-2"
sleep 0.5
saved_now "after Ctrl+End during indexing"
sleep 4
check end-during
# Ctrl+End once the index is done (the status settles), typing there.
sleep "${INDEX_WAIT:-40}"
xdotool key ctrl+End
sleep 2
type_text " END-AFTER-3"
sleep 3
check end-after
# The source view at the end and back.
xdotool key ctrl+e
sleep 3
check source-end
xdotool key ctrl+e
sleep 3
check rendered-end
saved_now "at the end"
echo "screenshots: $work/{top,middle-drag,middle,end-during,end-after,source-end,rendered-end}.png"
exit $fail
