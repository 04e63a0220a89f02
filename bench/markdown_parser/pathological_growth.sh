#!/usr/bin/env bash
# Time growth on input built to make Markdown parsers quadratic: `kova-tool md-events` on each
# pathological pattern at 100, 200 and 400 KB, and `kova-tool render` of 10,000, 20,000 and
# 40,000 nested list markers, and `kova-tool stats` (the statistics scan's emphasis matching) on
# single paragraphs of emphasis delimiters at the same sizes. Prints the least user time of three
# runs (user and system time for the statistics, whose files are part of its cost) and the growth
# per doubling; a row fails when one doubling costs more than 2.5 times the time before it (plus
# 20 ms of timer noise on runs too short to tell).
#
#   bench/markdown_parser/pathological_growth.sh [KOVA_TOOL]
#
# KOVA_TOOL defaults to the release build's kova-tool, then the test build's.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-}
if [ -z "$tool" ]; then
  for t in "$root/build/release/tools/kova-tool/kova-tool" "$root/build/bench/tools/kova-tool/kova-tool" \
           "$root/build/test/tools/kova-tool/kova-tool"; do
    [ -x "$t" ] && { tool=$t; break; }
  done
fi
[ -x "$tool" ] || { echo "kova-tool not found; build it or pass its path" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name<TAB>python expression of one input of about n bytes (n bound)
python3 - "$work" <<'PY'
import sys
out = sys.argv[1]
def rep(unit, n): return unit * (n // len(unit) + 1)
patterns = {
    "link-in-link rows [[]()": lambda n: rep("[[]()", n),
    "image rows ![[]()": lambda n: rep("![[]()", n),
    "nested brackets": lambda n: "[" * (n // 2) + "a" + "]" * (n // 2),
    "unclosed brackets": lambda n: rep("[a", n),
    "bracket paren [ (](": lambda n: rep("[ (](", n),
    "alternating emphasis *a_": lambda n: rep("*a_ ", n),
    "nested strong emphasis": lambda n: rep("*a **a ", n // 2) + "b" + rep(" a** a*", n // 2),
    "emphasis openers _a": lambda n: rep("_a ", n),
    "backtick runs": lambda n: "".join("e" + "`" * i for i in range(1, int((2 * n) ** 0.5))),
    "unclosed <": lambda n: rep("<a ", n),
    "unclosed comments": lambda n: "</" + rep("<!--", n),
    "unclosed destinations": lambda n: rep("[a](<b", n),
    "nested quotes": lambda n: ">" * n + " a\n",
    "nested lists": lambda n: rep("- ", n) + "x\n",
    "deep indented lists": lambda n: "".join("  " * i + "* a\n" for i in range(int((n) ** 0.5))),
    "many link definitions": lambda n: "".join(f"[r{i}]: /u{i}\n" for i in range(n // 24)) +
                                       "".join(f"[r{i}] " for i in range(n // 24)),
}
with open(f"{out}/patterns", "w") as names:
    for i, (name, make) in enumerate(patterns.items()):
        names.write(f"{i}\t{name}\n")
        for kb in (100, 200, 400):
            with open(f"{out}/p{i}-{kb}.md", "w") as f:
                f.write(make(kb * 1000)[: kb * 1000])
for n in (10000, 20000, 40000):
    with open(f"{out}/list-{n}.md", "w") as f:
        f.write("- " * n + "x")
# One paragraph each, thousands of delimiters past those the statistics scan holds in memory.
stats_patterns = {
    "nested emphasis *a  a*": lambda n: rep("*a ", n // 6) + "b" + rep(" a*", n // 6),
    "unmatched closers a*": lambda n: rep("a* ", n),
    "intraword delimiters a*b_": lambda n: rep("a*b_", n),
    "openers across pairs *a _b": lambda n: rep("*a _b ", n // 12) + "x" + rep(" a*", n // 12),
}
with open(f"{out}/stats-patterns", "w") as names:
    for i, (name, make) in enumerate(stats_patterns.items()):
        names.write(f"{i}\t{name}\n")
        for kb in (100, 200, 400):
            with open(f"{out}/s{i}-{kb}.md", "w") as f:
                f.write(make(kb * 1000)[: kb * 1000] + "\n")
PY

# least user time (with system time when with_system=1) of three runs, in seconds:
# user_time INPUT ARGS... (an argument "@" stands for INPUT)
user_time() {
  local input=$1 best=
  shift
  local args=("${@//@/$input}")
  for _ in 1 2 3; do
    /usr/bin/time -f '%U %S' -o "$work/t" "$tool" "${args[@]}" < "$input" > /dev/null 2>&1 || true
    local t
    t=$(tail -n 1 "$work/t" | awk -v sys="${with_system:-0}" '{ printf "%.2f", $1 + (sys ? $2 : 0) }')
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(not float('$t') < float('$best'))"; then best=$t; fi
  done
  echo "$best"
}

fail=0
row() {  # row NAME T1 T2 T3
  local verdict
  verdict=$(python3 - "$2" "$3" "$4" <<'PY'
import sys
a, b, c = (float(x) for x in sys.argv[1:])
ok = all(y <= 2.5 * x + 0.02 for x, y in ((a, b), (b, c)))
g = lambda x, y: f"{y / x:5.2f}x" if x >= 0.01 else "    -"
print(f"{g(a, b)} {g(b, c)}  {'ok' if ok else 'TOO STEEP'}")
PY
)
  printf '%-32s %8s %8s %8s  %s\n' "$1" "$2" "$3" "$4" "$verdict"
  [[ $verdict == *TOO* ]] && fail=1
  return 0
}

echo "kova-tool: $tool"
printf '%-32s %8s %8s %8s  %s\n' "md-events (user s)" "100 KB" "200 KB" "400 KB" "growth per doubling"
while IFS=$'\t' read -r i name; do
  t=()
  for kb in 100 200 400; do t+=("$(user_time "$work/p$i-$kb.md" md-events)"); done
  row "$name" "${t[@]}"
done < "$work/patterns"
printf '%-32s %8s %8s %8s\n' "render (user s)" "10,000" "20,000" "40,000"
t=()
for n in 10000 20000 40000; do t+=("$(user_time "$work/list-$n.md" render --width 800)"); done
row "nested list markers" "${t[@]}"
# The statistics scan's costs include its files' system calls.
with_system=1
printf '%-32s %8s %8s %8s\n' "stats (user+system s)" "100 KB" "200 KB" "400 KB"
while IFS=$'\t' read -r i name; do
  t=()
  for kb in 100 200 400; do t+=("$(user_time "$work/s$i-$kb.md" stats @)"); done
  row "$name" "${t[@]}"
done < "$work/stats-patterns"
with_system=0
exit $fail
