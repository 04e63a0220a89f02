#!/usr/bin/env node
// Copies the TextMate grammars the code highlighter bundles from the npm package
// tm-grammars into resources/grammars/, with each grammar's licence and a manifest
// (name, scope, the tokens it answers to). Run through scripts/refresh-grammars.sh.
import fs from 'node:fs';
import path from 'node:path';

const [, , packageRoot, outDir] = process.argv;
const pkgDir = path.join(path.resolve(packageRoot), 'node_modules', 'tm-grammars');
const { grammars } = await import(path.join(pkgDir, 'index.js'));

// The grammars behind the code highlighter's language tokens, plus the C++ macro grammar
// that the C++ grammar includes for macro bodies.
const wanted = ['javascript', 'typescript', 'python', 'markdown', 'rust', 'ruby', 'shellscript', 'csharp',
  'powershell', 'yaml', 'cpp', 'cpp-macro', 'graphql', 'go', 'docker', 'json'];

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
  const extensions = [...new Set([...((ownMeta && meta.aliases) || []), ...(raw.fileTypes || [])])];
  const fileRe = new RegExp(`^Files:.*(?:\\s|,)${name.replace(/[-]/g, '\\-')}\\.json(?:,|\\s*$)`, 'm');
  const section = sections.find((s) => fileRe.test(s));
  let licence = section ? section.trim() : '';
  if (!licence) {
    licence = `Files:   ${file}\nSource:  ${meta.source}\nLicense: ${meta.license || 'see the source repository'}` +
      (meta.licenseUrl ? `\nLicense URL: ${meta.licenseUrl}` : '');
  }
  fs.writeFileSync(path.join(outDir, `${name}.LICENSE.txt`),
    `${meta.displayName} grammar, from ${meta.source}\nredistributed by the npm package tm-grammars ` +
    `${JSON.parse(fs.readFileSync(path.join(pkgDir, 'package.json'), 'utf8')).version}.\n\n${licence}\n`);
  manifest.push({ name, scopeName: raw.scopeName, extensions, file, license: meta.license || null });
}
fs.writeFileSync(path.join(outDir, 'grammars.json'), JSON.stringify(manifest, null, 2) + '\n');
fs.copyFileSync(path.join(pkgDir, 'LICENSE'), path.join(outDir, 'tm-grammars.LICENSE.txt'));
console.log(`wrote ${manifest.length} grammars to ${outDir}`);
