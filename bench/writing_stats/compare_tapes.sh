#!/usr/bin/env bash
# Two builds of `kova-tool` on the same documents: the counts of a first count and of a re-count
# after one letter typed in the middle, and every file of the tape each leaves behind, must be
# the same (timings and bytes loaded aside). For checking that a change to how the statistics
# are computed leaves what they write as it was. Not part of CI.
#
#   bench/writing_stats/compare_tapes.sh OLD_KOVA_TOOL NEW_KOVA_TOOL FILE...
set -euo pipefail
old=$(realpath "${1:?usage: compare_tapes.sh OLD_KOVA_TOOL NEW_KOVA_TOOL FILE...}")
new=$(realpath "${2:?usage: compare_tapes.sh OLD_KOVA_TOOL NEW_KOVA_TOOL FILE...}")
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bad=0
for f in "$@"; do
  # A letter typed after the first space past the middle.
  mid=$(python3 -c "import sys; d = open(sys.argv[1], 'rb').read(); a = d.find(b' ', len(d) // 2); print(max(a, 0))" "$f")
  for edit in none "$mid:0:x"; do
    args=()
    [ "$edit" = none ] || args=(--edit "$edit")
    for side in old new; do
      tool=$old
      [ $side = new ] && tool=$new
      rm -rf "$work/$side"
      "$tool" stats "$f" "${args[@]}" --keep-tape "$work/$side" | sed 's/"ms":[0-9]*//; s/"bytesRead":[0-9]*//' >"$work/$side.json"
    done
    cmp -s "$work/old.json" "$work/new.json" || { echo "counts differ: $f (edit $edit)"; bad=1; }
    diff -r "$work/old" "$work/new" >/dev/null || { echo "tape differs: $f (edit $edit)"; diff -rq "$work/old" "$work/new" || true; bad=1; }
  done
done
[ $bad = 0 ] && echo "all $# documents: same counts and tapes"
exit $bad
