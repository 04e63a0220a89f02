#!/usr/bin/env bash
# The far end of a large document through `kova-tool view --script`: a scroll past the end of
# the pane lists windows down to the document's end (at most 32 mounted), Ctrl+End and a typed
# "X" save the original bytes with X appended, and a screenshot of the end shows text.
# Not part of CI: it writes and opens a document of MB megabytes (default 100).
#
#   bench/viewport/far_end_script.sh KOVA_TOOL [MB] [WORK_DIR]
#
# The pane lists the windows after its first ones only as far as the structure index has read
# the document, so the script's commands are held back INDEX_WAIT seconds (default 40; the tool
# reads its whole script before the first command) while the index of the opened document is
# built; INDEX_WAIT=0 runs them at once.
set -euo pipefail
tool=${1:?usage: far_end_script.sh KOVA_TOOL [MB] [WORK_DIR]}
mb=${2:-100}
work=${3:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
doc="$work/big.md"
[ -f "$doc" ] && [ "$(stat -c %s "$doc")" -eq $((mb * 1000000)) ] || "$here/make_corpus.sh" "$doc" "$mb"
cp "$doc" "$work/original.md"
size=$(stat -c %s "$doc")
start=$(date +%s.%N)
out=$({ sleep "${INDEX_WAIT:-40}"; printf '%s\n' "scroll 0 1000000000" "wait 3000" "panes" "press ctrl-end" "type X" \
  "wait 3000" "save" "shot $work/end.png"; } | KOVA_DATA_DIR="$work/data" "$tool" view "$doc" --script)
end=$(date +%s.%N)
echo "$out"
echo "seconds: $(echo "$end - $start" | bc)"
fail=0
panes=$(echo "$out" | sed -n 3p)
python3 - "$size" "$panes" <<'PY' || fail=1
import json, sys
size = int(sys.argv[1]); line = json.loads(sys.argv[2])
windows = line["panes"][0]["windows"]
last = max((w["end"] for w in windows), default=0)
print(f"mounted windows: {len(windows)}, last range ends at {last} of {size}")
sys.exit(0 if windows and last == size and len(windows) <= 32 else 1)
PY
{ cat "$work/original.md"; printf 'X'; } | cmp - "$doc" && echo "saved: original bytes + X" || { echo "saved file differs"; fail=1; }
echo "screenshot: $work/end.png"
exit $fail
