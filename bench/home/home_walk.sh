#!/usr/bin/env bash
# The home screen's model in the real window (Xvfb + openbox, xdotool through XTEST): kova
# started on a document (home hidden), Ctrl+Alt+Shift+H shows the home screen (the model
# becomes active and asks the library for a refresh), Ctrl+N leaves it for a new document,
# the home screen again, a second window opened and closed (the first one's activation
# refreshes its home), Ctrl+Q. Checks the window titles and that the sanitized build reports
# no error; document-library.sqlite3 then holds the opened document.
#
# Usage: home_walk.sh [KOVA] with BENCH_DISPLAY; screenshots land in $OUT (default
# /tmp/home-walk). Exits 1 when a check failed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
work=${OUT:-/tmp/home-walk}
rm -rf "$work"
mkdir -p "$work/docs"
printf '# Alpha\n\nalpha text\n' >"$work/docs/a.md"
source "$here/../workspace/kova_window.sh"
bench_display wm
title() { xdotool getactivewindow getwindowname 2>/dev/null; }

kova_start "$work/docs/a.md"
shot "$work/1-document.png"
check "starts on the document" "$([ "$(title)" != Kova ] && echo yes || title)"
xdotool key ctrl+alt+shift+h
sleep 1
shot "$work/2-home.png"
check "home shown" "$([ "$(title)" = Kova ] && echo yes || title)"
xdotool key ctrl+n
sleep 1
shot "$work/3-new.png"
check "left for a new document" "$([ "$(title)" != Kova ] && echo yes || title)"
xdotool key ctrl+alt+shift+h
sleep 1
xdotool key ctrl+shift+n
sleep 3
xdotool key ctrl+w
sleep 2
shot "$work/4-home-again.png"
check "home after the second window" "$([ "$(title)" = Kova ] && echo yes || title)"
xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { echo "kova did not quit" >&2; kova_stop; }
wait "$pid" 2>/dev/null
errors=$(grep -c "ERROR: AddressSanitizer\|runtime error:" "$work/kova.log")
check "no sanitizer report" "$([ "$errors" = 0 ] && echo yes || echo "$errors")"
recorded=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute(\"SELECT count(*) FROM entries WHERE path=?\", (sys.argv[2],)).fetchone()[0])" "$work/data/document-library.sqlite3" "$work/docs/a.md" 2>&1)
check "a.md recorded" "$([ "$recorded" = 1 ] && echo yes || echo "$recorded")"
exit $failed
