#!/usr/bin/env bash
# The HTML export of 16 MiB documents against `kova-tool md-html` of the same text, in the same
# run: wall time and peak resident memory of each, best of three. Not part of CI.
#
#   bench/document_export/export_bench.sh KOVA_TOOL [WORK_DIR]
#
# Two documents, both cut below 16,777,216 bytes at a line feed:
# - real: the documentation corpus of bench/viewport/make_corpus.sh. Its millions of parser
#   events pass the page's budget of 500,000, so the export is refused; the figure is the time
#   to that refusal.
# - prose: the same corpus with its Markdown punctuation blanked, in paragraphs of about 4 KiB:
#   real words within every budget, so the whole page is written.
set -euo pipefail
tool=$(realpath "${1:?usage: export_bench.sh KOVA_TOOL [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
ext=tables,footnotes,strikethrough,tasklists,math,alerts,superscript,subscript
if [ ! -f "$work/real16.md" ] || [ ! -f "$work/prose16.md" ]; then
  "$here/../viewport/make_corpus.sh" "$work/c17.md" 17
  python3 - "$work/c17.md" "$work/real16.md" "$work/prose16.md" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()[:16777216]
data = data[:data.rfind(b"\n") + 1]
open(sys.argv[2], "wb").write(data)
text = re.sub(rb"[\\`*_\[\]<>!#|~^$&{}=-]", b" ", data.replace(b"\r", b" ").replace(b"\n", b" "))
text = re.sub(rb" +", b" ", text)
out, i = bytearray(), 0
while len(out) < 16777216 - 8192:
    if i >= len(text):
        i = 0
    chunk = text[i:i + 4096]
    cut = chunk.rfind(b" ")
    cut = cut if cut > 0 else len(chunk)
    out += chunk[:cut].strip() + b"\n\n"
    i += cut
open(sys.argv[3], "wb").write(bytes(out))
PY
fi
best() {  # best wall seconds and its peak KiB over three runs of "$@" (exit codes ignored)
  local b=999999 kb=0 t start end
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    /usr/bin/time -o "$work/time.txt" -f '%M' "$@" >/dev/null 2>&1 || true
    t=$(tail -1 "$work/time.txt")
    end=$(date +%s.%N)
    if (( $(echo "$end - $start < $b" | bc -l) )); then b=$(echo "$end - $start" | bc -l); kb=$t; fi
  done
  printf '%.3f %s\n' "$b" "$kb"
}
for name in real prose; do
  doc="$work/${name}16.md"
  bytes=$(stat -c %s "$doc")
  rm -f "$work/$name.html"
  message=$("$tool" export html "$doc" "$work/$name.html" 2>&1 >/dev/null || true)
  read -r export_s export_kb < <(best "$tool" export html "$doc" "$work/$name.html")
  read -r md_s md_kb < <(best sh -c "\"$tool\" md-html --ext $ext < \"$doc\"")
  printf '%s: %s bytes; %s\n' "$name" "$bytes" \
    "$([ -f "$work/$name.html" ] && echo "page $(stat -c %s "$work/$name.html") bytes" || echo "refused: $message")"
  printf '  export html: %.3f s (%.1f MB/s), peak RSS %s KiB\n' "$export_s" \
    "$(echo "$bytes / 1000000 / $export_s" | bc -l)" "$export_kb"
  printf '  md-html:     %.3f s (%.1f MB/s), peak RSS %s KiB\n' "$md_s" "$(echo "$bytes / 1000000 / $md_s" | bc -l)" "$md_kb"
  printf '  export / md-html time: %.2f\n' "$(echo "$export_s / $md_s" | bc -l)"
done
