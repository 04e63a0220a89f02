#!/usr/bin/env bash
# Two builds of bench_structure_index on the same real Markdown: the stores their
# IndexRealMarkdown leaves (KOVA_INDEX_BENCH_DUMP) must hold the same schema (sqlite_master
# without root pages) and the same rows in every table. Block ids come from a counter the parse
# threads share, so they are compared by the block each names (its generation and ordinal).
# For checking that a change to how the index is written leaves what it writes as it was.
# Not part of CI.
#
#   bench/structure_index/compare_stores.sh OLD_BENCH NEW_BENCH [MB]     (default MB: 100)
set -euo pipefail
old=$(realpath "${1:?usage: compare_stores.sh OLD_BENCH NEW_BENCH [MB]}")
new=$(realpath "${2:?usage: compare_stores.sh OLD_BENCH NEW_BENCH [MB]}")
mb=${3:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in old new; do
  bench=$old
  [ "$side" = new ] && bench=$new
  KOVA_INDEX_BENCH_MB=$mb KOVA_INDEX_BENCH_DUMP="$work/$side.db" "$bench" --benchmark_filter=IndexRealMarkdown \
    >"$work/$side.log" 2>&1 || { cat "$work/$side.log"; exit 1; }
  sqlite3 "$work/$side.db" "CREATE TEMP TABLE idmap(id TEXT PRIMARY KEY,n TEXT);
    INSERT INTO idmap SELECT id,'B'||generation||'-'||ordinal FROM blocks;
    UPDATE headings SET block_id=COALESCE((SELECT n FROM idmap WHERE id=block_id),block_id);
    UPDATE definitions SET block_id=COALESCE((SELECT n FROM idmap WHERE id=block_id),block_id);
    UPDATE dependencies SET block_id=COALESCE((SELECT n FROM idmap WHERE id=block_id),block_id);
    UPDATE blocks SET id=(SELECT n FROM idmap WHERE idmap.id=blocks.id);"
  { sqlite3 "$work/$side.db" "SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY rowid"
    sqlite3 "$work/$side.db" "PRAGMA integrity_check"
    sqlite3 "$work/$side.db" .dump; } >"$work/$side.txt"
done
if cmp -s "$work/old.txt" "$work/new.txt"; then
  echo "stores identical ($(wc -l <"$work/new.txt") lines of schema and rows)"
else
  echo "stores differ:"
  diff "$work/old.txt" "$work/new.txt" | head -20
  exit 1
fi
