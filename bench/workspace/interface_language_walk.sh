#!/usr/bin/env bash
# The screens that carry texts of lower layers, in the real `kova` window under Xvfb with openbox
# and XTEST keys, once per interface language (en-US, ja-JP, zh-TW; LANG stays en_US.UTF-8):
#   1. a document with a bad formula, a bad diagram, an unreadable image, an inline image label,
#      a comment block and a table of contents;
#   2. a table paste wider than a table may grow, refused;
#   3. ":smi" typed with no emoji data to be had (an empty cache, no network);
#   4. Ctrl+S on a document whose folder cannot be written to (chattr +i);
#   5. a rename in the explorer to a name that exists, refused;
#   6. a 100 MB document shot while it reads and indexes.
# Every step leaves a screenshot in OUT_DIR/LANG/; on the en-US ones tesseract must read the
# English texts named below. The others are for a reader to look at: no Chinese outside the
# document's own text in ja-JP, only traditional Chinese in zh-TW. Not part of CI.
#   BENCH_DISPLAY=:93 bench/workspace/interface_language_walk.sh KOVA [OUT_DIR] [LANGS]
set -uo pipefail
kova=$(realpath "${1:?usage: interface_language_walk.sh KOVA [OUT_DIR] [LANGS]}")
out=$(realpath -m "${2:-$(mktemp -d)}")
langs=${3:-en-US ja-JP zh-TW}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$out
. "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
# No emoji data to be had: an empty temporary folder (where the catalogue is cached) and every
# download sent to a closed port.
export TMPDIR=$out/tmp http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 ALL_PROXY=http://127.0.0.1:9
mkdir -p "$TMPDIR"
locked=
trap 'kill ${pid:-} $bench_wm $bench_xvfb 2>/dev/null; [ -n "$locked" ] && chattr -i $locked 2>/dev/null; true' EXIT

failures=0
ocr_wait=1.0
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.2; done; }
# The centre (screen coordinates) of the first word WORD that tesseract reads in the window,
# then its right and left edges.
find_word() {
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$1" -v x="$X" -v y="$Y" \
      '$12 == w { printf "%d %d %d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2, x + ($7 + $9) / 2, x + $7 / 2; exit }'
}
click_word() {
  local at
  at=$(find_word "$1")
  [ -n "$at" ] || { echo "no \"$1\" on screen" >&2; failures=$((failures + 1)); return 1; }
  set -- $at
  xdotool mousemove "$1" "$2" click 1
  sleep 0.5
}
click_after() {
  local at
  at=$(find_word "$1")
  [ -n "$at" ] || { echo "no \"$1\" on screen" >&2; failures=$((failures + 1)); return 1; }
  set -- $at
  xdotool mousemove "$(($3 + 2))" "$2" click 1
  sleep 0.5
}
# A screenshot of the screen as OUT_DIR/LANG/NAME.png; in en-US tesseract reads the window
# (as it stands and inverted, for the light-on-dark toasts) and each WORD must be among what it
# reads.
step() {
  local name=$1 text word
  shift
  sleep "$ocr_wait"
  shot "$work/$ui/$name.png"
  [ "$ui" = en-US ] || return 0
  convert "$work/$ui/$name.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-a.png"
  convert "$work/ocr-a.png" -negate "$work/ocr-b.png"
  text=$(tesseract "$work/ocr-a.png" - --psm 11 2>/dev/null; tesseract "$work/ocr-b.png" - --psm 11 2>/dev/null)
  printf '%s\n' "$text" >"$work/$ui/$name.txt"
  for word in "$@"; do
    grep -qF -- "$word" <<<"$text" || { echo "$ui/$name: no \"$word\"" >&2; failures=$((failures + 1)); }
  done
}
start() {
  kova_config=$(settings_config interfaceLanguage "\"$ui\"" documentNavigationLayout "\"${2:-right-outline}\"")
  kova_start "$1" || { failures=$((failures + 1)); return 1; }
  xdotool windowactivate --sync "$win" 2>/dev/null || true
}

printf '<!-- toc -->\n- [Walk](#walk)\n<!-- /toc -->\n\n# Walk\n\nA formula $\\frac{1}{$ ends here.\n\n$$\n\\frac{1}{\n$$\n\n' >"$out/page.md"
printf '```mermaid\nnotadiagram here\n```\n\n```mermaid\nsequenceDiagram\n  A->>\n```\n\n' >>"$out/page.md"
printf '# Objects\n\n![shot](broken.png) and ![missing](gone.png)\n\n![block](broken.png)\n\n' >"$out/objects.md"
printf '<!-- a comment block -->\n\n| Alpha | Beta |\n| --- | --- |\n| one | two |\n\nLast line.\n' >>"$out/objects.md"
printf 'not a picture' >"$out/broken.png"
python3 -c "print('\t'.join(f'c{i}' for i in range(140)))" >"$out/wide.tsv"
bench_corpus synthetic 100 "$out/big.md"

for ui in $langs; do
  mkdir -p "$out/$ui"
  rm -rf "$TMPDIR"/kova-control-resources
  # 1. The page of rendering failures.
  rm -rf "$out/doc" && mkdir -p "$out/doc" && cp "$out/page.md" "$out/objects.md" "$out/broken.png" "$out/doc/"
  start "$out/doc/page.md" || continue
  sleep 2
  step 01-render-errors Unknown Mermaid formula
  kova_stop
  # 2-4 on the page of objects.
  start "$out/doc/objects.md" || continue
  sleep 2
  step 01b-objects damaged
  # 2. The wide table pasted into a cell.
  xclip -selection clipboard -i <"$out/wide.tsv"
  click_after one && keys ctrl+v
  step 02-table-paste kept
  # 3. Emoji completion with no data.
  keys Escape
  click_word Last && keys End
  xdotool type --delay 120 ' :smi'
  step 03-emoji-waiting
  sleep 6
  step 04-emoji-offline unavailable
  keys Escape BackSpace BackSpace BackSpace BackSpace BackSpace
  # 4. A change, then a save that cannot be written.
  xdotool type --delay 60 ' more'
  locked="$out/doc"
  chattr +i $locked
  keys ctrl+s
  step 05-save-failed save
  chattr -i $locked
  locked=
  kova_stop

  # 5. The explorer: a.md renamed to b.md beside b.md.
  rm -rf "$out/docs" && mkdir -p "$out/docs"
  printf '# Alpha\n\ntext\n' >"$out/docs/a.md"
  printf '# Beta\n' >"$out/docs/b.md"
  start "$out/docs/a.md" left-tabs || continue
  sleep 3
  # The panel's rows from the window's top-left: the root row at +139, rows of 30 px below it.
  xdotool mousemove "$((X + 7))" "$((Y + 139 + 30 * 12))" click 1; sleep 0.5
  keys Down F2
  sleep 0.5
  keys ctrl+a
  xdotool type --delay 40 "b.md"
  keys Return
  step 06-rename-refused exists
  [ "$(cat "$out/docs/b.md")" = "# Beta" ] || { echo "$ui: the refused rename changed b.md" >&2; failures=$((failures + 1)); }
  kova_stop

  # 6. The 100 MB document while it reads and indexes: shots from the first frame on.
  cp "$out/big.md" "$out/walk-big.md"
  rm -rf "$work/data" && mkdir -p "$work/data"
  settings_config interfaceLanguage "\"$ui\"" >"$work/data/config.json"
  runtime=$(mktemp -d) && chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$out/walk-big.md" >"$work/kova.log" 2>&1 &
  pid=$!
  for i in 1 2 3 4 5 6 7 8; do sleep 0.5; shot "$out/$ui/07-big-$i.png"; done
  eval "$(xdotool getwindowgeometry --shell "$(xdotool search --name '^walk-big' | head -1)")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  xdotool key ctrl+End
  ocr_wait=0.3 step 08-big-end-indexing
  sleep 4
  step 09-big-later
  kova_stop
  rm -rf "$runtime" "$out/walk-big.md"
done

echo "failures: $failures; screenshots in $out"
exit $((failures > 0))
