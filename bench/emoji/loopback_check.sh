#!/usr/bin/env bash
# Checks `kova-tool emoji` from outside: the committed data files served by Python's
# http.server as a loopback mirror, a first run that downloads, a second that reads the cache
# without any request, and the whole index against bench/emoji/index_reference.py.
#   bench/emoji/loopback_check.sh [path/to/kova-tool]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$root/build/test/tools/kova-tool/kova-tool}
work=$(mktemp -d)
chmod 700 "$work"
port=$((20000 + RANDOM % 20000))
(cd "$root/resources/emoji" && exec python3 -m http.server "$port" --bind 127.0.0.1) >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q Serving "$work/server.log" 2>/dev/null && break; sleep 0.1; done
sha256sum "$root/resources/emoji/en/compact.json" "$root/resources/emoji/zh/compact.json" \
  "$root/resources/emoji/en/shortcodes/github.json"
args=(--cache "$work/cache/emoji/catalog-v1.json" --mirror "http://127.0.0.1:$port/")
mkdir -m 700 "$work/cache"
"$tool" emoji index "${args[@]}" | tee "$work/first.json"
requests=$(grep -c '"GET ' "$work/server.log")
"$tool" emoji index "${args[@]}" | tee "$work/second.json"
again=$(grep -c '"GET ' "$work/server.log")
"$tool" emoji search "" "${args[@]}" >"$work/all.jsonl"
python3 "$root/bench/emoji/index_reference.py" "$root/resources/emoji" >"$work/reference.jsonl"
python3 - "$work" "$requests" "$again" <<'PY'
import json, sys
work, first, second = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
a = json.load(open(f"{work}/first.json")); b = json.load(open(f"{work}/second.json"))
assert a["source"] == "download" and b["source"] == "cache", (a, b)
assert first == 3 and second == 3, f"requests: {first} then {second}"
mine = [json.loads(l) for l in open(f"{work}/all.jsonl")]
ref = [json.loads(l) for l in open(f"{work}/reference.jsonl")]
keys = ("unicode", "label", "aliases", "group", "order")
assert [tuple(str(e[k]) for k in keys) for e in mine] == [tuple(str(e[k]) for k in keys) for e in ref]
assert a["entries"] == len(ref) and a["first"]["aliases"] == ref[0]["aliases"]
print(f"ok: {len(ref)} entries as Python gives them; {first} requests, none on the second run")
PY
