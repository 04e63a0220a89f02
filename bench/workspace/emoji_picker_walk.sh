#!/usr/bin/env bash
# The emoji picker of the real window under Xvfb with openbox, by keyboard (xdotool through
# XTEST): "/", Up (the emoji group) and Enter on a new paragraph opens the picker with its
# placeholder; typing "heart" filters it; Down moves the highlight a row; Escape closes it and the document keeps its text; the picker again, "red
# heart" and Enter inserts the highlighted emoji (checked in the saved file). Each theme and language of
# THEMES and LANGS; screenshots land in OUT_DIR. Not part of CI. With EMOJI_OFFLINE=1 the cache
# stays empty (and there is no network): the picker's message is read whole, then Escape.
#   BENCH_DISPLAY=:35 bench/workspace/emoji_picker_walk.sh KOVA [OUT_DIR]
set -u
kova=$(realpath "${1:?usage: emoji_picker_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.2; done; }
expect() {
  if [ "$2" = yes ]; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
ocr_wait=0.8

# The catalogue in kova's cache before it starts (no network here): kova-tool fills the cache
# from the committed data served on the loopback, and kova finds it under its TMPDIR.
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${KOVA_TOOL:-$(dirname "$kova")/../tools/kova-tool/kova-tool}
export TMPDIR="$work/tmp"
rm -rf "$TMPDIR"
mkdir -p -m 700 "$TMPDIR" "$TMPDIR/kova-control-resources"
port=$((20000 + RANDOM % 20000))
(cd "$root/resources/emoji" && exec python3 -m http.server "$port" --bind 127.0.0.1) >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do grep -q Serving "$work/server.log" 2>/dev/null && break; sleep 0.1; done
[ "${EMOJI_OFFLINE:-0}" = 1 ] || "$tool" emoji index --cache "$TMPDIR/kova-control-resources/emoji/catalog-v1.json" \
  --mirror "http://127.0.0.1:$port/" >"$work/index.json"
kill "$server" 2>/dev/null || true

for theme in ${THEMES:-light dark}; do
  for lang in ${LANGS:-en-US zh-CN}; do
    tag="$theme-$lang"
    printf '# Walk\n\nhello world\n' >"$work/doc.md"
    kova_config=$(settings_config quickInsertEnabled true themeMode "\"$theme\"" interfaceLanguage "\"$lang\"")
    kova_start "$work/doc.md"
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool mousemove "$text_x" "$text_y" click 1
    sleep 0.3
    keys ctrl+End Return
    xdotool type --delay 120 '/'
    sleep 0.8
    keys Up Return  # from the first group back round to the last, the emoji
    sleep 1.5
    if [ "${EMOJI_OFFLINE:-0}" = 1 ]; then
      # Words from the message's end and the link: nothing of it is cut or covered.
      ocr_language "$lang"
      case $lang in
        ja-JP) words=(接続して 再試行) ;;
        zh-TW) words=(請連線後重試 重試) ;;
        zh-CN) words=(请联网后重试 重试) ;;
        *) words=("Connect to the internet" "retry." Retry) ;;
      esac
      sleep 4
      before=$failures
      ocr_step "emoji-$tag-offline" "${words[@]}" >/dev/null
      whole=$([ "$failures" = "$before" ] && echo yes || echo no)
      failures=$before
      expect "$tag the offline message is read whole" "$whole"
      ocr_lang=
      keys Escape
      kova_stop
      continue
    fi
    if [ "$lang" = en-US ]; then ocr_step "emoji-$tag-open" "Chinese" >/dev/null; else shot "$work/emoji-$tag-open.png"; fi
    xdotool type --delay 120 'heart'
    sleep 0.6
    xdotool mousemove 5 5  # no cell under the pointer
    keys Down
    shot "$work/emoji-$tag-heart.png"
    keys Escape
    sleep 0.8
    shot "$work/emoji-$tag-closed.png"
    grep -qF 'hello world' "$work/doc.md" && kept=yes || kept=no
    expect "$tag escape closes the picker, the text stays" "$kept"
    keys BackSpace  # the "/" that opened the first picker
    xdotool type --delay 120 '/'
    sleep 0.8
    keys Up Return
    sleep 1.2
    xdotool type --delay 120 'red heart'
    sleep 0.6
    keys Return
    sleep 0.6
    keys ctrl+s
    sleep 1.5
    grep -qF "$(printf '\xe2\x9d\xa4')" "$work/doc.md" && picked=yes || picked=no
    expect "$tag \"red heart\" and Enter inserts the heart" "$picked"
    kova_stop
  done
done
echo "screenshots in $work; $failures failures"
[ "$failures" -eq 0 ]
