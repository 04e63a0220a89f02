#!/usr/bin/env bash
# A pair coming back from a saved layout in the real window, under Xvfb with openbox. A fresh data
# folder gets a layouts file holding one window with alpha and bravo side by side at 50 %; kova
# starts without files and "Restore last workspace" on the home screen brings the pair back: both
# panes show their text and the divider sits at half the pair's width. A click on the divider
# and Home put it at 20 % (the screenshot's divider column and, after Ctrl+Q, the layouts file's
# ratio 0.2); a second run restores that 20 %, and End puts it at 80 % (0.8 after quitting).
# Each theme and language given runs; screenshots in OUT_DIR. Prints its checks and ends with the
# failure count. Not part of CI.
#   BENCH_DISPLAY=:40 THEMES="light dark" LANGS="en-US zh-CN" bench/workspace/restored_pair_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: restored_pair_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
# A failed check counts as a failure too.
walk_check() {
  check "$1" "$2"
  [ "$2" = yes ] || failures=$((failures + 1))
}
docs="$work/docs"
layouts="$work/data/kova-tab-layouts-v1.json"

# kova without files on the run's data folder; waits for its window.
start() {
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" >>"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name "Kova" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window" >&2; exit 1; }
  sleep 3
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  eval "$(xdotool getwindowgeometry --shell "$win")"
}
quit() {
  xdotool key ctrl+q
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid" 2>/dev/null || true
}
# Left x, top y, width, height of each word read in the window that starts with $1, one a line.
words_at() {
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 ${ocr_lang:+-l "$ocr_lang"} tsv 2>/dev/null |
    awk -F'\t' -v w="$1" -v x="$X" -v y="$Y" 'index($12, w) == 1 { printf "%d %d %d %d\n", x + $7 / 2, y + $8 / 2, $9 / 2, $10 / 2 }'
}
# The home screen's restore button, clicked where tesseract reads its first word (read again
# for a while: a loaded machine may paint the home screen late).
restore_click() {
  local rx= ry= _
  for _ in $(seq 10); do
    read -r rx ry < <(words_at "$restore_word" | awk '{ print $1 + $3 / 2, $2 + $4 / 2; exit }') || true
    [ -n "${rx:-}" ] && break
    sleep 1
  done
  if [ -z "${rx:-}" ]; then
    cp "$work/ocr.png" "$work/$tag-no-restore-button.png"
    echo "no \"$restore_word\" button: $tag-no-restore-button.png" >&2
    failures=$((failures + 1))
    return 1
  fi
  xdotool mousemove "$rx" "$ry" click 1
  sleep 2.5
}
# Columns of the window's row $2 (screen y) in screenshot $1 as "x r g b" lines.
row_pixels() {
  convert "$1" -crop "${WIDTH}x1+${X}+$2" +repage -depth 8 txt:- |
    awk -v x="$X" 'NR > 1 { split($1, at, /[,:]/); gsub(/[()]/, "", $2); split($2, c, ","); print x + at[1], c[1], c[2], c[3] }'
}
# The divider on row $2 of screenshot $1: the first run of exactly 8 columns of one colour that
# differs from both its neighbours and lies clear of the window's edges, printed as its left x.
divider_in() {
  row_pixels "$1" "$2" | awk -v left="$X" -v right=$((X + WIDTH)) '
    { col[NR] = $2 "," $3 "," $4; xs[NR] = $1 }
    END {
      i = 1
      while (i <= NR) {
        j = i
        while (j < NR && col[j + 1] == col[i]) j++
        if (j - i + 1 == 8 && i > 1 && j < NR && col[i - 1] != col[i] && col[j + 1] != col[i] &&
            xs[i] > left + 40 && xs[j] < right - 40) { print xs[i]; exit }
        i = j + 1
      }
    }'
}
# The pair's area on row $2 of screenshot $1 whose divider starts at x=$3: it begins one column
# before the first column in the panes' background (the colour right of the divider) and ends
# at the window's right edge.
area_left() {
  row_pixels "$1" "$2" | awk -v d="$3" '
    { col[$1] = $2 "," $3 "," $4; if (!first) first = $1 }
    END { bg = col[d + 8]; for (x = first; x < d; x++) if (col[x] == bg) { print x - 1; exit } }'
}
near() { python3 -c "print('yes' if abs($1 - $2) <= $3 else '$1 (want $2)')"; }
ratio_saved() {
  python3 - "$layouts" <<'PY'
import json, sys
b = json.load(open(sys.argv[1]))
pairs = [i["Pair"] for w in b["windows"] for i in w["items"] if "Pair" in i]
print(f"{pairs[0]['ratio']:.3f}" if pairs else "none")
PY
}
# The layouts file of an earlier quit: one window, alpha (7) and bravo (8) side by side.
write_layouts() {
  python3 - "$layouts" "$docs" "$1" <<'PY'
import json, sys
out, docs, ratio = sys.argv[1], sys.argv[2], float(sys.argv[3])
def doc(name, key):
    return {"path": f"{docs}/{name}.md", "session": key, "mode": "Semantic", "dirty": False,
            "revision": 0, "byte": 0, "fraction": 0, "selection": {"anchorByte": 0, "headByte": 0}}
book = {"windows": [{"id": 1, "items": [{"Pair": {"left": 7, "right": 8, "focused": 8, "ratio": ratio}}],
                     "documents": {"7": doc("alpha", "walk-alpha"), "8": doc("bravo", "walk-bravo")},
                     "active": 8, "folder": None}],
        "legacy_imported": True}
json.dump(book, open(out, "w"), separators=(",", ":"))
PY
}
# The divider on the screenshot $1, on a row near the window's foot: sets `row`, `dx` (empty
# when there is none) and `area_x`, the pair area's left edge.
find_divider() {
  row=$((Y + HEIGHT - 140))
  dx=$(divider_in "$1" "$row" || true)
  area_x=$X
  if [ -n "$dx" ]; then area_x=$(area_left "$1" "$row" "$dx"); fi
}
# A click on the divider found, the pointer moved off it so its hover colour does not stay,
# the key $1, and the screenshot $2.
divider_key() {
  xdotool mousemove $((dx + 4)) "$row" click 1
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 20))
  xdotool key "$1"
  sleep 0.6
  shot "$2"
}
# Where the divider is on screenshot $2 against the ratio $3 of the area; name $1.
divider_check() {
  local name=$1 shot=$2 want=$3 row dx
  row=$((Y + HEIGHT - 140))
  dx=$(divider_in "$shot" "$row" || true)
  if [ -z "$dx" ]; then
    walk_check "$name: divider found" "none on row $row"
    return
  fi
  local expect
  expect=$(python3 -c "print(round($area_x + $want * ($X + $WIDTH - $area_x)))")
  echo "$name: divider at x=$dx, area $area_x..$((X + WIDTH)), ${want} of it is x=$expect"
  walk_check "$name: divider at $(python3 -c "print(round($want * 100))") %" "$(near "$dx" "$expect" 2)"
}

for theme in ${THEMES:-light dark}; do
  for lang in ${LANGS:-en-US zh-CN}; do
    tag=$theme-$lang
    echo "== $tag"
    # Tesseract may read Chinese a character a word: the click looks for the label's first one.
    if [ "$lang" = zh-CN ]; then
      ocr_lang=chi_sim+eng restore_label=恢复上次工作区 restore_word=恢
    else
      ocr_lang= restore_label="Restore last workspace" restore_word=Restore
    fi
    rm -rf "$docs" "$work/data"
    mkdir -p "$docs" "$work/data"
    printf '# Alpha\n\nalpha text\n' >"$docs/alpha.md"
    printf '# Bravo\n\nbravo text\n' >"$docs/bravo.md"
    settings_config themeMode "\"$theme\"" interfaceLanguage "\"$lang\"" >"$work/data/config.json"
    write_layouts 0.5
    runtime=$(mktemp -d)
    chmod 700 "$runtime"

    # ---- run 1: the pair back at 50 %, then Home ----
    start
    ocr_step "$tag-01-home" "$restore_label"
    restore_click || true
    ocr_step "$tag-02-restored" "alpha text" "bravo text" "Alpha" "Bravo"
    find_divider "$work/$tag-02-restored.png"
    divider_check "$tag restored" "$work/$tag-02-restored.png" 0.5
    if [ -n "$dx" ]; then
      divider_key Home "$work/$tag-03-home-key.png"
      divider_check "$tag Home" "$work/$tag-03-home-key.png" 0.2
      ocr_step "$tag-03-home-key" "alpha" "bravo text"
    fi
    quit
    walk_check "$tag: ratio 0.2 saved at quit" "$(near "$(ratio_saved)" 0.2 0.001)"

    # ---- run 2: the 20 % back, then End ----
    start
    restore_click || true
    shot "$work/$tag-04-restored-20.png"
    find_divider "$work/$tag-04-restored-20.png"
    divider_check "$tag restored at 20" "$work/$tag-04-restored-20.png" 0.2
    ocr_step "$tag-04-restored-20" "alpha" "bravo text"
    if [ -n "$dx" ]; then
      divider_key End "$work/$tag-05-end-key.png"
      divider_check "$tag End" "$work/$tag-05-end-key.png" 0.8
      ocr_step "$tag-05-end-key" "alpha text" "bravo"
    fi
    quit
    walk_check "$tag: ratio 0.8 saved at quit" "$(near "$(ratio_saved)" 0.8 0.001)"
  done
done
echo "failures: $failures"
[ "$failures" -eq 0 ]
