#!/usr/bin/env bash
# Wrapped Chinese and Japanese lines of the document window's panels in the real `kova` under
# openbox, in ja-JP and zh-TW (KOVA_WALK_LANGUAGES): the outline card's message on a document
# without headings, and the lint popup (a click on the status cluster's lint trigger) on a
# document whose headings skip levels. Screenshots and crops (*-outline-crop.png,
# *-lint-crop.png) in OUT for looking at; fails when a window is missing.
#   BENCH_DISPLAY=:60 bench/workspace/panel_phrase_wrap_walk.sh KOVA OUT
set -uo pipefail
kova=$(realpath "${1:?usage: panel_phrase_wrap_walk.sh KOVA OUT}")
work=$(realpath -m "${2:?usage: panel_phrase_wrap_walk.sh KOVA OUT}")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
. "$here/kova_window.sh"
bench_display wm
failures=0
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }
crop() { convert "$1" -crop "$2" "$3"; }

printf 'No headings here, only a paragraph of text.\n\nAnd a second one.\n' >"$work/plain.md"
python3 - "$work/levels.md" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(40):
        f.write(("### " if i % 4 == 1 else "# ") + f"Heading {i}\n")
PY

for lang in ${KOVA_WALK_LANGUAGES:-ja-JP zh-TW}; do
  # The outline card at its default place: 16 px in from the editor's right edge, 168 px down,
  # 220 px wide.
  kova_config=$(settings_config interfaceLanguage "\"$lang\"" themeMode '"light"' markdownLintEnabled false)
  kova_start "$work/plain.md" || { fail "$lang: no window"; continue; }
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove "$text_x" "$text_y" click 1
  sleep 1.5
  shot "$work/$lang-outline.png"
  crop "$work/$lang-outline.png" "260x200+$((X + WIDTH - 16 - 240))+$((Y + 150))" "$work/$lang-outline-crop.png"
  kova_stop

  # The lint popup above the rightmost trigger, 16 px from the right and 14 px from the bottom.
  kova_config=$(settings_config interfaceLanguage "\"$lang\"" themeMode '"light"' zoomControlVisible false \
    writingStatsVisible false markdownLintEnabled true markdownLintIndicatorVisible true)
  kova_start "$work/levels.md" || { fail "$lang: no lint window"; continue; }
  eval "$(xdotool getwindowgeometry --shell "$win")"
  sleep 2
  xdotool mousemove $((X + WIDTH - 16 - 30)) $((Y + HEIGHT - 14 - 14)) click 1
  sleep 1
  shot "$work/$lang-lint.png"
  crop "$work/$lang-lint.png" "420x520+$((X + WIDTH - 430))+$((Y + HEIGHT - 560))" "$work/$lang-lint-crop.png"
  xdotool key Escape
  kova_stop
done
echo "failures: $failures"
[ "$failures" = 0 ]
