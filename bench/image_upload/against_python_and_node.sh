#!/usr/bin/env bash
# Checks `kova-tool picgo` from outside: Python's http.server plays PicGo Server and reads
# each request body with Python's json (it must be exactly {"list":["/absolute/path"]}), and
# every URL the server returns comes back as Node's `new URL(u).href` gives it. Then the
# probe, and PicGo-Core as a Python script on PATH.
#   bench/image_upload/against_python_and_node.sh [path/to/kova-tool]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$root/build/test/tools/kova-tool/kova-tool}
work=$(mktemp -d)
chmod 700 "$work"
port=$((20000 + RANDOM % 20000))
cat >"$work/server.py" <<'PY'
import http.server, json, sys
work, port = sys.argv[1], int(sys.argv[2])
class PicGo(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        with open(f"{work}/requests.jsonl", "ab") as f:
            f.write(json.dumps({"type": self.headers.get("Content-Type"), "body": body.decode("utf-8")}).encode() + b"\n")
        url = open(f"{work}/answer.txt", encoding="utf-8").read()
        out = json.dumps({"success": True, "result": [url]}).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)
    def do_GET(self):
        self.send_response(405)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *a):
        pass
http.server.HTTPServer(("127.0.0.1", port), PicGo).serve_forever()
PY
python3 "$work/server.py" "$work" "$port" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null && break; sleep 0.1; done

urls=(
  "HTTPS://IMG.EXAMPLE.COM/A.PNG"
  "  http://Example.com:80/a b.png  "
  "https://例え.テスト/画像.png"
  "https://bücher.de/x?q=ä#frag"
  "https://x.test/%7e/%2F/%zz/a%20b"
  "http://x.test/a/./b/../c.png"
  "https://user:pass@x.test:8443/a"
  "https://[::1]:443/a.png"
  "http://0x7f.1/a.png"
  "https://x.test/a?b=c d&e=<f>"
)
mkdir "$work/img"
image="$work/img/shot one.png"
printf 'png' >"$image"
: >"$work/mine.txt"
for u in "${urls[@]}"; do
  printf '%s' "$u" >"$work/answer.txt"
  # A relative path with a dot segment: the server must get it absolute and resolved.
  (cd "$work/img" && "$tool" picgo upload "./../img/shot one.png" --server " http://127.0.0.1:$port/upload ") \
    | python3 -c 'import json,sys; print(json.load(sys.stdin)["url"])' >>"$work/mine.txt"
done
printf '%s\n' "${urls[@]}" >"$work/urls.txt"
node -e '
const fs = require("fs");
const lines = fs.readFileSync(process.argv[1], "utf8").split("\n").filter(l => l.length);
for (const l of lines) console.log(new URL(l.trim()).href);
' "$work/urls.txt" >"$work/node.txt"
paste -d "\t" "$work/urls.txt" "$work/mine.txt"
diff "$work/node.txt" "$work/mine.txt"
python3 - "$work" "$image" <<'PY'
import json, sys
work, image = sys.argv[1], sys.argv[2]
reqs = [json.loads(l) for l in open(f"{work}/requests.jsonl", encoding="utf-8")]
for r in reqs:
    assert r["type"] == "application/json", r
    assert json.loads(r["body"]) == {"list": [image]}, r["body"]
    assert r["body"] == json.dumps({"list": [image]}, separators=(",", ":"), ensure_ascii=False), r["body"]
print(f"ok: {len(reqs)} requests read by Python's json as {{\"list\": [{image!r}]}}")
PY
"$tool" picgo test --server "http://127.0.0.1:$port/upload"

mkdir "$work/bin"
cat >"$work/bin/picgo" <<'PY'
#!/usr/bin/env python3
import sys, urllib.parse
if sys.argv[1:] == ["--version"]:
    print("1.5.0"); sys.exit(0)
assert sys.argv[1] == "upload", sys.argv
print("[PicGo INFO]: Before transform")
print(f"[PicGo SUCCESS]:\n\"https://CDN.Example.com/{urllib.parse.quote(sys.argv[2].rsplit('/', 1)[-1])}\",")
PY
chmod 700 "$work/bin/picgo"
PATH="$work/bin:$PATH" TMPDIR="$work" "$tool" picgo upload "$image" --provider picgo-core | tee "$work/core.json"
grep -q '"https://cdn.example.com/shot%20one.png"' "$work/core.json"
PATH="$work/bin:$PATH" TMPDIR="$work" "$tool" picgo test --provider picgo-core
if ls "$work"/kova-picgo-* >/dev/null 2>&1; then echo "an output file survived" >&2; exit 1; fi
echo "ok: ${#urls[@]} URLs equal Node's new URL(u).href; PicGo-Core through PATH; no output file left"
