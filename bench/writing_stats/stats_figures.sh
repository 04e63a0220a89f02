#!/usr/bin/env bash
# The statistics job's figures on real Markdown (bench/viewport/make_corpus.sh), for 100 MB and
# 10 MB in one run, each beside its references over the same file: the first count's time beside
# `kova-tool md-html` and `wc -w` (the first count and md-html run in turn KOVA_STATS_RUNS times,
# default 5, and their medians compared: one run of each swings on a shared machine); the bytes
# the job loaded through the statistics source and the tape it wrote, both beside the document's
# size; the statistics thread's system calls (strace, a separate run) beside one per 32 KiB of
# tape; peak resident memory; and the re-count after one character typed, one line deleted and
# one paragraph pasted in the middle (`kova-tool stats --edit`), beside the first count. The corpus leaves out the files after which a following
# paragraph is not counted (an unclosed "<!-- toc -->" hides the rest of the document), since
# repeated they would leave nearly all of it uncounted. KOVA_MD_CORPUS_DIRS chooses the folders
# the corpus is made from (see make_corpus.sh). Not part of CI.
#
#   bench/writing_stats/stats_figures.sh KOVA_TOOL [WORK_DIR] [SIZES_MB...]
set -euo pipefail
tool=$(realpath "${1:?usage: stats_figures.sh KOVA_TOOL [WORK_DIR] [SIZES_MB...]}")
work=${2:-$(mktemp -d)}
shift $(( $# >= 2 ? 2 : 1 ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 10)
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)

# The corpus's files, numbered in path order, each kept only when a paragraph after it counts.
files="$work/files"
if [ ! -d "$files" ]; then
  mkdir -p "$files.tmp"
  IFS=: read -ra roots <<<"${KOVA_MD_CORPUS_DIRS:-/usr/share/doc}"
  n=0
  while IFS= read -r -d '' f; do
    body=$(zcat -f -- "$f" 2>/dev/null) || continue
    [ -n "$body" ] || continue
    n=$((n + 1))
    name=$(printf '%05d.md' "$n")
    printf '%s\n\nclosing sentinel paragraph\n' "$body" >"$files.tmp/probe.md"
    if "$tool" stats "$files.tmp/probe.md" --body | tail -1 | grep -q 'closing sentinel paragraph'; then
      printf '%s\n' "$body" >"$files.tmp/$name"
    else
      echo "corpus: left out $f (the text after it is not counted)" >&2
    fi
  done < <(find "${roots[@]}" -type f \( -name '*.md' -o -name '*.markdown' -o -name '*.md.gz' -o -name '*.markdown.gz' \) -print0 | LC_ALL=C sort -z)
  rm -f "$files.tmp/probe.md"
  mv "$files.tmp" "$files"
fi

now_ms() { date +%s%3N; }
wall_ms() {  # wall_ms CMD... : milliseconds of one run, output dropped
  local t0 t1
  t0=$(now_ms)
  "$@" >/dev/null
  t1=$(now_ms)
  echo $((t1 - t0))
}

for mb in "${sizes[@]}"; do
  doc="$work/c$mb.md"
  [ -s "$doc" ] || KOVA_MD_CORPUS_DIRS="$files" "$here/../viewport/make_corpus.sh" "$doc" "$mb"
  size=$(stat -Lc %s "$doc")
  # The three edits, at line starts near the middle (offsets into the current revision).
  edits=$("$here/small_edits.py" "$doc")
  mapfile -t edit <<<"$edits"
  # The first count (its own reported time) and md-html in turn, so both see the same load.
  count_runs=() md_runs=()
  for ((i = 0; i < ${KOVA_STATS_RUNS:-5}; i++)); do
    count_runs+=("$("$tool" stats "$doc" | python3 -c 'import json, sys; print(json.load(sys.stdin)["ms"])')")
    md_runs+=("$(wall_ms "$tool" md-html <"$doc")")
  done
  wc_ms=$(wall_ms wc -w "$doc")
  rss_kb=$( { /usr/bin/time -f '%M' "$tool" stats "$doc" >"$work/first$mb.json"; } 2>&1 | tail -1)
  "$tool" stats "$doc" --edit "${edit[0]}" --edit "${edit[1]}" --edit "${edit[2]}" >"$work/edits$mb.json"
  # One trace file per thread; the statistics thread's names itself "markdown-stats".
  rm -rf "$work/trace$mb" && mkdir "$work/trace$mb"
  strace -f -ff -o "$work/trace$mb/t" "$tool" stats "$doc" >/dev/null
  job_trace=$(grep -l 'markdown-stats' "$work/trace$mb"/t.* | head -1)
  python3 - "$mb" "$size" "${count_runs[*]}" "${md_runs[*]}" "$wc_ms" "$rss_kb" "$work/first$mb.json" "$work/edits$mb.json" "$job_trace" <<'EOF'
import json, statistics, sys
mb, size, wc_ms, rss_kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[5]), int(sys.argv[6])
count_runs, md_runs = [int(v) for v in sys.argv[3].split()], [int(v) for v in sys.argv[4].split()]
count_ms, md_ms = statistics.median(count_runs), statistics.median(md_runs)
first = json.loads(open(sys.argv[7]).read().splitlines()[0])
runs = [json.loads(l) for l in open(sys.argv[8]).read().splitlines()]
kinds = {}
written = 0
for line in open(sys.argv[9]).read().splitlines():
    name = line.split("(", 1)[0]
    if name.isidentifier():
        kinds[name] = kinds.get(name, 0) + 1
        result = line.rsplit("= ", 1)[-1].split()[0] if "= " in line else ""
        if name in ("write", "pwrite64") and result.isdigit():
            written += int(result)
calls = sum(kinds.values())
io = {k: v for k, v in kinds.items() if k in ("read", "write", "pread64", "pwrite64", "lseek", "openat", "close")}
tape = first["tapeSize"]
print(f"== {mb} MB ({size} bytes): {first['words']} words, {first['chars']} chars")
print(f"first count        {count_ms:8.0f} ms   md-html {md_ms:.0f} ms (ratio of medians {count_ms / max(md_ms, 1):.2f}, goal <= 1.5)   wc -w {wc_ms} ms")
print(f"  runs in turn, first count {count_runs} ms, md-html {md_runs} ms")
print(f"bytes loaded       {first['bytesRead']:12d}   {first['bytesRead'] / size:.2f}x the document (goal <= 1.2)")
print(f"tape size          {tape:12d}   {tape / size:.2f}x the document (goal <= 2)")
print(f"system calls       {calls:12d}   of the statistics thread, one per {tape / max(calls, 1) / 1024:.1f} KiB of the tape left "
      f"and one per {written / max(calls, 1) / 1024:.1f} KiB of the {written} bytes written to its files (goal >= 32)   {io}")
print(f"peak resident      {rss_kb // 1024:8d} MiB   (goal < 64)")
names = ["one character typed", "one line deleted", "one paragraph pasted"]
for name, r in zip(names, runs[1:]):
    print(f"re-count, {name:22s} {r['ms']:6d} ms   {100 * r['ms'] / max(first['ms'], 1):.1f} % of the first count "
          f"(goal <= 5 %)   copied blocks {r['copiedBlocks']}   words {r['words']}")
EOF
done
