#!/usr/bin/env bash
# Screenshots of the window follow-ups in the real `kova` window under Xvfb with openbox, for
# each of en-US, zh-CN and ja-JP in the light and the dark theme: the statistics popup; the
# outline card beside a document of long lines at 1280, 1000 and 820 px with the sidebar open;
# the tooltip of a toolbar button and of an outline row (one style). For a reader to look at;
# on the en-US ones tesseract must read the popup's longest label whole. Not part of CI.
#   BENCH_DISPLAY=:93 bench/workspace/window_followups_shots.sh KOVA [OUT_DIR]
set -uo pipefail
kova=$(realpath "${1:?usage: window_followups_shots.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
long=$(printf 'A long line of plain words that runs well past the width of the text column %.0s' 1 2 3)
printf '# Alpha\n\n%s\n\n## Beta\n\n%s\n\n## Gamma\n\n%s\n' "$long" "$long" "$long" >"$work/long.md"

for language in en-US zh-CN ja-JP; do
  for theme in light dark; do
    tag=$language-$theme
    kova_config=$(settings_config interfaceLanguage "\"$language\"" themeMode "\"$theme\"" zoomControlVisible false \
      readingTimeVisible true documentNavigationLayout '"right-outline"' outlineVisible true)
    kova_start "$work/long.md" || { failures=$((failures + 1)); continue; }
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    # The statistics popup from the rightmost trigger.
    xdotool mousemove $((X + WIDTH - 46)) $((Y + HEIGHT - 28)) click 1
    sleep 0.8
    shot "$work/stats-$tag.png"
    if [ "$language" = en-US ]; then
      convert "$work/stats-$tag.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr.png"
      text=$(tesseract "$work/ocr.png" - --psm 11 2>/dev/null; convert "$work/ocr.png" -negate - | tesseract - - --psm 11 2>/dev/null)
      for word in statistics "Visible characters"; do
        grep -qiF -- "$word" <<<"$text" || { echo "$tag: the popup lacks \"$word\"" >&2; failures=$((failures + 1)); }
      done
    fi
    xdotool key Escape
    sleep 0.3
    # The outline card, opened with the toolbar's outline button, at three widths.
    xdotool windowsize "$win" 1280 900
    sleep 1.2
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove $((X + WIDTH - 68)) $((Y + 94)) click 1
    sleep 1
    for w in 1280 1000 820; do
      xdotool windowsize "$win" "$w" 900
      sleep 1.2
      eval "$(xdotool getwindowgeometry --shell "$win")"
      shot "$work/outline-$w-$tag.png"
    done
    xdotool windowsize "$win" 1280 900
    sleep 1.2
    eval "$(xdotool getwindowgeometry --shell "$win")"
    # Tooltips: a toolbar button (Bold), then the card's first row.
    xdotool mousemove $((X + 317)) $((Y + 94))
    sleep 1.6
    shot "$work/tooltip-toolbar-$tag.png"
    xdotool mousemove $((X + WIDTH - 173)) $((Y + 233))
    sleep 1.6
    shot "$work/tooltip-outline-$tag.png"
    kova_stop
  done
done
echo "failures: $failures; screenshots in $work"
exit $((failures > 0))
