#!/usr/bin/env node
// Render speed of the math typesetter beside KaTeX: katex.renderToString over
// bench/mathwright/corpus.txt (display mode) against the RenderCorpus benchmark
// (parse, layout and SVG text) in the same run. Uses the katex that
// scripts/mathwright-katex-diff.js installs under /work/scratch/mathwright/node
// (or $MATHWRIGHT_NODE_DIR); nothing here is needed by the build or CI.
//
//   scripts/build.sh bench --target bench_mathwright
//   node scripts/mathwright-katex-render-bench.js --bench build/bench/bench/mathwright/bench_mathwright
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const repo = path.resolve(__dirname, '..');
const args = process.argv.slice(2);
const benchIndex = args.indexOf('--bench');
const bench = benchIndex >= 0 ? args[benchIndex + 1] : path.join(repo, 'build/bench/bench/mathwright/bench_mathwright');
const workDir = process.env.MATHWRIGHT_NODE_DIR || '/work/scratch/mathwright/node';

let katex;
try {
  katex = require(path.join(workDir, 'node_modules/katex'));
} catch (e) {
  console.error(`katex is not installed under ${workDir}: run node scripts/mathwright-katex-diff.js once`);
  process.exit(2);
}

const formulas = fs.readFileSync(path.join(repo, 'bench/mathwright/corpus.txt'), 'utf8')
  .split('\n').filter((l) => l.length > 0);
const accepted = formulas.filter((f) => {
  try { katex.renderToString(f, { displayMode: true, throwOnError: true }); return true; } catch (e) { return false; }
});

// Warm up, then the best of five passes.
let best = Infinity;
for (let pass = 0; pass < 6; ++pass) {
  const start = process.hrtime.bigint();
  for (const f of accepted) katex.renderToString(f, { displayMode: true, throwOnError: true });
  const ns = Number(process.hrtime.bigint() - start);
  if (pass > 0) best = Math.min(best, ns);
}

const out = JSON.parse(execFileSync(bench, ['--benchmark_format=json', '--benchmark_filter=RenderCorpus$'], {
  encoding: 'utf8', maxBuffer: 1 << 26,
}));
const b = out.benchmarks[0];
const ns = b.real_time * ({ ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit]);
console.log(`corpus: ${formulas.length} formulas, ${accepted.length} rendered by katex, ${b.rendered} by mathwright`);
console.log(`katex.renderToString ${(best / 1e6).toFixed(2)} ms, mathwright parse+layout+SVG ${(ns / 1e6).toFixed(2)} ms`);
console.log(`ratio katex/mathwright ${(best / ns).toFixed(2)}`);
