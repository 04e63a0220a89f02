#!/usr/bin/env node
// Differential check of the formula parser against KaTeX's parser, plus the
// parse-speed ratio. Installs npm katex under build/mathwright-node/ on demand
// (or $MATHWRIGHT_NODE_DIR); nothing here is needed by the build or CI.
//
//   node scripts/mathwright-katex-diff.js [--kova-tool PATH] [--bench PATH] [--write-corpus]
//
// Runs katex.__parse (display mode, throwOnError) and `kova-tool math-parse --jsonl`
// over bench/mathwright/corpus.txt, compares accept/reject and, where both accept,
// a projection of both trees (atom classes, scripts, fractions, roots, delimiters,
// environment shapes), and prints the figures.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const repo = path.resolve(__dirname, '..');
const corpusPath = path.join(repo, 'bench/mathwright/corpus.txt');
const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : dflt;
};
const workDir = process.env.MATHWRIGHT_NODE_DIR || path.join(repo, 'build', 'mathwright-node');
const katexVersion = '0.19.1';

function loadKatex() {
  const dir = path.join(workDir, 'node_modules/katex');
  let ok = false;
  try { ok = require(path.join(dir, 'package.json')).version === katexVersion; } catch (e) { ok = false; }
  if (!ok) {
    fs.mkdirSync(workDir, { recursive: true });
    if (!fs.existsSync(path.join(workDir, 'package.json'))) execFileSync('npm', ['init', '-y'], { cwd: workDir, stdio: 'ignore' });
    execFileSync('npm', ['install', '--no-audit', '--no-fund', `katex@${katexVersion}`], { cwd: workDir, stdio: 'ignore' });
  }
  return require(dir);
}

// ---------------------------------------------------------------- corpus
function generateCorpus() {
  const out = new Set();
  const add = (s) => { if (!s.includes('\n')) out.add(s); };
  // Inputs from the parser's documented edge cases.
  [
    '$x$', '\\(x\\)', '\\[x\\]', '$$x$$', '$ x $', '$x', '$x$$', '(x)', '[x]', '{x}', '{}', '{ab}',
    'x \\color{red} y z', '\\color{red} y', '\\definecolor{c}{rgb}{1,0,0}\\color{c}x', 'a $ b', '{a', '\\sqrt',
    '\\frac{}{x}', '\\frac{}{}', '\\binom{n}{k}', '\\dbinom{n}{k}', '\\genfrac{}{}{0pt}{}{a}{b}',
    '\\genfrac{(}{)}{1pt}{0}{a}{b}', '\\rule{2em}{1em}', '\\sqrt[3]{x}', '\\sqrt[3 x', '\\xrightarrow{f}',
    '\\xrightarrow[g]{f}', '\\not=', '\\displaystyle x', '\\mathbfit{x}', '\\widecheck{x}', '\\right)',
    '\\left( x', 'a \\\\ b', "x''", "x'''", "x^{a}'", "x^{ab}'", "x'^2", "x'_1", 'x^a^b', 'x_a_b', '^2', "'",
    '{}^2', 'a}', '(a+b)^2', '(a+b)c^2', 'x^(n+1)', 'x^(n', '\\sum\\limits_{i}', '\\operatorname{foo}\\limits_x',
    'x\\limits', 'x_i^2', 'x^2', 'x_i', '\\sum_{k=1}^{n}', '\\int^1', '\\lim_{x\\to 0}', '\\lim^a', '\\lim_a^b',
    '\\overbrace{a+b}^{n}', '\\underbrace{a+b}_{m}', '\\widehat{x}^2', '\\begin{matrix}a&b\\\\c&d\\end{matrix}',
    '\\begin{matrix}a&b\\\\c&d\\\\\\end{matrix}', '\\begin{matrix}\\end{matrix}', '\\begin{array}{cc}a&b\\end{array}',
    '\\begin{matrix}a&b', '\\begin{matrix}a\\end{pmatrix}', '\\begin{tabular}', '\\substack{a\\\\b}',
    '\\left( x \\right)', '\\left. x \\right|', '\\left\\{ x \\right\\}', '\\left x', '\\left{', '\\left',
    '\\left\\lbrace x\\right.', '\\bigl(', '\\Bigr]', '\\biggm|', '\\Bigg\\}', '\\big\\rangle',
    '\\color[HTML]{FF0000}x', '\\color[rgb', '\\color[rgb]1', '\\color{nosuchcolour}x', '\\mathbf{x}',
    '\\mathbf{a+b}', '\\mathbb{R}^n', '\\mathrm{d}x', '{a \\over b \\choose c}', '{a\\over b}', 'a\\over b',
    '{\\bf x y }', '\\text{if $x^2$ then}', '\\text{a  b}', '\\text{\\textbf{y}}', '\\begin{align*}a\\end{align*}',
    '\\begin{cases}a&b\\\\c&d\\end{cases}', '\\begin{aligned}a&=b\\\\c&=d\\end{aligned}', '\\hat{}',
    '\\frac12', '\\sqrt x', 'a<b', 'a,b;c', '\\{a\\}', '\\|x\\|', '\\#\\$\\%\\&\\_',
  ].forEach(add);
  // Every command of the dispatcher, with arguments where it takes some.
  const withArgs = {
    frac: '{a}{b}', dfrac: '{a}{b}', tfrac: '{a}{b}', cfrac: '{a}{b}', binom: '{a}{b}', dbinom: '{a}{b}', tbinom: '{a}{b}',
    genfrac: '{(}{)}{0pt}{}{a}{b}', sqrt: '{x}', hspace: '{1em}', operatorname: '{f}', rule: '{1em}{1em}', text: '{a}',
    mbox: '{a}', ref: '{a}', label: '{a}', cancelto: '{0}{x}', overset: '{a}{=}', stackrel: '{a}{=}', underset: '{a}{=}',
    textcolor: '{red}{x}', colorbox: '{red}{x}', fcolorbox: '{red}{blue}{x}', tag: '{1}', xleftarrow: '{f}',
    xrightarrow: '{f}', substack: '{a\\\\b}', fbox: '{x}', not: '=', left: '( x \\right)',
  };
  const oneArg = ['hat', 'check', 'breve', 'acute', 'grave', 'tilde', 'bar', 'vec', 'dot', 'ddot', 'dddot', 'ddddot',
    'widehat', 'widetilde', 'overline', 'underline', 'overbrace', 'underbrace', 'overleftarrow', 'overrightarrow',
    'overleftrightarrow', 'underleftarrow', 'underrightarrow', 'underleftrightarrow', 'cancel', 'bcancel', 'xcancel',
    'boxed', 'mathring', 'mathrm', 'mathbf', 'mathit', 'mathsf', 'mathtt', 'mathbb', 'mathcal', 'mathfrak', 'mathscr',
    'boldsymbol', 'pmb', 'textrm', 'textbf', 'textit', 'textsf', 'texttt', 'phantom', 'vphantom', 'hphantom'];
  for (const c of oneArg) withArgs[c] = '{x}';
  const bare = ['quad', 'qquad', ',', ':', '>', ';', '!', ' ', '{', '}', '|', 'backslash', 'ln', 'lg', 'Pr', 'sin', 'cos',
    'tan', 'cot', 'sec', 'csc', 'log', 'exp', 'sup', 'inf', 'max', 'min', 'det', 'dim', 'ker', 'deg', 'gcd', 'lcm',
    'arg', 'sinh', 'cosh', 'tanh', 'coth', 'arcsin', 'arccos', 'arctan', 'limsup', 'liminf', 'coprod', 'bigcup',
    'bigcap', 'bigvee', 'bigsqcup', 'bigwedge', 'bigoplus', 'biguplus', 'bigotimes', 'sum', 'prod', 'lim', 'int',
    'iint', 'iiint', 'oint', 'oiint', 'strut', 'nonumber', 'notag', 'displaystyle', 'textstyle', 'scriptstyle',
    'scriptscriptstyle'];
  for (const c of bare) add(`\\${c} x`);
  for (const [c, a] of Object.entries(withArgs)) add(`\\${c}${a}`);
  for (const b of ['big', 'Big', 'bigg', 'Bigg']) for (const s of ['', 'l', 'r', 'm']) add(`\\${b}${s}(`);
  for (const env of ['matrix', 'pmatrix', 'bmatrix', 'vmatrix', 'Vmatrix', 'Bmatrix', 'cases', 'aligned', 'align',
    'gather', 'multline', 'equation', 'split']) add(`\\begin{${env}}a&b\\\\c&d\\end{${env}}`);
  // Every command of the symbol table.
  const tsv = fs.readFileSync(path.join(repo, 'libs/mathwright/symbols/symbols.tsv'), 'utf8').split('\r\n').slice(1);
  for (const line of tsv) {
    if (!line) continue;
    const latex = line.split('\t')[3];
    add(latex.replace(/\{\}/g, '{a}'));
  }
  // Generated compositions from a small grammar, with a fixed seed.
  let seed = 12345;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return (seed >> 16) % n; };
  const pick = (a) => a[rnd(a.length)];
  const atoms = ['x', 'y', 'a', '1', '2', '+', '-', '=', '<', ',', '\\alpha', '\\pi', '\\infty', '\\cdot', '\\leq', '\\to'];
  function expr(d) {
    if (d <= 0) return pick(atoms);
    switch (rnd(12)) {
      case 0: return `\\frac{${expr(d - 1)}}{${expr(d - 1)}}`;
      case 1: return `${expr(d - 1)}^{${expr(d - 1)}}`;
      case 2: return `${pick(atoms)}_{${expr(d - 1)}}`;
      case 3: return `\\sqrt{${expr(d - 1)}}`;
      case 4: return `\\left(${expr(d - 1)}\\right)`;
      case 5: return `(${expr(d - 1)})^2`;
      case 6: return `{${expr(d - 1)} ${expr(d - 1)}}`;
      case 7: return `\\sum_{${expr(d - 1)}}^{${pick(atoms)}} ${expr(d - 1)}`;
      case 8: return `\\begin{pmatrix}${expr(d - 1)}&${expr(d - 1)}\\\\${expr(d - 1)}&${pick(atoms)}\\end{pmatrix}`;
      case 9: return `\\hat{${expr(d - 1)}}`;
      case 10: return `${expr(d - 1)}'`;
      default: return `${expr(d - 1)} ${pick(atoms)} ${expr(d - 1)}`;
    }
  }
  for (let i = 0; i < 1500; ++i) add(expr(1 + rnd(4)));
  return [...out];
}

// ---------------------------------------------------------------- projections
const CLASSES = { bin: 'Bin', rel: 'Rel', open: 'Open', close: 'Close', punct: 'Punct', inner: 'Inner' };
let usesFont = false;

function kArg(n) { return '[' + kList(Array.isArray(n) ? n : [n]) + ']'; }
function kList(nodes) { return nodes.map(kNode).filter((s) => s !== '').join(' '); }
function symbolic(text) {
  if (/^\\[A-Za-z]+$/.test(text)) return text === '\\prime' ? 'Ord' : 'S';
  if (/^\\.$/.test(text)) return text === '\\{' ? 'Open' : text === '\\}' ? 'Close' : 'S';
  return null;
}
function kNode(n) {
  switch (n.type) {
    case 'ordgroup': case 'color': case 'styling': case 'sizing': return kList(n.body);
    case 'tag': return kList(n.body);
    case 'mathord': case 'textord': return symbolic(n.text) || 'Ord';
    case 'atom': return symbolic(n.text) || CLASSES[n.family] || n.family;
    case 'op': return 'Op';
    case 'supsub': {
      const b = n.base ? kArg(n.base) : '[]';
      if (n.sup && n.sub) return `subsup(${b},${kArg(n.sub)},${kArg(n.sup)})`;
      if (n.sup) return `sup(${b},${kArg(n.sup)})`;
      return `sub(${b},${kArg(n.sub)})`;
    }
    case 'genfrac': {
      const f = `frac(${kArg(n.numer)},${kArg(n.denom)})`;
      return (n.leftDelim && n.leftDelim !== '.') || (n.rightDelim && n.rightDelim !== '.') ? `delim(${f})` : f;
    }
    case 'sqrt': return n.index ? `sqrt(${kArg(n.index)},${kArg(n.body)})` : `sqrt(${kArg(n.body)})`;
    case 'leftright': return `delim(${kList(n.body)})`;
    case 'delimsizing': return 'big';
    case 'accent': case 'accentUnder': case 'horizBrace': case 'overline': case 'underline': return `acc(${kArg(n.base || n.body)})`;
    case 'enclose': return /box/.test(n.label) ? `box(${kArg(n.body)})` : `acc(${kArg(n.body)})`;
    case 'text': return 'text';
    case 'spacing': case 'kern': case 'rule': case 'cr': return '';
    case 'font': usesFont = true; return kArg(n.body);
    case 'phantom': case 'vphantom': case 'hphantom': return `phantom(${kArg(n.body)})`;
    case 'xArrow': return 'xarrow';
    case 'htmlmathml': return 'S';
    case 'operatorname': return 'Op';
    case 'mclass': return kList(n.body);
    case 'smash': return kNode(n.body);
    case 'array': return `env(${n.body.filter((r) => r.length).map((r) => r.length).join(',')})`;
    default: return '?' + n.type;
  }
}

// Our printed S-expression, read back into nested arrays.
function readSexpr(s) {
  let i = 0;
  const cp = () => String.fromCodePoint(s.codePointAt(i));
  function ws() { while (s[i] === ' ') i++; }
  function word() { let j = i; while (i < s.length && s[i] !== ' ' && s[i] !== ')') i++; return s.slice(j, i); }
  function quoted() {
    if (s[i] === "'") { i += 3; return '"'; }
    i++; let out = '';
    while (s[i] !== '"') { if (s[i] === '\\') i++; out += s[i++]; }
    i++; return out;
  }
  function delimText() {
    if (s[i] === '\\') { i++; const c = cp(); i += c.length; return '\\' + c; }
    if (/[A-Za-z]/.test(s[i])) return word();
    const c = cp(); i += c.length; return c;
  }
  function item() {
    ws();
    if (s[i] === '(') return list();
    if (s[i] === '"' || s[i] === "'") return { q: quoted() };
    return word();
  }
  function list() {
    i++; const out = [];
    ws();
    const head = s[i] === '(' ? null : word();
    if (head !== null) out.push(head);
    if (head === 'delim') {
      ws(); out.push(delimText()); out.push(item()); ws(); out.push(delimText());
    } else if (['symbol', 'op', 'ref', 'label'].includes(head)) {
      ws(); let j = i; i++; while (s[i] !== ')' && s[i] !== ' ') i++; out.push(s.slice(j, i));
      while (s[i] !== ')') { ws(); out.push(word()); }
    } else {
      for (;;) { ws(); if (s[i] === ')') break; out.push(item()); }
    }
    i++;
    return out;
  }
  return item();
}

const ENVS_WITH_FENCES = new Set(['pmatrix', 'bmatrix', 'vmatrix', 'Vmatrix', 'Bmatrix', 'cases']);
function oArg(n) { return '[' + oNode(n) + ']'; }
function oOpt(n) { return n === '_' ? null : n; }
function oNode(n) {
  if (typeof n === 'string' || n.q !== undefined) return '';
  const head = n[0];
  const rest = n.slice(1);
  switch (head) {
    case 'atom': return rest[0];
    case 'symbol': return 'S';
    case 'row': return rest.map(oNode).filter((x) => x !== '').join(' ');
    case 'sup': return `sup(${oArg(rest[0])},${oArg(rest[1])})`;
    case 'sub': return `sub(${oArg(rest[0])},${oArg(rest[1])})`;
    case 'subsup': return `subsup(${oArg(rest[0])},${oArg(rest[1])},${oArg(rest[2])})`;
    case 'frac': case 'dfrac': case 'tfrac': case 'cfrac': return `frac(${oArg(rest[0])},${oArg(rest[1])})`;
    // A binomial is its own node inside its parentheses; KaTeX keeps it a barless fraction.
    case 'binom': return `frac(${oArg(rest[0])},${oArg(rest[1])})`;
    case 'sqrt': return `sqrt(${oArg(rest[0])})`;
    case 'sqrtn': return `sqrt(${oArg(rest[0])},${oArg(rest[1])})`;
    case 'delim': return `delim(${oNode(rest[1])})`;
    case 'big': return 'big';
    case 'op': return 'Op';
    case 'sum': case 'prod': case 'int': case 'iint': case 'iiint': case 'oint': case 'oiint': case 'lim': {
      const lower = oOpt(rest[0]), upper = head === 'lim' ? null : oOpt(rest[1]);
      if (lower && upper) return `subsup([Op],${oArg(lower)},${oArg(upper)})`;
      if (lower) return `sub([Op],${oArg(lower)})`;
      if (upper) return `sup([Op],${oArg(upper)})`;
      return 'Op';
    }
    case 'overunder': {
      const base = rest[0], over = oOpt(rest[1]), under = oOpt(rest[2]);
      if (Array.isArray(base) && base[0] === 'symbol') return 'xarrow';
      if (over && under) return `subsup(${oArg(base)},${oArg(under)},${oArg(over)})`;
      if (over) return `sup(${oArg(base)},${oArg(over)})`;
      return `sub(${oArg(base)},${oArg(under)})`;
    }
    case 'accent': return rest[0] === 'boxed' ? `box(${oArg(rest[1])})` : `acc(${oArg(rest[1])})`;
    case 'cancelto': return `acc(${oArg(rest[1])})`;
    case 'text': if (rest[0] !== 'text') usesFont = true; return rest[0] === 'text' ? 'text' : 'Ord';
    case 'space': case 'strut': case 'label': case 'nonumber': case 'tag': case 'tagstar': case 'ref': return '';
    case 'color': case 'textcolor': return oNode(rest[1]);
    case 'colorbox': return `box(${oArg(rest[1])})`;
    case 'fcolorbox': return `box(${oArg(rest[2])})`;
    case 'phantom': case 'vphantom': case 'hphantom': return `phantom(${oArg(rest[0])})`;
    case 'substack': return `env(${rest.map(() => 1).join(',')})`;
    case 'matrix': {
      const env = rest[0];
      const rows = rest.slice(1).filter((r) => Array.isArray(r) && (r[0] === null || Array.isArray(r[0]) || r.length === 0 || typeof r[0] !== 'string'));
      const shape = `env(${rows.map((r) => r.filter((c) => Array.isArray(c) && !['nonumber', 'tag', 'tagstar', 'label'].includes(c[0])).length).filter((x) => x).join(',')})`;
      return ENVS_WITH_FENCES.has(env) ? `delim(${shape})` : shape;
    }
    default: return '?' + head;
  }
}

// Differences decided on purpose; each pattern names its reason.
const LISTED = [
  [/^(\$|\\\(|\\\[)/, 'an enclosing $...$, \\(...\\), \\[...\\] or $$...$$ pair is stripped before parsing'],
  [/\\left\\lbrace|\\right\\rbrace|\\left\\lbrack|\\right\\rbrack/, 'delimiter names: only the listed delimiter commands (\\lbrace is refused)'],
  [/\\begin\{(align|gather|multline|equation)\*\}/, 'starred environments are not among the fourteen kinds'],
  [/\\begin\{(multline|equation)\}/, 'multline and equation are environment kinds with rows and cells'],
  [/(^|[^{])\\(over|choose)\b/, 'infix \\over/\\choose outside a brace group is refused'],
  [/\\definecolor|\\color\[/, '\\definecolor and the optional colour model are supported'],
  [/\\color\{nosuchcolour\}/, 'colour names come from the fixed named-colour table'],
  [/\\(mbox|lcm|iddots|blackdiamond|bigodot|widecheck|intertext|substack|iiint|oiint|dddot|ddddot|strut|cancelto|ref|label|tag|nonumber|notag)\b/, 'the command lists differ (dispatcher and symbol table)'],
  [/\\(genfrac|rule)/, 'argument forms read as raw text'],
  [/\\frac\{\}\{\}|\\hat\{\}/, 'empty fractions and accent bases are refused'],
  [/^(?!.*\\(begin|substack)).*\\\\/, 'a row break outside an environment is refused'],
  [/^(\^|')/, 'a script needs a base'],
  [/\)\s*(\^|_|'|\u00b2)|\^\(/, 'a parenthesised run followed by a script takes the script as a whole'],
  [/'(\^|_)|\}'/, 'primes close the nucleus before a following ^, and join a braced superscript'],
  [/\\lim_[^\^]*\^/, 'a superscript on a limit wraps the limit'],
  [/\\(limits|nolimits)/, '\\limits and \\nolimits after a non-operator are dropped'],
  [/\\not/, '\\not is an accent over the following atom'],
  [/\\(overset|underset|stackrel)/, '\\overset, \\underset and \\stackrel keep their base as it is'],
  [/\\(colon|cdots|dotsb|dotsm|dotsi|prime|notin|neq|imath|jmath|varsubsetneq|varsupsetneq|nshortmid|nshortparallel|not\\equiv)\b/, 'named symbols are one symbol node whatever their class'],
];
function listedReason(src) {
  for (const [re, why] of LISTED) if (re.test(src)) return why;
  return null;
}

// ---------------------------------------------------------------- main
function main() {
  const corpus = generateCorpus();
  if (args.includes('--write-corpus')) {
    fs.mkdirSync(path.dirname(corpusPath), { recursive: true });
    fs.writeFileSync(corpusPath, corpus.join('\n') + '\n');
    console.log(`wrote ${corpus.length} formulas to ${path.relative(repo, corpusPath)}`);
  }
  const formulas = fs.readFileSync(corpusPath, 'utf8').split('\n').filter((l) => l.length);
  const katex = loadKatex();
  const tool = opt('--kova-tool', path.join(repo, 'build/test/tools/kova-tool/kova-tool'));
  const ours = execFileSync(tool, ['math-parse', '--jsonl'], { input: formulas.join('\n') + '\n', maxBuffer: 1 << 28 })
    .toString().split('\n').filter((l) => l).map((l) => JSON.parse(l));
  const counts = { total: formulas.length, bothAccept: 0, bothReject: 0, onlyKova: 0, onlyKatex: 0, listed: 0,
    projSame: 0, projDiff: 0, projSkipped: 0 };
  const samples = { onlyKova: [], onlyKatex: [], projDiff: [] };
  const listedReasons = {};
  formulas.forEach((src, idx) => {
    let ktree = null, kerr = null;
    try { ktree = katex.__parse(src, { displayMode: true, throwOnError: true, strict: 'ignore' }); } catch (e) { kerr = String(e.message || e); }
    const o = ours[idx];
    const why = listedReason(src);
    if (o.ok && ktree) {
      counts.bothAccept++;
      usesFont = false;
      const kp = kList(ktree);
      const op = oNode(readSexpr(o.tree));
      if (usesFont) { counts.projSkipped++; return; }
      if (kp === op) counts.projSame++;
      else if (why) { counts.listed++; listedReasons[why] = (listedReasons[why] || 0) + 1; }
      else { counts.projDiff++; samples.projDiff.push(`${src}\n      katex ${kp}\n      kova  ${op}`); }
    } else if (!o.ok && !ktree) {
      counts.bothReject++;
    } else if (why) {
      counts.listed++;
      listedReasons[why] = (listedReasons[why] || 0) + 1;
    } else if (o.ok) {
      counts.onlyKova++; samples.onlyKova.push(`${src}   (katex: ${kerr.split('\n')[0]})`);
    } else {
      counts.onlyKatex++; samples.onlyKatex.push(`${src}   (kova: ${o.error})`);
    }
  });
  const agree = counts.bothAccept + counts.bothReject;
  console.log(`KaTeX ${katex.version} differential over ${counts.total} formulas`);
  console.log(`  accept/reject agree: ${agree} (${(100 * agree / counts.total).toFixed(1)}%): both accept ${counts.bothAccept}, both reject ${counts.bothReject}`);
  console.log(`  only kova accepts: ${counts.onlyKova}; only katex accepts: ${counts.onlyKatex}; listed differences: ${counts.listed}`);
  console.log(`  projection where both accept: same ${counts.projSame}, different ${counts.projDiff}, not compared (math alphabets) ${counts.projSkipped}`);
  for (const [why, n] of Object.entries(listedReasons)) console.log(`  listed: ${n} x ${why}`);
  const show = Number(opt('--show', '15'));
  for (const [k, list] of Object.entries(samples)) {
    if (!list.length) continue;
    console.log(`\n${k} (${list.length}), first ${Math.min(show, list.length)}:`);
    list.slice(0, show).forEach((s) => console.log('  ' + s));
  }
  // Speed: katex.__parse over the corpus against the C++ benchmark in the same run.
  const bench = opt('--bench', null);
  if (bench) {
    const ok = formulas.filter((f) => { try { katex.__parse(f, { displayMode: true, throwOnError: true, strict: 'ignore' }); return true; } catch (e) { return false; } });
    const rounds = 20;
    const t0 = process.hrtime.bigint();
    for (let r = 0; r < rounds; ++r) for (const f of formulas) { try { katex.__parse(f, { displayMode: true, throwOnError: true, strict: 'ignore' }); } catch (e) { /* rejected */ } }
    const katexNs = Number(process.hrtime.bigint() - t0) / rounds;
    const out = JSON.parse(execFileSync(bench, ['--benchmark_format=json', '--benchmark_filter=ParseCorpus$'], {
      env: { ...process.env, MATHWRIGHT_CORPUS: corpusPath } }).toString());
    const ns = out.benchmarks[0].real_time * ({ ns: 1, us: 1e3, ms: 1e6 }[out.benchmarks[0].time_unit]);
    console.log(`\nspeed over the corpus (${formulas.length} formulas, ${ok.length} accepted by katex):`);
    console.log(`  katex.__parse ${(katexNs / 1e6).toFixed(2)} ms, mathwright ${(ns / 1e6).toFixed(2)} ms, ratio katex/mathwright ${(katexNs / ns).toFixed(2)}`);
  }
}

main();
