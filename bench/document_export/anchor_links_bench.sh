#!/usr/bin/env bash
# Where the "#" links of real documents lead once exported: every Markdown file under
# /usr/share/doc (or the folder given) goes through `kova-tool export html|pdf|docx`, and
# tests/document_export/tools/anchor_links.py reads each file back with readers of its own.
# Prints, per format, the links and how many have no target, then the targets the HTML page
# lacks (a link the source writes to an anchor it never makes; PDF and Word leave those as
# plain text). Fails when a PDF or Word link has no target. Not part of CI.
#
#   bench/document_export/anchor_links_bench.sh KOVA_TOOL [DOC_DIR] [WORK_DIR]
set -euo pipefail
tool=$(realpath "${1:?usage: anchor_links_bench.sh KOVA_TOOL [DOC_DIR] [WORK_DIR]}")
docs=${2:-/usr/share/doc}
work=${3:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
checker="$here/../../tests/document_export/tools/anchor_links.py"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/../../tests/support/lsan.supp}
mkdir -p "$work"
: > "$work/results.jsonl"
n=0
while IFS= read -r -d '' md; do
  n=$((n + 1))
  for format in html pdf docx; do
    out="$work/$n.$format"
    if ! "$tool" export "$format" "$md" "$out" > /dev/null 2> "$work/$n.$format.err"; then
      printf '{"file": "%s", "format": "%s", "refused": true}\n' "$md" "$format" >> "$work/results.jsonl"
      continue
    fi
    python3 - "$md" "$format" "$(python3 "$checker" "$format" "$out")" >> "$work/results.jsonl" <<'PY'
import json, sys
r = json.loads(sys.argv[3]); r.update(file=sys.argv[1], format=sys.argv[2]); print(json.dumps(r, ensure_ascii=False))
PY
    rm -f "$out"
  done
done < <(find "$docs" -name '*.md' -type f -size -2M -print0 | sort -z)
python3 - "$work/results.jsonl" <<'PY'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
bad = 0
for fmt in ("html", "pdf", "docx"):
    rs = [r for r in rows if r["format"] == fmt and not r.get("refused")]
    links = sum(r["links"] for r in rs); missing = sum(len(r["missing"]) for r in rs)
    refused = sum(1 for r in rows if r["format"] == fmt and r.get("refused"))
    print(f"{fmt}: {len(rs)} files, {links} '#' links, {missing} without a target, {refused} refused")
    if fmt != "html": bad += missing
print("targets the sources lack (kept as links in HTML, plain text in PDF and Word):")
for r in rows:
    if r["format"] == "html" and r.get("missing"):
        print(f"  {r['file']}: {', '.join(sorted(set(r['missing'])))}")
sys.exit(1 if bad else 0)
PY
