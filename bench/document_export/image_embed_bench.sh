#!/usr/bin/env bash
# The HTML export of a document with 2,000 local 4 KiB pictures against `base64` of the same
# files in the same run: wall time of each (best of three) and their ratio. Not part of CI.
#
#   bench/document_export/image_embed_bench.sh KOVA_TOOL [WORK_DIR]
set -euo pipefail
tool=$(realpath "${1:?usage: image_embed_bench.sh KOVA_TOOL [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work/img"
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
sig = b"\x89PNG\r\n\x1a\n"
lines = []
for i in range(2000):
    name = "img/p%04d.png" % i
    with open(os.path.join(work, name), "wb") as f:
        f.write(sig + os.urandom(4096 - len(sig)))
    lines.append("![p%d](%s)" % (i, name))
with open(os.path.join(work, "doc.md"), "w") as f:
    f.write("# Pictures\n\n" + "\n\n".join(lines) + "\n")
PY
best() {  # best wall seconds of three runs of "$@"
  local b=""
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null
    e=$(date +%s.%N)
    b=$(python3 -c "import sys; t=$e-$s; b='$b'; print(t if not b else min(t, float(b)))")
  done
  echo "$b"
}
export_once() { "$tool" export html "$work/doc.md" "$work/doc.html"; }
base64_once() { cat "$work"/img/*.png | base64 -w0; }
t_export=$(best export_once)
t_base64=$(best base64_once)
size=$(stat -c %s "$work/doc.html")
python3 -c "print('export %.3f s (%d bytes), base64 %.3f s, ratio %.1f' % ($t_export, $size, $t_base64, $t_export / $t_base64))"
