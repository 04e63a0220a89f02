#!/usr/bin/env bash
# The table insertions in the real `kova` window under Xvfb with openbox and xdotool (keys through
# XTEST): the size popover (Ctrl+Shift+T, Return) at the end of a list item, at the end of a quote
# line and inside a fenced code block (refused, the status shows it), and quick insert's table at
# the end of a list item. After each insertion Ctrl+S, and cmark-gfm must read the new empty table
# inside the list item or the quote; then Ctrl+Z and Ctrl+S, and the file must hold its first
# bytes again. Screenshots of each step stay in WORK_DIR. Not part of CI.
#
#   bench/tables/table_insert_keys.sh KOVA [WORK_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: table_insert_keys.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../workspace/kova_window.sh"
bench_display wm

cat >"$work/original.md" <<'EOF'
- first item
- second item

> quoted line

```
code line
```

<p>html para</p>
EOF
cp "$work/original.md" "$work/doc.md"

# Where the table stands in cmark-gfm's reading: the innermost li or blockquote around it.
container_of_table() {
  cmark-gfm -e table --unsafe "$work/doc.md" | python3 -c '
import html.parser, sys
class P(html.parser.HTMLParser):
    def __init__(s):
        super().__init__(); s.stack = []; s.found = []
    def handle_starttag(s, t, a):
        if t == "table": s.found.append(next((x for x in reversed(s.stack) if x in ("li", "blockquote")), "top"))
        s.stack.append(t)
    def handle_endtag(s, t):
        while s.stack and s.stack.pop() != t: pass
p = P(); p.feed(sys.stdin.read()); print(" ".join(p.found) or "none")'
}

check() {  # NAME WANT
  local got
  got=$(container_of_table)
  if [ "$got" = "$2" ]; then echo "ok   $1: table in $got"; else echo "FAIL $1: table in $got, want $2"; failed=1; fi
}

undo_check() {  # NAME
  xdotool key ctrl+z
  sleep 2
  xdotool key ctrl+s
  sleep 2
  if cmp -s "$work/original.md" "$work/doc.md"; then echo "ok   $1: Ctrl+Z restores the bytes"
  else echo "FAIL $1: Ctrl+Z leaves"; diff "$work/original.md" "$work/doc.md" || true; failed=1; fi
  shot "$work/undo-$(echo "$1" | tr ' ' '-').png"
}

# Each insertion runs in a fresh window on the first bytes.
fresh() {  # SHOT
  cp "$work/original.md" "$work/doc.md"
  kova_start "$work/doc.md" || exit 1
  shot "$work/$1"
}

# 1. The popover at the end of the first list item.
fresh 0-opened.png
xdotool key ctrl+Home End
sleep 0.5
xdotool key ctrl+shift+t
sleep 1
shot "$work/1a-popover.png"
xdotool key Return
sleep 1
shot "$work/1b-list-item.png"
xdotool key ctrl+s
sleep 2
cp "$work/doc.md" "$work/1-saved.md"
check "popover in a list item" li
undo_check "popover in a list item"
kova_stop

# 2. The popover at the end of the quote line: a click right of its text (screen coordinates of
#    the default theme and window size).
fresh 2-opened.png
xdotool mousemove 440 363 click 1
sleep 0.5
xdotool key End
sleep 0.5
xdotool key ctrl+shift+t
sleep 1
xdotool key Return
sleep 1
shot "$work/2-quote.png"
xdotool key ctrl+s
sleep 2
cp "$work/doc.md" "$work/2-saved.md"
check "popover in a quote" blockquote
undo_check "popover in a quote"
kova_stop

# 3. The popover inside the code block: refused, the status says so, nothing changes.
fresh 3-opened.png
xdotool mousemove 450 463 click 1
sleep 0.5
xdotool key End
sleep 0.5
xdotool key ctrl+shift+t
sleep 1
xdotool key Return
sleep 1
shot "$work/3-code-refused.png"
xdotool key ctrl+s
sleep 2
if cmp -s "$work/original.md" "$work/doc.md"; then echo "ok   popover in a code block: the text stays"
else echo "FAIL popover in a code block changed the text"; failed=1; fi
kova_stop

# 4. Quick insert's table in a new list item after the second: Return opens the item, "/" opens
#    the list, Down twice reaches the table group, Return inserts its default size.
fresh 4-opened.png
xdotool mousemove 460 305 click 1
sleep 0.5
xdotool key End
sleep 0.5
xdotool key Return
sleep 0.5
xdotool type --delay 80 /
sleep 1
xdotool key Down Down
sleep 0.5
shot "$work/4a-quick-insert.png"
xdotool key Return
sleep 1
shot "$work/4b-quick-insert-table.png"
xdotool key ctrl+s
sleep 2
cp "$work/doc.md" "$work/4-saved.md"
check "quick insert in a list item" li
xdotool key ctrl+z  # the table; the next undo takes the new item
sleep 1
undo_check "quick insert in a list item"
kova_stop

# 5. The popover inside the HTML paragraph, near "html" and " para": the paragraph is closed, the table
#    follows as an HTML block of its own, and the rest of the paragraph is reopened after it.
fresh 5-opened.png
xdotool mousemove 700 "${html_y:-563}" click 1
sleep 0.5
xdotool key End Left Left Left Left Left
sleep 0.5
xdotool key ctrl+shift+t
sleep 1
xdotool key Return
sleep 1
shot "$work/5-html-paragraph.png"
xdotool key ctrl+s
sleep 2
cp "$work/doc.md" "$work/5-saved.md"
check "popover in an HTML paragraph" top
if grep -q '^<p>html *</p>$' "$work/doc.md" && grep -q '^<p> *para</p>$' "$work/doc.md" &&
  grep -q '^<table data-kova-table="semantic"><tbody><tr><th><p></p></th>' "$work/doc.md"; then
  echo "ok   popover in an HTML paragraph: closed, table, reopened"
else echo "FAIL popover in an HTML paragraph:"; cat "$work/doc.md"; failed=1; fi
undo_check "popover in an HTML paragraph"
kova_stop

echo "screenshots in $work"
exit $failed
