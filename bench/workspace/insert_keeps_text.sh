#!/usr/bin/env bash
# Link, footnote and table-of-contents insertion in the real `kova` window under Xvfb with
# openbox and xdotool: each case opens a file, selects with the keyboard, runs the command, types
# where the case says, saves with Ctrl+S and compares the saved file with what it should hold.
# The footnote and table of contents have no default keys and the toolbar row is empty, so the run
# binds them to Ctrl+Alt+F and Ctrl+Alt+T in its own settings. Not part of CI.
#
#   bench/workspace/insert_keeps_text.sh KOVA [WORK_DIR]
#
# Prints one line per case (ok or the saved bytes); leaves CASE-*.png in WORK_DIR. Exits 1 on a
# mismatch.
set -uo pipefail
kova=$(realpath "${1:?usage: insert_keeps_text.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/kova_window.sh"
bench_display wm

k() { xdotool key --delay 80 "$@"; sleep 0.4; }
status=0
# run NAME TEXT EXPECTED STEPS: STEPS is evaluated with the window open and the caret at the start.
run() {
  local name=$1 text=$2 want=$3 steps=$4 runtime
  printf '%b' "$text" >"$work/$name.md"
  rm -rf "$work/data"
  mkdir -p "$work/data"
  printf '%s' '{"app":{"settings":{"shortcutPreferences":{"value_json":"{\"__windows\":{\"insert-footnote\":[\"Ctrl+Alt+F\"],\"insert-toc\":[\"Ctrl+Alt+T\"]}}"}}}}' \
    >"$work/data/config.json"
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$work/$name.md" >"$work/$name.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --name "^$name.md" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "$name: no window"; status=1; return; }
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
  echo "$name: window at $X,$Y" >>"$work/geometry.txt"
  xdotool mousemove $((X + WIDTH / 2 - 100)) $((Y + HEIGHT / 2)) click 1
  sleep 0.5
  k ctrl+Home
  eval "$steps"
  sleep 1
  shot "$work/$name-after.png"
  k ctrl+s
  sleep 1.5
  kova_stop
  if [ "$(cat "$work/$name.md")" = "$(printf '%b' "$want")" ]; then
    echo "$name: ok"
  else
    echo "$name: saved $(od -c "$work/$name.md" | head -5)"
    status=1
  fi
}

# The link popover's address field, clicked (Tab does not reach it): it lies below the text
# field, at this offset from the window with the default layout (the window draws its own title
# bar, so the offset is from the top of its title bar).
URL_DX=${URL_DX:-453} URL_DY=${URL_DY:-230}
url_field() {
  xdotool mousemove $((X + URL_DX)) $((Y + URL_DY)) click 1
  sleep 0.4
}

run link-select 'x abc y\n' 'x [abc](https://q.example) y\n' \
  'k Right Right shift+Right shift+Right shift+Right; k ctrl+k; url_field; xdotool type --delay 60 https://q.example; k Return'
run link-caret 'see [ab](x) end\n' 'see [ab](x) end\n' 'k Right Right Right Right Right Right; k ctrl+k; k Return'
# After a table of contents or a footnote the text typed next goes where the command left the
# caret: before the selected block, and into the new definition at the document's end (in a long
# document the definition lies in another window than the selection). CASE-insert.png shows the
# document right after the command (SECONDS after it, 1.5 unless given).
inserted() { sleep "${1:-1.5}"; shot "$work/$name-insert.png"; }
toc_text='<!-- toc -->\n- [A](#a)\n  - [B](#b)\n<!-- /toc -->\n\n'
run toc '# A\n\npara text\n\n## B\n\nmore\n' \
  "# A\n\n${toc_text}notepara text\n\n## B\n\nmore\n" \
  'k Down Right Right Right Right Right shift+Right shift+Right shift+Right shift+Right; k ctrl+alt+t;
   inserted; xdotool type --delay 60 note'
run footnote 'Some words here.\n' 'Some words[^1] here.\n\n[^1]: note' \
  'k Right Right Right Right Right shift+Right shift+Right shift+Right shift+Right shift+Right; k ctrl+alt+f;
   inserted; xdotool type --delay 60 note'
long=
for i in $(seq 0 5500); do long+="Paragraph $i holds a few more words of plain text.\n\n"; done
run footnote-long "Some words here.\n\n${long%\\n}" "Some words[^1] here.\n\n${long%\\n}\n[^1]: note" \
  'k Right Right Right Right Right shift+Right shift+Right shift+Right shift+Right shift+Right; k ctrl+alt+f;
   inserted 5; xdotool type --delay 60 note'
exit $status
