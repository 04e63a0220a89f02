#!/usr/bin/env bash
# Highlighting speed beside the reference tokenizer, in one run: builds the benchmark
# (release), runs it, then tokenizes the same inputs with vscode-textmate on
# vscode-oniguruma under Node (installed on demand into a scratch folder) and prints
# MB/s for both and Kova's ratio. Usage: scripts/bench-highlight.sh [scratch-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/kova-highlight-reference}
mkdir -p "$scratch"
if [ ! -d "$scratch/node_modules/vscode-textmate" ]; then
  (cd "$scratch" && { [ -f package.json ] || npm init -y >/dev/null; } && npm install --no-audit --no-fund vscode-textmate vscode-oniguruma >/dev/null)
fi
"$root/scripts/build.sh" bench --target bench_highlight >/dev/null
bench="$root/build/bench/bench/highlight/bench_highlight"
inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
"$bench" --write-inputs "$inputs"
"$bench" --benchmark_format=json --benchmark_out="$inputs/kova.json" --benchmark_out_format=json >/dev/null
for lang in cpp python json; do
  best=""
  for _ in 1 2 3; do  # the reference warms up its JIT over the first runs; take its best
    ms=$(node "$root/scripts/reference-tokenize.mjs" "$scratch" "$lang" "$inputs/$lang.txt" --time --repeat 3)
    best=$(printf '%s\n%s\n' "$best" "$ms" | node -e 'const l=require("fs").readFileSync(0,"utf8").split("\n").filter(Boolean).map(JSON.parse);l.sort((a,b)=>a.ms-b.ms);console.log(JSON.stringify(l[0]))')
  done
  echo "$lang $best"
done > "$inputs/reference.txt"
node - "$inputs/kova.json" "$inputs/reference.txt" <<'JS'
const fs = require('fs');
const kova = JSON.parse(fs.readFileSync(process.argv[2], 'utf8')).benchmarks;
const ref = Object.fromEntries(fs.readFileSync(process.argv[3], 'utf8').trim().split('\n')
  .map((l) => { const [k, j] = [l.slice(0, l.indexOf(' ')), l.slice(l.indexOf(' ') + 1)]; return [k, JSON.parse(j)]; }));
// Tokenize is the engine over every line (the reference's work); Highlight is the shipped
// code highlighter, which stops at its run limit and time budget.
console.log('language   tokenize MB/s   reference MB/s   ratio   highlight MB/s');
for (const lang of ['cpp', 'python', 'json']) {
  const t = kova.find((x) => x.name.startsWith(`BM_Tokenize/${lang}`)).bytes_per_second / 1e6;
  const h = kova.find((x) => x.name.startsWith(`BM_Highlight/${lang}`)).bytes_per_second / 1e6;
  const r = ref[lang].bytes / 1e6 / (ref[lang].ms / 1e3);
  console.log(`${lang.padEnd(10)} ${t.toFixed(2).padStart(13)}   ${r.toFixed(2).padStart(14)}   ${(t / r).toFixed(2).padStart(4)}x   ${h.toFixed(2).padStart(14)}`);
}
const c = kova.find((x) => x.name.startsWith("BM_HighlightCatastrophic"));
console.log(`256 KiB of C++ with one catastrophic line: ${c.real_time.toFixed(1)} ${c.time_unit} per highlight`);
JS
