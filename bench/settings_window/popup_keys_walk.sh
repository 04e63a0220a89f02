#!/usr/bin/env bash
# The shortcut editor's popup from the keyboard, in the real `kova` under openbox, keys through
# XTEST one at a time (en-US, ja-JP and zh-TW): Keyboard shortcuts, "bold" searched, a click on the Ctrl+B chip
# opens the popup; Tab ×4 reaches "Add binding", Space starts the recording, Ctrl+I is refused with its
# conflict, Escape cancels; Tab ×4 and Return start it again, Ctrl+Alt+J and Return store it;
# twelve more Tabs leave the popup open and the window unminimised. Then, in en-US, ja-JP and
# zh-TW, the General and Appearance pages, whose segments are read off the screenshots.
#   BENCH_DISPLAY=:75 bench/settings_window/popup_keys_walk.sh KOVA OUT
set -uo pipefail
kova=$(realpath "${1:?usage: popup_keys_walk.sh KOVA OUT}")
out=$(realpath -m "${2:?usage: popup_keys_walk.sh KOVA OUT}")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$out
. "$here/walk_common.sh"
key() { xdotool key --delay 100 "$1"; sleep 0.45; }
bold() {
  python3 - "$work/data/config.json" <<'PY' 2>/dev/null
import json, sys
s = json.load(open(sys.argv[1]))["app"]["settings"].get("shortcutPreferences")
v = json.loads(s["value_json"]) if s else {}
print(json.dumps(v.get("__windows", {}).get("bold", ""), separators=(",", ":")))
PY
}
read_settings() {  # the settings window's text
  shot "$work/read.png"
  convert "$work/read.png" -crop "${SW}x${SH}+${SX}+${SY}" -resize 200% "$work/read-crop.png"
  tesseract "$work/read-crop.png" - --psm 11 ${ocr_lang:+-l "$ocr_lang"} 2>/dev/null
}
mkdir -p "$work/docs"
printf '# Notes\n\nSome text.\n' >"$work/docs/notes.md"

# The popup in each language: what the search types, and words of the conflict message and of
# the popup's "Add binding" as tesseract reads them.
for lang in ${KOVA_WALK_LANGUAGES:-en-US ja-JP zh-TW}; do
  case $lang in
    ja-JP) search_word=太字 conflict_word=競合 add_word=割り当てを追加 ocr_lang=jpn+eng ;;
    zh-TW) search_word=粗體 conflict_word=請換一個組合 add_word=新增快速鍵 ocr_lang=chi_tra+eng ;;
    *) search_word=bold conflict_word=Conflictswith add_word=Addbinding ocr_lang= ;;
  esac
  kova_config=$(settings_config interfaceLanguage "\"$lang\"" themeMode '"light"')
  kova_start "$work/docs/notes.md"
  main=$win
  open_settings || exit 1
  SW=$WIDTH SH=$HEIGHT
  page 2
  xdotool mousemove $((SX + 212 + 24 + 120)) $((SY + 42 + 18 + 16)) click 1
  sleep 0.3
  LC_ALL=C.UTF-8 xdotool type --delay 80 "$search_word"
  sleep 0.8
  # The row's chip, right-aligned in the only row under "Markdown formatting".
  xdotool mousemove $((SX + SW - 80)) $((SY + 204)) click 1
  sleep 0.8
  shot "$work/popup-$lang.png"
  for _ in 1 2 3 4; do key Tab; done
  shot "$work/add-focused-$lang.png"
  key space
  key ctrl+i
  shot "$work/conflict-$lang.png"
  read_settings | tr -d ' ' | grep -qF "$conflict_word" || fail "$lang: no conflict message after Ctrl+I"
  key Return
  [ "$(bold)" = '""' ] || fail "$lang: the conflicting chord was stored: $(bold)"
  key Escape
  for _ in 1 2 3 4; do key Tab; done
  key Return
  key ctrl+alt+j
  shot "$work/captured-$lang.png"
  key Return
  [ "$(bold)" = '["Ctrl+B","Ctrl+Alt+J"]' ] || fail "$lang: stored $(bold)"
  for _ in $(seq 12); do key Tab; done
  shot "$work/after-tabs-$lang.png"
  text=$(read_settings)
  tr -d ' ' <<<"$text" | grep -qF "$add_word" || fail "$lang: twelve Tabs closed the popup"
  state=$(xprop -id "$sw" _NET_WM_STATE 2>/dev/null || true)
  grep -q HIDDEN <<<"$state" && fail "$lang: the settings window was minimised"
  key Escape; key Escape
  [ "$(tr -d '\n' <"$work/docs/notes.md")" = "# NotesSome text." ] || fail "$lang: the document changed: $(cat "$work/docs/notes.md")"
  kova_stop
done
ocr_lang=

# The segments' rows in three languages: General (the editing mode) and Appearance.
for lang in en-US ja-JP zh-TW; do
  kova_config=$(settings_config interfaceLanguage "\"$lang\"" themeMode '"light"')
  kova_start "$work/docs/notes.md"
  main=$win
  open_settings || continue
  SW=$WIDTH SH=$HEIGHT
  page 0; shot "$work/general-$lang.png"
  page 3; shot "$work/appearance-$lang.png"
  kova_stop
done
echo "failures: $failures"
[ "$failures" = 0 ]
