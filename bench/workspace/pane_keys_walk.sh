#!/usr/bin/env bash
# F6 and Shift+F6 in the real `kova` under openbox, keys through XTEST one at a time: from the
# document to the outline, the explorer, the status cluster and the update card (a release offered from
# 127.0.0.1), and round to the document; the card stays while it holds the keyboard (past its
# 12 s), and Escape from each pane gives the keyboard back to the document at its caret (a
# typed letter lands there, read back from the saved file).
#   bench/workspace/pane_keys_walk.sh [KOVA] [WORK_DIR]
# Leaves the screenshots in WORK_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kova=$(realpath "${1:-$root/build/test/kova}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
. "$root/bench/workspace/kova_window.sh"
bench_display wm

port=$((20000 + RANDOM % 20000))
python3 - "$port" <<'PY' &
import http.server, json, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = json.dumps({"tag_name": "v9.9.9", "html_url": "https://web.test/kova-app/kova/releases/tag/v9.9.9", "published_at": "2026-12-01T08:00:00Z",
                           "body": "- Faster start", "assets": []}).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
PY
server=$!
trap 'kill ${pid:-} $server $bench_wm $bench_xvfb 2>/dev/null || true' EXIT
export KOVA_UPDATE_SOURCE="{\"api\":\"http://127.0.0.1:$port\",\"web\":\"https://web.test\",\"owner\":\"kova-app\",\"mirror\":\"http://127.0.0.1:$port/mirror/\"}"

key() { xdotool key --delay 120 "$1"; sleep 0.5; }
doc=$work/panes.md
language=${KOVA_WALK_LANGUAGE:-en-US}
kova_config=$(settings_config themeMode '"light"' interfaceLanguage "\"$language\"")
ocr_language "$language"
# Words of the card's title in each language.
case $language in
  ja-JP) card_words=新しいバージョン ;;
  zh-*) card_words=新版本 ;;
  *) card_words="new version" ;;
esac
printf '# Alpha\n\nFirst line.\n\n## Beta\n\nSecond.\n' >"$doc"
kova_start "$doc"
typed() {  # NAME TEXT: after Ctrl+S the heading holds TEXT at the caret
  key ctrl+s
  sleep 1
  check "$1" "$(grep -qx "# ${2}Alpha" "$doc" && echo yes || head -1 "$doc")"
}
failures=0
shot "$work/00-document.png"
key F6; shot "$work/01-outline.png"
key F6; shot "$work/02-explorer.png"
key F6; shot "$work/03-status-cluster.png"
key F6; shot "$work/04-card.png"
sleep 13                  # past the card's 12 s: it holds the keyboard, so it stays
ocr_step 04-card-after-13s "$card_words"
check "the card stays while it holds the keyboard" "$([ "${failures:-0}" = 0 ] && echo yes || echo gone)"
key F6; shot "$work/05-round-to-document.png"
key X
typed "F6 comes round to the document at its caret" X
key shift+F6; shot "$work/06-shift-f6-card.png"
key shift+F6; shot "$work/07-shift-f6-cluster.png"
key shift+F6; shot "$work/08-shift-f6-explorer.png"
key shift+F6; shot "$work/08-shift-f6-outline.png"
key F6
key Escape
key Y
typed "Escape from the explorer returns to the caret" XY
key F6; key F6; key F6; shot "$work/09-cluster-again.png"
key Escape
key Z
typed "Escape from the status cluster returns to the caret" XYZ
key shift+F6; shot "$work/10-card-again.png"
key Escape
sleep 0.5
ocr_step 11-card-answered "!$card_words"
key W
typed "Escape on the card answers it and the caret takes the keys" XYZW
kova_stop
[ "$failed" = 0 ] || exit 1
