#!/usr/bin/env bash
# Drives the real kova's export and print under Xvfb with openbox and xdotool (XTEST) on a
# document of 5,000 headings (one line holds a formula, so the export has a writer note):
# Ctrl+Shift+E, a path typed into the save dialog, Enter writes the HTML while the Markdown file
# keeps its bytes (screenshots of the running and the completed-with-notes notices); a target
# with the wrong extension gives the failed notice; Ctrl+P opens the print dialog while the
# temporary "kova-print-" folder exists, Escape closes it and the folder is gone.
#
#   bench/workspace/export_print_walk.sh build/test/src/kova /tmp/export-walk [THEME] [LANGUAGE]
set -euo pipefail
kova=$(realpath "$1")
work=${2:-/tmp/kova-export-walk}
theme=${3:-light}
language=${4:-en-US}
mkdir -p "$work/shots"
source "$(dirname "$0")/kova_window.sh"
export BENCH_DISPLAY=${BENCH_DISPLAY:-:127}
bench_display wm
# The print's temporary folder lands here, where the walk can look for it.
export TMPDIR="$work/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

doc="$work/headings.md"
python3 - "$doc" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write("Formula $x^2$ in the first line.\n\n")
    for i in range(5000):
        f.write(f"# Heading {i}\n")
PY
sum_before=$(sha256sum "$doc" | cut -d' ' -f1)
failures=0
tag="$theme-$language"
print_folders() { find "$TMPDIR" -maxdepth 1 -name 'kova-print-*' | wc -l; }

kova_config=$(settings_config themeMode "\"$theme\"" interfaceLanguage "\"$language\"")
kova_start "$doc"
xdotool mousemove "$text_x" "$text_y" click 1
sleep 0.5

# 1. Ctrl+Shift+E, a path, Enter.
target="$work/headings-$tag.html"
rm -f "$target"
xdotool key ctrl+shift+e
sleep 1.5
shot "$work/shots/save-dialog-$tag.png"
xdotool key ctrl+a
xdotool type --delay 5 "$target"
xdotool key Return
sleep 0.15
shot "$work/shots/export-running-$tag.png"
for _ in $(seq 100); do [ -f "$target" ] && break; sleep 0.1; done
sleep 0.6
shot "$work/shots/export-complete-notes-$tag.png"
if [ -f "$target" ]; then
  echo "written: $target ($(stat -c %s "$target") bytes, $(grep -c '<h1' "$target") headings)"
else
  echo "no HTML written" >&2
  failures=$((failures + 1))
fi
[ "$(sha256sum "$doc" | cut -d' ' -f1)" = "$sum_before" ] || { echo "the Markdown file changed" >&2; failures=$((failures + 1)); }
sleep 3.5

# 2. A target the HTML writer refuses.
xdotool key ctrl+shift+e
sleep 1.5
xdotool key ctrl+a
xdotool type --delay 5 "$work/wrong-$tag.txt"
xdotool key Return
sleep 0.8
shot "$work/shots/export-failed-$tag.png"
[ ! -e "$work/wrong-$tag.txt" ] || { echo "a refused target was written" >&2; failures=$((failures + 1)); }
sleep 3.5

# 3. Ctrl+P, then Escape.
xdotool key ctrl+p
for _ in $(seq 100); do [ "$(print_folders)" -gt 0 ] && break; sleep 0.1; done
dialog=
for _ in $(seq 100); do
  dialog=$(xdotool search --onlyvisible --name '^Print$|^打印$' 2>/dev/null | head -1 || true)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || { echo "no print dialog" >&2; failures=$((failures + 1)); }
sleep 0.5
shot "$work/shots/print-dialog-$tag.png"
echo "print folders while the dialog is open: $(print_folders)"
xdotool key Escape
sleep 1
shot "$work/shots/print-dismissed-$tag.png"
left=$(print_folders)
echo "print folders after Escape: $left"
[ "$left" -eq 0 ] || failures=$((failures + 1))
[ "$(sha256sum "$doc" | cut -d' ' -f1)" = "$sum_before" ] || { echo "the Markdown file changed" >&2; failures=$((failures + 1)); }
kova_stop
echo "failures: $failures"
exit "$failures"
