#!/usr/bin/env node
// Compares `kova-tool tokenize` with the reference tokenizer (vscode-textmate on
// vscode-oniguruma) token by token on the sample file of every bundled grammar, and prints
// the figures. With --write-fixtures it also stores the reference tokens as the expected
// fixtures the CI tests read (CI never runs Node).
// Usage: node scripts/compare-grammars.mjs SCRATCH KOVA_TOOL [--write-fixtures]
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const [, , scratch, kovaTool, ...flags] = process.argv;
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const samples = path.join(root, 'tests', 'grammar_engine', 'samples');
const fixtures = path.join(root, 'tests', 'grammar_engine', 'expected');
const reference = path.join(root, 'scripts', 'reference-tokenize.mjs');
const require = createRequire(path.join(path.resolve(scratch), 'node_modules', 'x.js'));
const version = (name) => JSON.parse(fs.readFileSync(require.resolve(`${name}/package.json`), 'utf8')).version;

// Sample file -> grammar token.
const table = [
  ['sample.cpp', 'cpp'], ['sample.py', 'python'], ['sample.json', 'json'], ['sample.js', 'javascript'],
  ['sample.ts', 'typescript'], ['sample.md', 'markdown'], ['sample.rs', 'rust'], ['sample.rb', 'ruby'],
  ['sample.sh', 'bash'], ['sample.cs', 'cs'], ['sample.ps1', 'ps1'], ['sample.yaml', 'yaml'],
  ['sample.graphql', 'graphql'], ['sample.go', 'go'], ['Dockerfile.sample', 'dockerfile'],
  ['sample.c', 'c'], ['sample.java', 'java'], ['sample.html', 'html'], ['sample.css', 'css'],
  ['sample.scss', 'scss'], ['sample.sql', 'sql'], ['sample.diff', 'diff'], ['sample.toml', 'toml'],
  ['sample.ini', 'ini'], ['Makefile.sample', 'makefile'], ['sample.tex', 'latex'], ['sample.xml', 'xml'],
  ['sample.kt', 'kotlin'], ['sample.swift', 'swift'], ['sample.php', 'php'], ['sample.lua', 'lua'],
  ['sample.pl', 'perl'], ['sample.r', 'r'], ['sample.scala', 'scala'], ['sample.hs', 'haskell'],
  ['sample.ex', 'elixir'], ['sample.erl', 'erlang'], ['sample.clj', 'clojure'], ['sample.ml', 'ocaml'],
  ['sample.dart', 'dart'], ['sample.m', 'objc'], ['sample.groovy', 'groovy'], ['sample.jl', 'julia'],
  ['sample.zig', 'zig'], ['sample.nim', 'nim'], ['sample.d', 'd'], ['sample.f90', 'f90'],
  ['sample.proto', 'proto'], ['sample.bat', 'bat'], ['sample.vim', 'vim'],
  ['sample.less', 'less'], ['sample.sass', 'sass'], ['sample-plain.tex', 'tex'],
  ['sample.bib', 'bibtex'], ['sample.fs', 'fsharp'], ['sample.jsx', 'jsx'], ['sample.tsx', 'tsx'],
  ['sample.cmake', 'cmake'], ['sample.nix', 'nix'], ['sample.vb', 'vb'],
  ['sample.coffee', 'coffee'], ['sample.awk', 'awk'], ['sample.fish', 'fish'],
  ['sample.asm', 'asm'], ['sample.v', 'verilog'], ['sample.vhd', 'vhdl'], ['sample.pro', 'prolog'],
  ['sample.scm', 'scheme'], ['sample.elm', 'elm'], ['sample.cr', 'crystal'],
  ['sample.pas', 'pascal'], ['sample.sol', 'solidity'], ['sample.tf', 'terraform'],
  ['sample.jsonc', 'jsonc'], ['sample.csv', 'csv'], ['sample.http', 'http'],
  ['sample.hbs', 'handlebars'], ['sample.env', 'dotenv'], ['sample.rst', 'rst'],
  ['sample.cpp-macro', 'cpp-macro'],
];

const parse = (text) => text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
const key = (t) => `${t.line}:${t.start}-${t.end} ${t.scopes.join(' ')}`;
let allTokens = 0, allSame = 0;
const write = flags.includes('--write-fixtures');
if (write) fs.mkdirSync(fixtures, { recursive: true });
for (const [file, grammar] of table) {
  const input = path.join(samples, file);
  const ref = parse(execFileSync('node', [reference, scratch, grammar, input], { encoding: 'utf8', maxBuffer: 1 << 28 }));
  const ours = parse(execFileSync(kovaTool, ['tokenize', grammar], { input: fs.readFileSync(input), encoding: 'utf8', maxBuffer: 1 << 28 }));
  let same = 0;
  const n = Math.max(ref.length, ours.length);
  let firstDiff = null;
  for (let i = 0; i < n; i++) {
    if (ref[i] && ours[i] && key(ref[i]) === key(ours[i])) same++;
    else if (!firstDiff) firstDiff = { reference: ref[i] && key(ref[i]), kova: ours[i] && key(ours[i]) };
  }
  allTokens += ref.length; allSame += same;
  const pct = ref.length ? ((100 * same) / ref.length).toFixed(2) : '100.00';
  console.log(`${grammar.padEnd(11)} ${file.padEnd(18)} tokens ${String(ref.length).padStart(5)}  identical ${String(same).padStart(5)}  (${pct}%)`);
  if (firstDiff) console.log(`  first difference: reference ${firstDiff.reference}\n                    kova      ${firstDiff.kova}`);
  if (write) {
    const header = `# Expected tokens of ${file} with grammar "${grammar}", generated once by scripts/compare-grammars.mjs\n` +
      `# from the reference tokenizer vscode-textmate ${version('vscode-textmate')} on vscode-oniguruma ${version('vscode-oniguruma')}.\n` +
      `# Each line: line start end (UTF-16 units) then the scopes. Do not edit by hand.\n`;
    const body = ref.map((t) => `${t.line} ${t.start} ${t.end} ${t.scopes.join(' ')}`).join('\n');
    fs.writeFileSync(path.join(fixtures, `${file}.tokens`), header + body + '\n');
  }
}
console.log(`all         ${String(allTokens).padStart(25)}  identical ${String(allSame).padStart(5)}  (${((100 * allSame) / allTokens).toFixed(2)}%)`);
process.exit(allSame === allTokens ? 0 : 1);
