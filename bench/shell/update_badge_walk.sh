#!/usr/bin/env bash
# The real `kova` window with KOVA_UPDATE_SOURCE at a release API served by Python's http.server
# on 127.0.0.1 that offers a newer release: one request at start and the title bar's update
# badge; with softwareUpdateAutoCheckEnabled false, no request and no badge.
#   bench/shell/update_badge_walk.sh [KOVA] [WORK_DIR]
# Leaves on.png, off.png and the title bar crops in WORK_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kova=$(realpath "${1:-$root/build/test/src/kova}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
. "$root/bench/workspace/kova_window.sh"
bench_display wm

port=$((20000 + RANDOM % 20000))
python3 - "$port" "$work/requests.log" <<'PY' &
import http.server, json, sys
port, log = int(sys.argv[1]), sys.argv[2]
body = json.dumps({"tag_name": "v9.9.9", "html_url": "https://web.test/kova-app/kova/releases/tag/v9.9.9",
                   "body": "Notes"}).encode()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a") as f:
            f.write(f"{self.path} {self.headers.get('User-Agent')}\n")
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
export KOVA_UPDATE_SOURCE="{\"api\":\"http://127.0.0.1:$port\",\"web\":\"https://web.test\",\"owner\":\"kova-app\",\"mirror\":\"http://127.0.0.1:$port/mirror/\"}"
printf '# Update walk\n\nText.\n' >"$work/walk.md"

run() {  # NAME: a run of kova, its screenshot and the title bar's crop
  : >"$work/requests.log"
  kova_start "$work/walk.md"
  sleep 3
  shot "$work/$1.png"
  convert "$work/$1.png" -crop "${WIDTH}x48+${X}+${Y}" "$work/$1-title.png"
  requests=$(wc -l <"$work/requests.log")
  kova_stop
}

kova_config=
run on
check "one request at start" "$([ "$requests" = 1 ] && echo yes || echo "$requests")"
check "latest release asked" "$(grep -q '^/repos/kova-app/kova/releases/latest Kova/' "$work/requests.log" && echo yes || cat "$work/requests.log")"
kova_config=$(settings_config softwareUpdateAutoCheckEnabled false)
run off
check "no request when switched off" "$([ "$requests" = 0 ] && echo yes || echo "$requests")"
differ=$(compare -metric AE "$work/on-title.png" "$work/off-title.png" null: 2>&1 || true)
check "the title bar differs by the badge" "$([ "${differ%% *}" -gt 0 ] 2>/dev/null && echo yes || echo "$differ")"
echo "screens in $work"
exit $failed
