#!/usr/bin/env bash
# The explorer's file actions in the real window (Xvfb + openbox, xdotool through XTEST) over a
# folder of a few thousand files: a click on empty panel space, Down, F2, a name and Enter
# rename the open document's file and its tab follows; F2 to "b" beside b.md is refused with
# both files intact; the root row's hover control "New file" creates and opens a file; "Copy
# path" puts the path on the clipboard; then a folder of 2,000 files is renamed and the time
# until the tree shows it is put beside `find` over it.
# Usage: explorer_file_actions_walk.sh [KOVA] with LANG_UI (en-US|zh-CN) and THEME (light|dark);
# screenshots land in $OUT (default /tmp/explorer-actions-walk).
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
work=${OUT:-/tmp/explorer-actions-walk}
failures=0
rm -rf "$work/docs"
mkdir -p "$work/docs/big"
printf '# Alpha\n\ntext\n' >"$work/docs/a.md"
printf '# Beta\n' >"$work/docs/b.md"
for i in $(seq -w 1 3000); do printf '# n\n' >"$work/docs/n$i.md"; done
for i in $(seq 1 2000); do : >"$work/docs/big/f$i.md"; done
source "$here/kova_window.sh"
bench_display wm
kova_config=$(settings_config interfaceLanguage "\"${LANG_UI:-en-US}\"" themeMode "\"${THEME:-light}\"" \
  documentNavigationLayout '"left-tabs"')
kova_start "$work/docs/a.md"
sleep 3
# Panel geometry from the window's top-left: the root row at +139, rows of 30 px below it
# (big, a.md, b.md, ...), the panel's left margin at +7, the root row's "New file" control at +165.
echo "window at $X,$Y ${WIDTH}x$HEIGHT"
root_y=$((Y + 139))
row_y() { echo $((root_y + 30 * $1)); }
panel_x=$((X + 120))

sleep 5
# 1. The root row's hover control "New file": the create row, a name, Enter; the file opens.
# (A screenshot grabs the server and ends the hover, so none is taken until the click.)
for dx in 100 130 150 160 164; do xdotool mousemove "$((X + dx))" "$root_y"; sleep 0.3; done
xdotool mousemove "$((X + 165))" "$root_y"; sleep 0.6
xdotool click 1; sleep 0.8
shot "$work/create-row.png"
xdotool type --delay 40 "fresh"; xdotool key Return; sleep 2.5
[ "$(head -1 "$work/docs/fresh.md" 2>/dev/null)" = "# fresh" ] || { echo "fresh.md not made" >&2; failures=$((failures + 1)); }
title=$(xdotool getwindowname "$win")
case "$title" in fresh*) ;; *) echo "the new file did not open: $title" >&2; failures=$((failures + 1)) ;; esac
shot "$work/created.png"

# 1b. The folder of 2,000 files (row 1) renamed from the keyboard; the time from Enter until the
# tree's row reads the new name (a screenshot and tesseract every pass, so a few hundred ms of
# grain), beside `find` over the folder in the same run.
xdotool mousemove "$((X + 7))" "$(row_y 12)" click 1; sleep 0.5
xdotool key Down; sleep 0.2; xdotool key F2; sleep 0.6
xdotool key ctrl+a; xdotool type --delay 30 "bigger"
started=$(date +%s%N)
xdotool key Return
shown_ms=
polls=0
for _ in $(seq 60); do
  polls=$((polls + 1))
  shot "$work/poll.png"
  convert "$work/poll.png" -crop "200x30+$((X + 40))+$(($(row_y 1) - 15))" -resize 300% "$work/poll-row.png"
  if tesseract "$work/poll-row.png" - --psm 7 2>/dev/null | grep -q bigger; then
    shown_ms=$(( ($(date +%s%N) - started) / 1000000 ))
    break
  fi
done
find_started=$(date +%s%N)
find "$work/docs/bigger" >/dev/null
find_ms=$(python3 -c "print(f'{($(date +%s%N) - $find_started) / 1e6:.1f}')")
if [ -n "$shown_ms" ] && [ -d "$work/docs/bigger" ]; then
  echo "folder rename until the tree shows it: ${shown_ms} ms (${polls} looks of $((shown_ms / polls)) ms each);" \
    "find over it: ${find_ms} ms; ratio $(ratio "$shown_ms" "$find_ms")"
else
  echo "the renamed folder did not show" >&2
  failures=$((failures + 1))
fi

# 2. "Copy path" from b.md's context menu (row 3; its fifth item).
xdotool mousemove "$panel_x" "$(row_y 3)" click 3; sleep 0.8
shot "$work/menu.png"
xdotool mousemove "$((panel_x + 40))" "$(($(row_y 3) + 5 + 29 * 4 + 18))" click 1; sleep 0.6
copied=$(xclip -o -selection clipboard 2>/dev/null || true)
[ "$copied" = "$work/docs/b.md" ] || { echo "copied path: $copied" >&2; failures=$((failures + 1)); }

# 3. Empty panel space (the margin left of the rows), Down twice (big, a.md), F2, a name, Enter:
# the open document's file is renamed and its tab and the title follow.
xdotool key Escape
xdotool mousemove "$((X + 7))" "$(row_y 12)" click 1; sleep 0.5
xdotool key Down; sleep 0.2; xdotool key Down; sleep 0.3; xdotool key F2; sleep 0.8
shot "$work/rename-field.png"
xdotool type --delay 40 "renamed"; sleep 0.3
started=$(date +%s%N)
xdotool key Return
for _ in $(seq 100); do [ -f "$work/docs/renamed.md" ] && break; sleep 0.05; done
sleep 1.5
[ -f "$work/docs/renamed.md" ] && [ ! -e "$work/docs/a.md" ] || { echo "a.md was not renamed" >&2; failures=$((failures + 1)); }
# The renamed document's tab (not the active one now) shows its new name.
ocr_step after-rename renamed.md

# 4. F2 on renamed.md to "b.md" (b.md exists): refused, both files keep their bytes.
xdotool key F2; sleep 0.6
xdotool key ctrl+a; xdotool type --delay 40 "b.md"; xdotool key Return; sleep 1
shot "$work/refused.png"
[ "$(cat "$work/docs/b.md")" = "# Beta" ] && [ "$(head -1 "$work/docs/renamed.md")" = "# Alpha" ] ||
  { echo "a refused rename changed a file" >&2; failures=$((failures + 1)); }
[ "$(find "$work/docs" -maxdepth 1 -name '*.md' | wc -l)" -eq 3003 ] || { echo "files were lost or made" >&2; failures=$((failures + 1)); }

kova_stop
echo "failures: $failures; screenshots in $work"
