#!/usr/bin/env node
// Copies the TextMate grammars the code highlighter bundles from the npm package
// tm-grammars into resources/grammars/, with each grammar's licence and a manifest
// (name, scope, the tokens it answers to). Run through scripts/refresh-grammars.sh.
import fs from 'node:fs';
import path from 'node:path';

const [, , packageRoot, outDir] = process.argv;
const pkgDir = path.join(path.resolve(packageRoot), 'node_modules', 'tm-grammars');
const { grammars } = await import(path.join(pkgDir, 'index.js'));

// The wider set first: lookup searches from the last grammar, so the core set below keeps
// every token it answered to before. Grammars under the GPL (nginx, ada) are left out.
const wider = ['c', 'java', 'html', 'css', 'scss', 'less', 'sass', 'sql', 'diff', 'toml', 'ini', 'make',
  'tex', 'latex', 'bibtex', 'xml', 'kotlin', 'swift', 'php', 'lua', 'perl', 'r', 'scala', 'haskell', 'elixir',
  'erlang', 'clojure', 'ocaml', 'fsharp', 'dart', 'objective-c', 'groovy', 'julia', 'zig', 'nim', 'd',
  'fortran-free-form', 'proto', 'bat', 'viml', 'jsx', 'tsx', 'cmake', 'nix', 'vb', 'coffee', 'awk', 'fish',
  'asm', 'verilog', 'vhdl', 'prolog', 'scheme', 'elm', 'crystal', 'pascal', 'solidity', 'terraform', 'jsonc',
  'csv', 'http', 'handlebars', 'dotenv', 'rst'];
// The grammars behind the code highlighter's language tokens, plus the C++ macro grammar
// that the C++ grammar includes for macro bodies.
const core = ['javascript', 'typescript', 'python', 'markdown', 'rust', 'ruby', 'shellscript', 'csharp',
  'powershell', 'yaml', 'cpp', 'cpp-macro', 'graphql', 'go', 'docker', 'json'];
// Extensions that fence names mean otherwise ("pl" is Perl far more often than Prolog).
const dropped = { prolog: ['pl'] };
const added = { perl: ['pl'] };
const isGpl = (n) => /GPL/i.test(grammars.find((g) => g.name === n).license || '');
const wanted = [...wider.filter((n) => !core.includes(n) && grammars.some((g) => g.name === n) && !isGpl(n)), ...core];

const version = JSON.parse(fs.readFileSync(path.join(pkgDir, 'package.json'), 'utf8')).version;
const notice = fs.readFileSync(path.join(pkgDir, 'NOTICE'), 'utf8');
const sections = notice.split(/^={20,}$/m);
fs.mkdirSync(outDir, { recursive: true });
const manifest = [];
for (const name of wanted) {
  // cpp-macro ships with the C++ grammar and has no metadata entry of its own.
  const meta = grammars.find((g) => g.name === name) || grammars.find((g) => g.name === name.replace(/-macro$/, ''));
  if (!meta) throw new Error(`tm-grammars has no grammar ${name}`);
  const file = `${name}.json`;
  const raw = JSON.parse(fs.readFileSync(path.join(pkgDir, 'grammars', file), 'utf8'));
  fs.writeFileSync(path.join(outDir, file), JSON.stringify(raw) + '\n');
  const ownMeta = meta.name === name;
  // A token that names another bundled grammar stays that grammar's.
  const extensions = [...new Set([...((ownMeta && meta.aliases) || []), ...(raw.fileTypes || [])])]
    .filter((e) => e === name || !wanted.includes(e.toLowerCase()))
    .filter((e) => !(dropped[name] || []).includes(e))
    .concat(added[name] || []);
  const fileRe = new RegExp(`^Files:.*(?:\\s|,)${name.replace(/[-]/g, '\\-')}\\.json(?:,|\\s*$)`, 'm');
  const section = sections.find((s) => fileRe.test(s));
  let licence = section ? section.trim() : '';
  if (!licence) {
    // Say what the package leaves out rather than point somewhere else for it.
    const none = `not stated by tm-grammars ${version} (its index gives "${meta.name}" no license or ` +
      `licenseUrl, and its NOTICE has no section for ${file})`;
    licence = `Files:   ${file}\nSource:  ${meta.source}\nLicense: ${meta.license || none}` +
      (meta.licenseUrl ? `\nLicense URL: ${meta.licenseUrl}` : '');
  }
  fs.writeFileSync(path.join(outDir, `${name}.LICENSE.txt`),
    `${meta.displayName} grammar, from ${meta.source}\nredistributed by the npm package tm-grammars ` +
    `${version}.\n\n${licence}\n`);
  manifest.push({ name, scopeName: raw.scopeName, extensions, file, license: meta.license || null });
}
fs.writeFileSync(path.join(outDir, 'grammars.json'), JSON.stringify(manifest, null, 2) + '\n');
fs.copyFileSync(path.join(pkgDir, 'LICENSE'), path.join(outDir, 'tm-grammars.LICENSE.txt'));
console.log(`wrote ${manifest.length} grammars to ${outDir}`);
