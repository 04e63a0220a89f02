#!/usr/bin/env bash
# Pictures, formulas, comments and footnotes inside a paragraph, in the real window under Xvfb
# with openbox, keys one per event through XTEST: a picture inside running text is drawn (as is
# its block copy), Paragraph > Inline formula opens the formula editor and writes what is typed,
# Format > Inline comment writes a comment over the selection, one Backspace after a footnote
# reference removes it whole, and a flowchart's editor keeps the line being typed in view. The
# parts that edit end with Ctrl+S and the saved bytes read back.
# Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:40 bench/workspace/inline_objects_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: inline_objects_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
# word_at's awk stops at the first match; tesseract's broken pipe must not end the walk.
set +o pipefail
failures=0
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.08; done; }
saved_is() {
  local name=$1 want=$2 got
  got=$(cat "$work/doc/a.md")
  if [ "$got" = "$(printf '%b' "$want")" ]; then echo "ok   $name"; else
    echo "FAIL $name: saved $(printf '%q' "$got")"
    failed=1
  fi
}
# Rows of the window's text column holding the picture's pure red.
red_rows() {
  convert "$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -fill black +opaque '#ff0000' -fill white -opaque '#ff0000' \
    -scale 1x! -depth 8 -threshold 1% txt:- | awk -F'[,:]' '/#FFFFFF|white/ { print $2 }' | sort -n
}

mkdir -p "$work/doc" "$work/pics"
convert -size 96x48 xc:'#ff0000' "$work/pics/small.png"

# 1. The picture inside the paragraph and its block copy: two red bands.
printf 'A ![s](../pics/small.png) B\n\n![s](../pics/small.png)\n\nword here\n' >"$work/doc/a.md"
kova_start "$work/doc/a.md"
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 1
ocr_step 01-pictures "word" "!Image:"
bands=$(red_rows "$work/01-pictures.png" | awk 'NR == 1 || $1 > last + 1 { n++ } { last = $1 } END { print n + 0 }')
check "the inline picture and its block copy are both drawn" "$([ "$bands" -ge 2 ] && echo yes || echo "$bands red bands")"

# 2. Format > Inline comment over "here".
keys ctrl+End shift+ctrl+Left
click_word Format 0.8
click_word comment 1.5
ocr_step 02-comment
keys Escape
sleep 0.5
keys ctrl+s
sleep 1.5
ocr_step 03-comment-saved
saved_is "the inline comment is written over the selection" \
  'A ![s](../pics/small.png) B\n\n![s](../pics/small.png)\n\nword <!-- here -->'

# 3. Paragraph > Inline formula at the end of the document.
keys ctrl+End
click_word Paragraph 0.8
click_word Inline 1.5
ocr_step 04-formula-editor
keys x asciicircum 2
sleep 0.8
ocr_step 05-formula-typed
# Tesseract misses the white "Confirm" on green: the form's one accent-filled button, found by
# its colour in the document area (below the toolbar, right of the sidebar).
read -r cx cy < <(convert "$work/05-formula-typed.png" -crop "$((WIDTH - 260))x$((HEIGHT - 150))+$((X + 260))+$((Y + 150))" +repage \
  -fill black +opaque '#2F7D6F' -fill white -opaque '#2F7D6F' -trim \
  -format '%[fx:page.x + w / 2] %[fx:page.y + h / 2]' info:- 2>/dev/null) || true
[ -n "${cx:-}" ] || { echo "no formula form" >&2; exit 1; }
xdotool mousemove $((X + 260 + ${cx%.*})) $((Y + 150 + ${cy%.*})) click 1
sleep 1.5
keys ctrl+s
sleep 1.5
ocr_step 06-formula-saved
grep -qF '$x^2$' "$work/doc/a.md" && check "the inline formula is written" yes ||
  check "the inline formula is written" "saved $(tr '\n' '|' <"$work/doc/a.md")"
kova_stop

# 4. Backspace after a footnote reference.
printf 'Hello[^1] world here.\n\n[^1]: Note\n' >"$work/doc/a.md"
kova_start "$work/doc/a.md"
xdotool windowactivate --sync "$win" 2>/dev/null || true
keys ctrl+Home Right Right Right Right Right Right BackSpace
sleep 0.8
ocr_step 07-footnote-deleted "world" "!^1"
keys ctrl+s
sleep 1.5
saved_is "Backspace removes the footnote reference whole" 'Hello world here.\n\n[^1]: Note'
kova_stop

# 5. A flowchart's editor: Return and a new line typed at its end stay in view, drawn whole.
printf 'Intro\n\n```mermaid\nflowchart TD\n  A[Start] --> B{Is it?}\n  B -->|Yes| C[OK]\n  C --> D[Rethink]\n  D --> B\n  B ---->|No| E[End]\n```\n\nAfter\n' >"$work/doc/a.md"
kova_start "$work/doc/a.md"
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 2
ocr_step 08-diagram "After"
# The diagram's node labels are not read reliably: a click above and right of "After".
read -r ax ay < <(word_at After) || true
[ -n "${ax:-}" ] || { echo "no \"After\"" >&2; exit 1; }
xdotool mousemove $((ax + 290)) $((ay - 380)) click 1
sleep 1.5
ocr_step 09-diagram-editor "flowchart"
keys ctrl+End Return C space minus minus greater space D bracketleft F i n i s h e d bracketright
sleep 1
ocr_step 10-diagram-typed "D[Finished]"
kova_stop
echo "failures: $failures failed: $failed"
[ "$failures" -eq 0 ] && [ "$failed" -eq 0 ]
