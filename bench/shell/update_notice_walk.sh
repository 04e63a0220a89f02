#!/usr/bin/env bash
# The real `kova` window with KOVA_UPDATE_SOURCE at a release API on 127.0.0.1 offering v9.9.9:
# the notice card appears in the bottom-right corner, a click on "View update" opens
# "Kova v9.9.9 is available", and "View release" hands the release page to the desktop's URL
# handler (a stand-in xdg-open first on PATH records it). Then the card in dark and in zh-CN,
# in the narrowest window (asked for 500 px, a document window keeps its 640 px minimum), and
# the dialog's portable case (a release with a .tar.gz archive). The card's compact layout of a
# window 500 px wide is drawn by `kova-tool ui-gallery --update-notice 500` (from KOVA's build
# tree), whose placement is checked and whose text is read.
#   bench/shell/update_notice_walk.sh [KOVA] [WORK_DIR]
# Leaves the screenshots and their crops in WORK_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kova=$(realpath "${1:-$root/build/test/kova}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
. "$root/bench/workspace/kova_window.sh"
bench_display wm

port=$((20000 + RANDOM % 20000))
page="https://web.test/kova-app/kova/releases/tag/v9.9.9"
# The server offers the release; with the file "$work/portable" present, also a portable archive.
python3 - "$port" "$work" "$page" <<'PY' &
import http.server, json, os, sys
port, work, page = int(sys.argv[1]), sys.argv[2], sys.argv[3]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        release = {"tag_name": "v9.9.9", "html_url": page, "published_at": "2026-12-01T08:00:00Z",
                   "body": "Intro line\n\n- **Faster** start and a calmer `editor`\n- Other\n\n## Download\nfiles",
                   "assets": []}
        if os.path.exists(os.path.join(work, "portable")):
            release["assets"] = [{"name": "kova-9.9.9-x86_64.tar.gz", "size": 10,
                                  "browser_download_url": "https://web.test/kova-app/kova/releases/download/v9.9.9/kova-9.9.9-x86_64.tar.gz"}]
        body = json.dumps(release).encode()
        with open(os.path.join(work, "requests.log"), "a") as f:
            f.write(self.path + "\n")
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
http.server.HTTPServer(("127.0.0.1", port), H).serve_forever()
PY
server=$!
trap 'kill ${pid:-} $server $bench_wm $bench_xvfb 2>/dev/null || true' EXIT
sleep 1

# The desktop's URL handler: records what it was handed.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened.log"
EOF
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
: >"$work/opened.log"

export KOVA_UPDATE_SOURCE="{\"api\":\"http://127.0.0.1:$port\",\"web\":\"https://web.test\",\"owner\":\"kova-app\",\"mirror\":\"http://127.0.0.1:$port/mirror/\"}"
printf '# Update walk\n\nText.\n' >"$work/walk.md"

# Where tesseract reads WORD lowest in the window (its centre, screen coordinates), or nothing:
# the buttons sit below the texts that may hold the same word.
locate() {
  shot "$work/locate.png"
  convert "$work/locate.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/locate-2x.png"
  tesseract "$work/locate-2x.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$1" -v x0="$X" -v y0="$Y" '$12 == w && $8 >= best { best = $8; at = sprintf("%d %d", x0 + ($7 + $9 / 2) / 2, y0 + ($8 + $10 / 2) / 2) } END { if (at) print at }' || true
}

view_update() {  # a click on the card's "View update": 22 from the right, the action row 58 up
  xdotool mousemove $((X + WIDTH - 22 - 16 - 40)) $((Y + HEIGHT - 44 - 14 - 16)) click 1
}

card_crop() {  # NAME: the bottom-right corner of the last screenshot
  convert "$work/$1.png" -crop "460x260+$((X + WIDTH - 460))+$((Y + HEIGHT - 260))" "$work/$1-card.png"
}

start() {  # the window at WIDTH_WANTED x 760
  kova_start "$work/walk.md"
  xdotool windowsize "$win" "$1" 760
  sleep 1.5
  eval "$(xdotool getwindowgeometry --shell "$win")"
}

# 1. Light, en-US, 1200 px: the card, then "View update", then "View release".
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
start 1200
shot "$work/card-light-1200.png"
card_crop card-light-1200
text=$(tesseract "$work/card-light-1200-card.png" - 2>/dev/null || true)
check "the card in the bottom-right corner" "$(grep -q 'new version of Kova' <<<"$text" && echo yes || echo "$text")"
check "the card shows the first list item" "$(grep -q 'Faster start' <<<"$text" && echo yes || echo "$text")"
view_update
sleep 1.5
shot "$work/dialog-view-release.png"
text=$(tesseract "$work/dialog-view-release.png" - 2>/dev/null || true)
check "the dialog opens" "$(grep -q 'Kova v9.9.9 is available' <<<"$text" && echo yes || echo "$text")"
check "the card is gone" "$(grep -q 'new version of Kova' <<<"$text" && echo "still there" || echo yes)"
at=$(locate release)
xdotool mousemove $at click 1
sleep 1.5
check "View release hands over the page" "$(grep -qxF "$page" "$work/opened.log" && echo yes || cat "$work/opened.log")"
kova_stop

# 2. Dark, zh-CN, the narrowest window: asked for 500 px, it stays at its minimum.
kova_config=$(settings_config themeMode '"dark"' interfaceLanguage '"zh-CN"')
start 500
check "the window keeps its 640 px minimum" "$([ "$WIDTH" -eq 640 ] && echo yes || echo "$WIDTH")"
shot "$work/card-dark-640-zh.png"
card_crop card-dark-640-zh
kova_stop

# 3. Dark, en-US, 1200 px and light, zh-CN, the narrowest window.
kova_config=$(settings_config themeMode '"dark"' interfaceLanguage '"en-US"')
start 1200
shot "$work/card-dark-1200.png"
card_crop card-dark-1200
# The close button's tooltip, the interface's own view below it after the pointer rests there.
xdotool mousemove $((X + WIDTH - 52)) $((Y + HEIGHT - 174))
sleep 1.2
shot "$work/card-close-tip.png"
convert "$work/card-close-tip.png" -crop "460x260+$((X + WIDTH - 460))+$((Y + HEIGHT - 260))" +repage -resize 300% \
  "$work/card-close-tip-3x.png"
text=$(tesseract "$work/card-close-tip-3x.png" - 2>/dev/null || true)
check "the close button's tooltip" "$(grep -q 'Dismiss this version' <<<"$text" && echo yes || echo "$text")"
xdotool mousemove $((X + 40)) $((Y + HEIGHT / 2))
kova_stop
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"zh-CN"')
start 500
shot "$work/card-light-640-zh.png"
card_crop card-light-640-zh
kova_stop

# 3b. The compact card of a window 500 px wide, drawn offscreen: 14 from the right, 38 from the
# bottom, 390 wide; light and dark, en-US and zh-CN.
tool=$(dirname "$kova")/../tools/kova-tool/kova-tool
for mode in light dark; do
  for language in en-US zh-CN; do
    at=$("$tool" ui-gallery "$work/card-$mode-500-$language.png" --mode "$mode" --language "$language" \
      --update-notice 500 2>/dev/null || true)
    check "the card at 500 px ($mode, $language)" \
      "$([ "$at" = '{"right": 14, "bottom": 38, "width": 390}' ] && echo yes || echo "$at")"
  done
done
convert "$work/card-light-500-en-US.png" -resize 200% "$work/card-500-2x.png"
text=$(tesseract "$work/card-500-2x.png" - 2>/dev/null || true)
check "the 500 px card reads" "$(grep -q 'new version of Kova' <<<"$text" && grep -q 'Remind me later' <<<"$text" && echo yes || echo "$text")"

# 4. The portable case: the archive is offered.
touch "$work/portable"
kova_config=$(settings_config themeMode '"light"' interfaceLanguage '"en-US"')
start 1200
view_update
sleep 1.5
shot "$work/dialog-portable.png"
convert "$work/dialog-portable.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/dialog-portable-2x.png"
text=$(tesseract "$work/dialog-portable-2x.png" - --psm 11 2>/dev/null || true)
check "the portable archive is offered" "$(grep -qi 'portable' <<<"$text" && echo yes || echo "$text")"
kova_stop
echo "screens in $work"
exit $failed
