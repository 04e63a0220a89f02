#!/usr/bin/env node
// The reference TextMate tokenizer (npm vscode-textmate on vscode-oniguruma) over the
// bundled grammars, printing the same JSON lines as `kova-tool tokenize GRAMMAR`.
// Usage: node scripts/reference-tokenize.mjs NODE_MODULES_PARENT GRAMMAR FILE [--time]
// The grammars come from resources/grammars/ so both sides use the same set.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const [, , scratch, grammarName, file, ...flags] = process.argv;
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(path.resolve(scratch), 'node_modules', 'x.js'));
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm'));
await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));

const dir = path.join(root, 'resources', 'grammars');
const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'grammars.json'), 'utf8'));
const byScope = new Map(manifest.map((g) => [g.scopeName, g]));
const lower = (s) => s.toLowerCase();
const find = (token) => {
  const t = lower(token);
  for (let i = manifest.length - 1; i >= 0; i--) if (manifest[i].extensions.some((e) => lower(e) === t)) return manifest[i];
  for (let i = manifest.length - 1; i >= 0; i--) if (lower(manifest[i].name) === t) return manifest[i];
  return byScope.get(token);
};

const registry = new vsctm.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async (scopeName) => {
    const g = byScope.get(scopeName);
    if (!g) return null;
    return vsctm.parseRawGrammar(fs.readFileSync(path.join(dir, g.file), 'utf8'), path.join(dir, g.file));
  },
});

const entry = find(grammarName);
if (!entry) { console.error(`unknown grammar: ${grammarName}`); process.exit(2); }
const grammar = await registry.loadGrammar(entry.scopeName);
const text = fs.readFileSync(file, 'utf8');
const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
const timeOnly = flags.includes('--time');
// --time --repeat N: tokenizes the whole file N times and reports the fastest pass.
const repeat = timeOnly && flags.includes('--repeat') ? Number(flags[flags.indexOf('--repeat') + 1]) : 1;
let ms = Infinity;
const out = [];
for (let pass = 0; pass < repeat; pass++) {
const started = process.hrtime.bigint();
let state = vsctm.INITIAL;
for (let i = 0; i < lines.length; i++) {
  const r = grammar.tokenizeLine(lines[i], state);
  state = r.ruleStack;
  if (timeOnly) continue;
  const len = lines[i].length;
  for (const t of r.tokens) {
    const end = Math.min(t.endIndex, len);
    out.push(JSON.stringify({ line: i + 1, start: t.startIndex, end, scopes: t.scopes }));
  }
}
ms = Math.min(ms, Number(process.hrtime.bigint() - started) / 1e6);
}
if (timeOnly) {
  console.log(JSON.stringify({ bytes: Buffer.byteLength(text), ms }));
} else {
  process.stdout.write(out.join('\n') + (out.length ? '\n' : ''));
}
