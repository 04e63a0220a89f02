#!/usr/bin/env bash
# The font picker, the connection test and the clean-up confirmation in the real `kova` under
# Xvfb with openbox, clicks and keys through XTEST (en-US):
#   1. Appearance, Document font: the picker opens, "DejaVu Serif" typed and Enter stores it in
#      config.json, the field shows it and the document is drawn again;
#   2. Images, Test connection: "Connection successful" against a local stand-in PicGo Server,
#      "Connection failed: ..." once it is gone;
#   3. after a restart the field still shows DejaVu Serif;
#   4. Advanced, Restore default settings with a modified document: the confirmation, then the
#      question about the document, then the quit; the next start has default settings and the
#      same recent documents.
# Then screenshots of the picker with a query, the connection result and the clean-up
# confirmation in light and dark, zh-CN and en-US, land in OUT/.
#   BENCH_DISPLAY=:35 bench/settings_window/fonts_walk.sh KOVA OUT
set -uo pipefail
kova=$(realpath "${1:?usage: fonts_walk.sh KOVA OUT}")
out=$(realpath -m "${2:?usage: fonts_walk.sh KOVA OUT}")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$out
config_file=$work/com.kova.desktop/config.json
. "$here/walk_common.sh"
lang=en-US

# A stand-in PicGo Server: any answer is a server that is there.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_server() {
  python3 - "$port" >/dev/null 2>&1 <<'PY' &
import sys, http.server
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.send_response(200); self.send_header("Content-Type", "application/json"); self.end_headers()
        self.wfile.write(b'{"success":true,"result":[]}')
    do_GET = do_POST
    def log_message(self, *a): pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
PY
  server=$!
  sleep 0.5
}
start_server
trap 'kill ${pid:-} ${server:-} $bench_wm $bench_xvfb 2>/dev/null || true' EXIT

mkdir -p "$work/docs"
printf '# Notes\n\nSome text to watch while the font changes.\n\nA second paragraph.\n' >"$work/docs/notes.md"

# Where a word is in the settings window: the first match, or with a minimum x the first right of it.
find_word() {
  shot "$work/find.png"
  convert "$work/find.png" -crop "1000x620+$SX+$SY" -resize 200% "$work/find-crop.png"
  tesseract "$work/find-crop.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v x="$SX" -v y="$SY" -v w="$1" -v min="${2:-0}" \
      '$12 == w && x + ($7 + $9 / 2) / 2 >= min { printf "%d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2; exit }'
}
settings_text() {
  shot "$work/read.png"
  convert "$work/read.png" -crop "1000x620+$SX+$SY" -resize 200% "$work/read-crop.png"
  tesseract "$work/read-crop.png" - --psm 11 2>/dev/null
}
quit_kova() {
  xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.3
  xdotool key ctrl+q
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
}
# Starts kova on FILE over the data folder as it is ("fresh" wipes it first and writes
# $kova_config); the clean-up accepts only a folder named com.kova.desktop.
data=$work/com.kova.desktop
start_kova() {
  if [ "${2:-}" = fresh ]; then
    rm -rf "$data"
    mkdir -p "$data"
    printf '%s\n' "$kova_config" >"$data/config.json"
  fi
  local runtime name
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  name=$(basename "$1")
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$data" "$kova" "$1" >>"$work/kova.log" 2>&1 &
  pid=$!
  main=
  for _ in $(seq 200); do
    main=$(xdotool search --name "^$name" 2>/dev/null | head -1 || true)
    [ -n "$main" ] && break
    sleep 0.1
  done
  [ -n "$main" ] || { fail "no window for $name"; return 1; }
  sleep 3
  xdotool windowmove "$main" 0 0
  xdotool windowsize "$main" 400 900
  sleep 0.6
}
# The field of a font row: right of its label, at the control column's middle.
font_field_x() { echo $((SX + 1000 - 24 - 150)); }

kova_config=$(settings_config interfaceLanguage '"en-US"' themeMode '"light"' \
  imageHandlingSettings "{\"imageInsertStrategy\":\"upload\",\"uploadProvider\":\"picgo\",\"picgoServerUrl\":\"http://127.0.0.1:$port/upload\"}")
start_kova "$work/docs/notes.md" fresh || exit 1
open_settings || exit 1

# The font rows lie below the colour themes.
scroll_down() {
  xdotool mousemove $((SX + 600)) $((SY + 350))
  for _ in $(seq 10); do xdotool click 5; sleep 0.05; done
  sleep 0.6
}

# 1. Document font.
page 3
scroll_down
at=$(find_word Document)
doc_y=
if [ -n "$at" ]; then
  set -- $at
  doc_y=$2
  shot "$work/doc-before.png"
  xdotool mousemove "$(font_field_x)" "$doc_y" click 1
  sleep 1
  shot "$out/picker-open-en-US-light.png"
  xdotool type --delay 60 "DejaVu Serif"
  sleep 0.8
  shot "$out/picker-query-en-US-light.png"
  xdotool key Return
  sleep 1.2
  got=$(stored documentFontFamily)
  echo "documentFontFamily: $got"
  [ "$got" = "DejaVu Serif" ] || fail "config.json holds \"$got\""
  settings_text | grep -q "DejaVu Serif" || fail "the field does not show DejaVu Serif"
  shot "$work/doc-after.png"
  eval "$(xdotool getwindowgeometry --shell "$main")"
  a=$(convert "$work/doc-before.png" -crop "300x200+$((X + 60))+$((Y + 120))" +repage png:- | md5sum)
  b=$(convert "$work/doc-after.png" -crop "300x200+$((X + 60))+$((Y + 120))" +repage png:- | md5sum)
  [ "$a" != "$b" ] || fail "the document was not drawn again"
else
  fail "no Document font row"
fi

# 2. The connection test.
page 5
at=$(find_word Test)
if [ -n "$at" ]; then
  set -- $at
  test_at="$1 $2"
  xdotool mousemove "$1" "$2" click 1
  sleep 1.5
  shot "$out/connection-en-US-light.png"
  settings_text | grep -q "Connection successful" || fail "no \"Connection successful\""
  kill $server 2>/dev/null; wait $server 2>/dev/null
  xdotool mousemove "$1" "$2" click 1
  sleep 1.5
  shot "$out/connection-failed-en-US-light.png"
  settings_text | grep -q "Connection failed" || fail "no \"Connection failed\" once the server is gone"
else
  fail "no Test connection button"
fi

# 3. Kept after a restart.
quit_kova
start_kova "$work/docs/notes.md" || exit 1
open_settings && page 3 && scroll_down && { settings_text | grep -q "DejaVu Serif" || fail "DejaVu Serif not shown after the restart"; }

# 4. Restore default settings with a modified document.
xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.4
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 300)) $((Y + 280)) click 1
sleep 0.3
xdotool key ctrl+End
xdotool type --delay 50 " changed"
sleep 0.6
shot "$work/modified.png"
recent_before=$(sqlite3 "$data/document-library.sqlite3" "select path from entries order by path" 2>/dev/null
)
open_settings
page 7
for _ in $(seq 10); do xdotool click 5; sleep 0.05; done
sleep 0.6
clear_at=$(find_word Clear $((SX + 600)))
at=$(find_word Restore $((SX + 600)))
restore_at=$at
if [ -n "$at" ]; then
  set -- $at
  xdotool mousemove "$1" "$2" click 1
  sleep 1
  shot "$out/cleanup-confirm-en-US-light.png"
  at=$(find_word Restore $((SX + 300)))
  # The prompt's confirming button: "Restore default settings" right of Cancel.
  confirm=$(shot "$work/find.png"; convert "$work/find.png" -crop "1000x620+$SX+$SY" -resize 200% "$work/find-crop.png"
    tesseract "$work/find-crop.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v x="$SX" -v y="$SY" '$12 == "Cancel" { cy = $8 } cy && $12 == "Restore" && $8 >= cy - 10 && $8 <= cy + 10 { printf "%d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2; exit }')
  if [ -n "$confirm" ]; then
    set -- $confirm
    xdotool mousemove "$1" "$2" click 1
    sleep 1.5
    shot "$out/cleanup-unsaved-question.png"
    # The document's question comes first: its Discard answer lets the quit go on.
    eval "$(xdotool getwindowgeometry --shell "$main")"
    shot "$work/q.png"
    convert "$work/q.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/q-crop.png"
    # (Discard, white on amber, escapes the OCR: it sits between Save and Cancel.)
    q=$(tesseract "$work/q-crop.png" - --psm 11 tsv 2>/dev/null |
      awk -F'\t' -v x="$X" -v y="$Y" '$12 == "Save" { sx = $7 + $9 / 2; sy = $8 + $10 / 2 }
        $12 == "Cancel" && sy { printf "%d %d\n", x + sx / 2, y + (sy + $8 + $10 / 2) / 4; exit }')
    if [ -n "$q" ]; then
      set -- $q
      xdotool mousemove "$1" "$2" click 1
    else
      fail "no question about the modified document"
    fi
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "kova did not quit for the clean-up"
    # The clean-up runs in a copy of the program once this one has gone.
    sleep 4
    start_kova "$work/docs/notes.md" || exit 1
    font=$(stored documentFontFamily)
    echo "after the reset: documentFontFamily \"$font\""
    [ -z "$font" ] || [ "$font" = "{}" ] || fail "the settings were not reset ($font)"
    recent_after=$(sqlite3 "$data/document-library.sqlite3" "select path from entries order by path" 2>/dev/null
)
    echo "recent documents before: ${recent_before:0:200}"
    echo "recent documents after:  ${recent_after:0:200}"
    [ -n "$recent_before" ] && [ "$recent_before" = "$recent_after" ] || fail "the recent documents changed"
  else
    fail "no confirming button in the prompt"
  fi
else
  fail "no Restore default settings button"
fi
quit_kova

# Screenshots: the picker with a query, the connection result and the usage data confirmation,
# at the places the English pass found them.
start_server
for lang in en-US zh-CN; do
  for theme in light dark; do
    kova_config=$(settings_config interfaceLanguage "\"$lang\"" themeMode "\"$theme\"" \
      imageHandlingSettings "{\"imageInsertStrategy\":\"upload\",\"uploadProvider\":\"picgo\",\"picgoServerUrl\":\"http://127.0.0.1:$port/upload\"}")
    start_kova "$work/docs/notes.md" fresh || continue
    open_settings || continue
    if [ -n "$doc_y" ]; then
      page 3
      scroll_down
      xdotool mousemove "$(font_field_x)" "$doc_y" click 1
      sleep 1
      xdotool type --delay 60 "DejaVu"
      sleep 0.8
      shot "$out/picker-$lang-$theme.png"
      xdotool key Escape
      sleep 0.4
    fi
    if [ -n "${test_at:-}" ]; then
      page 5
      # Buttons end at the column's right edge; their widths follow the language.
      set -- $test_at
      xdotool mousemove $((SX + 1000 - 24 - 20)) "$2" click 1
      sleep 1.5
      shot "$out/connection-$lang-$theme.png"
    fi
    page 7
    # At the end of the page the last row stands at the bottom edge in every language.
    xdotool mousemove $((SX + 600)) $((SY + 350))
    for _ in $(seq 30); do xdotool click 5; sleep 0.03; done
    sleep 0.6
    [ "$lang" = en-US ] && clear_at=$(find_word Clear $((SX + 600)))
    if [ -n "${clear_at:-}" ]; then
      set -- $clear_at
      xdotool mousemove $((SX + 1000 - 24 - 20)) "$2" click 1
      sleep 1
      shot "$out/cleanup-confirm-$lang-$theme.png"
      xdotool key Escape
      sleep 0.4
    fi
    quit_kova
  done
done
pid=
echo "screenshots in $out"
echo "failures: $failures"
exit $((failures > 0))
