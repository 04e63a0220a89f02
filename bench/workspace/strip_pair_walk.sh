#!/usr/bin/env bash
# A restored side-by-side pair in the real window's tab strip, under Xvfb with openbox: the data
# folder holds a saved layout of the folder "notes" with a.md and b.md as one pair and c.md
# alone; `kova notes` brings it back, and the strip shows one tab "a.md｜b.md" (both titles,
# the full-width bar between them) before "c.md". Typing into the pair puts the changed dot on
# that tab. Screenshots in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:21 THEME=light LANG_UI=en-US bench/workspace/strip_pair_walk.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: strip_pair_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
kova_config=$(settings_config themeMode "\"${THEME:-light}\"" interfaceLanguage "\"${LANG_UI:-en-US}\"")

notes="$work/notes"
rm -rf "$notes" "$work/data"
mkdir -p "$notes" "$work/data"
printf '# Alpha\n\nalpha text\n' >"$notes/a.md"
printf '# Bravo\n\nbravo text\n' >"$notes/b.md"
printf '# Charlie\n\ncharlie text\n' >"$notes/c.md"
printf '%s\n' "$kova_config" >"$work/data/config.json"
python3 - "$notes" "$work/data/kova-tab-layouts-v1.json" <<'PY'
import json, sys
folder, out = sys.argv[1], sys.argv[2]
def doc(name):
    return {"path": f"{folder}/{name}", "session": f"s-{name}", "mode": "Semantic", "dirty": False,
            "byte": 0, "fraction": 0.0, "selection": {"anchorByte": 0, "headByte": 0}}
book = {"windows": [{"id": 7,
                     "items": [{"Pair": {"left": 1, "right": 2, "focused": 1, "ratio": 0.5}}, {"Single": 3}],
                     "documents": {"1": doc("a.md"), "2": doc("b.md"), "3": doc("c.md")},
                     "active": 1, "folder": folder}]}
json.dump(book, open(out, "w"))
PY

runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$notes" >"$work/kova.log" 2>&1 &
pid=$!
win=
for _ in $(seq 200); do
  win=$(xdotool search --name "^a.md" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "no window" >&2; exit 1; }
sleep 3
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 0.5

# The tab strip's row, read at three times the size.
strip_text() {
  shot "$work/strip-full.png"
  local negate=()
  [ "${THEME:-light}" = dark ] && negate=(-negate)
  convert "$work/strip-full.png" -crop "$((WIDTH - 260))x30+$((X + 260))+$((Y + 43))" -resize 500% -colorspace Gray \
    "${negate[@]}" -threshold 60% "$work/strip-row.png"
  tesseract "$work/strip-row.png" - --psm 7 2>/dev/null || true
}
tag=${THEME:-light}-${LANG_UI:-en-US}
shot "$work/${tag}-01-restored.png"
row=$(strip_text)
echo "strip: $row"
case "$row" in
  # The tabs' icons and the small full-width bar read poorly: a title, "b.md" in the same tab,
  # then a later one.
  *md*b.md*md*) echo "ok   the pair's tab names both documents, before c.md" ;;
  *) echo "FAIL the strip reads \"$row\"" >&2; failures=$((failures + 1)) ;;
esac
# Typing into the pair's shown member marks the pair's tab as changed.
xdotool mousemove $((X + WIDTH / 4)) $((Y + HEIGHT / 2)) click 1
sleep 0.3
xdotool type --delay 40 "x"
sleep 1
shot "$work/${tag}-02-typed.png"
convert "$work/${tag}-02-typed.png" -crop "${WIDTH}x36+${X}+$((Y + 40))" "$work/${tag}-02-strip.png"
echo "$work/${tag}-01-restored.png $work/${tag}-02-strip.png"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ "$failures" -eq 0 ]
