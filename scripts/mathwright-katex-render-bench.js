#!/usr/bin/env node
// Render speed of the math typesetter beside KaTeX: katex.renderToString over
// bench/mathwright/corpus.txt (display mode) against the RenderCorpus benchmark
// (parse, layout and SVG text) in the same run, each the median of several
// passes. Uses the katex that scripts/mathwright-katex-diff.js installs under
// build/mathwright-node (or $MATHWRIGHT_NODE_DIR); nothing here is needed by
// the build or CI. Pin it to quiet cores for figures worth comparing:
//
//   scripts/build.sh bench --target bench_mathwright
//   taskset -c 2-7 node scripts/mathwright-katex-render-bench.js [--bench PATH] [--runs N]
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const repo = path.resolve(__dirname, '..');
const args = process.argv.slice(2);
const benchIndex = args.indexOf('--bench');
const bench = benchIndex >= 0 ? args[benchIndex + 1] : path.join(repo, 'build/bench/bench/mathwright/bench_mathwright');
const runsIndex = args.indexOf('--runs');
const runs = Math.max(1, runsIndex >= 0 ? Number(args[runsIndex + 1]) : 9);
const workDir = process.env.MATHWRIGHT_NODE_DIR || path.join(repo, 'build', 'mathwright-node');

let katex;
try {
  katex = require(path.join(workDir, 'node_modules/katex'));
} catch (e) {
  console.error(`katex is not installed under ${workDir}: run node scripts/mathwright-katex-diff.js once`);
  process.exit(2);
}

const formulas = fs.readFileSync(path.join(repo, 'bench/mathwright/corpus.txt'), 'utf8')
  .split('\n').filter((l) => l.length > 0);
// Strict checks off, as in the differential: their warnings would time console output.
const options = { displayMode: true, throwOnError: true, strict: 'ignore' };
const accepted = formulas.filter((f) => {
  try { katex.renderToString(f, options); return true; } catch (e) { return false; }
});
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// One warm-up pass, then the median of the timed passes.
const passes = [];
for (let pass = 0; pass <= runs; ++pass) {
  const start = process.hrtime.bigint();
  for (const f of accepted) katex.renderToString(f, options);
  const ns = Number(process.hrtime.bigint() - start);
  if (pass > 0) passes.push(ns);
}
const katexNs = median(passes);

const out = JSON.parse(execFileSync(bench, ['--benchmark_format=json', '--benchmark_filter=RenderCorpus$',
  `--benchmark_repetitions=${runs}`, '--benchmark_report_aggregates_only=true'], {
  encoding: 'utf8', maxBuffer: 1 << 26,
}));
const b = out.benchmarks.find((x) => x.aggregate_name === 'median') || out.benchmarks[0];
const ns = b.real_time * ({ ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit]);
console.log(`corpus: ${formulas.length} formulas, ${accepted.length} rendered by katex, ${Math.round(b.rendered)} by mathwright`);
console.log(`median of ${runs}: katex.renderToString ${(katexNs / 1e6).toFixed(2)} ms (${(Math.min(...passes) / 1e6).toFixed(2)}-${(Math.max(...passes) / 1e6).toFixed(2)}), mathwright parse+layout+SVG ${(ns / 1e6).toFixed(2)} ms`);
console.log(`ratio katex/mathwright ${(katexNs / ns).toFixed(2)}`);
