#!/usr/bin/env node
// Compares `kova-tool lint` with the markdownlint reference on Markdown files. A developer
// check, never run in CI and never by Kova.
//
//   node lint-diff.mjs reference FILE [--relaxed]    the reference's issues, kova-tool's line shape
//   node lint-diff.mjs compare FILE... [--relaxed] [--kova PATH] [--show N]
//   node lint-diff.mjs bench FILE [--relaxed] [--kova PATH] [--runs N]
//
// kova-tool is found through --kova, $KOVA_TOOL or build/test/tools/kova-tool/kova-tool. For
// release timings pass --kova build/bench/bench/markdown_lint/bench_markdown_lint, which takes the
// same "lint FILE" arguments; its --write-mixed FILE writes the 490 KB benchmark document.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, statSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { performance } from "node:perf_hooks";
import { lint } from "markdownlint/sync";

const here = dirname(fileURLToPath(import.meta.url));
const SOURCE_LIMIT = 500000;
const RELAXED_OFF = ["MD007", "MD009", "MD010", "MD012", "MD013", "MD027", "MD028", "MD030", "MD033",
  "MD034", "MD037", "MD038", "MD039", "MD040", "MD041"];

function config(relaxed) {
  const c = { default: true };
  if (relaxed) for (const r of RELAXED_OFF) c[r] = false;
  return c;
}

// Byte offset of each line start; lines end at LF, CR or CR LF, as the lint splits them.
function lineStarts(text) {
  const starts = [0];
  const bytes = Buffer.from(text, "utf8");
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] === 0x0a || bytes[i] === 0x0d) {
      if (bytes[i] === 0x0d && bytes[i + 1] === 0x0a) i++;
      starts.push(i + 1);
    }
  }
  return starts;
}

function referenceIssues(text, relaxed) {
  const results = lint({ strings: { doc: text }, config: config(relaxed), handleRuleFailures: true });
  const lines = text.split(/\r\n|\r|\n/);
  const starts = lineStarts(text);
  return results.doc.map((e) => {
    let column = null, length = null, start = null, end = null;
    if (e.errorRange) {
      [column, length] = e.errorRange;
      const line = lines[e.lineNumber - 1] ?? "";
      start = starts[e.lineNumber - 1] + Buffer.byteLength(line.slice(0, column - 1), "utf8");
      end = start + Buffer.byteLength(line.slice(column - 1, column - 1 + length), "utf8");
    }
    return { rule: e.ruleNames[0], line: e.lineNumber, column, length, start, end, detail: e.errorDetail ?? "" };
  });
}

function kovaTool(args) {
  const i = args.indexOf("--kova");
  const candidates = [i >= 0 ? args[i + 1] : null, process.env.KOVA_TOOL,
    resolve(here, "../../build/test/tools/kova-tool/kova-tool")];
  const found = candidates.find((p) => p && existsSync(p));
  if (!found) throw new Error("kova-tool not found: build it or pass --kova PATH");
  return found;
}

function kovaIssues(tool, file, relaxed) {
  const args = ["lint", file];
  if (relaxed) args.push("--relaxed");
  let out;
  try {
    out = execFileSync(tool, args, { encoding: "utf8", maxBuffer: 1 << 28, stdio: ["ignore", "pipe", "pipe"] });
  } catch (e) {
    return { failure: (e.stderr || String(e)).trim(), issues: [], summary: null };
  }
  const rows = out.trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));
  const summary = rows.pop();
  return { failure: null, issues: rows, summary };
}

// Pairs issues of one rule by line and column; a reference issue without a column pairs with
// any Kova issue of its line.
function compareRule(kova, reference) {
  const left = [...kova];
  const onlyReference = [];
  let matches = 0;
  for (const r of reference) {
    let at = left.findIndex((k) => k.line === r.line && k.column === r.column);
    if (at < 0 && r.column === null) at = left.findIndex((k) => k.line === r.line);
    if (at < 0) onlyReference.push(r);
    else {
      matches++;
      left.splice(at, 1);
    }
  }
  return { matches, onlyKova: left, onlyReference };
}

function compare(files, relaxed, tool, show) {
  const totals = new Map();
  for (const file of files) {
    const size = statSync(file).size;
    if (size >= SOURCE_LIMIT) {
      console.log(`# ${file}: skipped (${size} bytes)`);
      continue;
    }
    const text = readFileSync(file, "utf8");
    const kova = kovaIssues(tool, file, relaxed);
    if (kova.failure) {
      console.log(`# ${file}: kova-tool failed: ${kova.failure}`);
      continue;
    }
    if (kova.summary.status !== 255) {
      console.log(`# ${file}: kova status ${kova.summary.status}, not compared`);
      continue;
    }
    let reference = referenceIssues(text, relaxed);
    // Kova keeps the 200 issues with the smallest line, rule and column: past its last kept
    // line the reference's issues have nothing to pair with, and that line itself is partial.
    if (kova.summary.total > kova.issues.length) {
      const last = Math.max(...kova.issues.map((i) => i.line));
      kova.issues = kova.issues.filter((i) => i.line < last);
      reference = reference.filter((i) => i.line < last);
    }
    const rules = new Set([...kova.issues, ...reference].map((i) => i.rule));
    for (const rule of [...rules].sort()) {
      const c = compareRule(kova.issues.filter((i) => i.rule === rule), reference.filter((i) => i.rule === rule));
      const t = totals.get(rule) ?? { matches: 0, kova: 0, reference: 0 };
      t.matches += c.matches;
      t.kova += c.onlyKova.length;
      t.reference += c.onlyReference.length;
      totals.set(rule, t);
      for (const i of c.onlyKova.slice(0, show)) console.log(`kova-only ${file} ${JSON.stringify(i)}`);
      for (const i of c.onlyReference.slice(0, show)) console.log(`reference-only ${file} ${JSON.stringify(i)}`);
    }
  }
  console.log("rule\tmatches\tkova-only\treference-only");
  for (const rule of [...totals.keys()].sort()) {
    const t = totals.get(rule);
    console.log(`${rule}\t${t.matches}\t${t.kova}\t${t.reference}`);
  }
}

function bench(file, relaxed, tool, runs) {
  const text = readFileSync(file, "utf8");
  referenceIssues(text, relaxed);  // warm up
  let referenceMs = Infinity, kovaMs = Infinity;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    referenceIssues(text, relaxed);
    referenceMs = Math.min(referenceMs, performance.now() - t0);
    const k = kovaIssues(tool, file, relaxed);
    if (k.failure) throw new Error(k.failure);
    kovaMs = Math.min(kovaMs, k.summary.ms);
  }
  console.log(JSON.stringify({ file, bytes: Buffer.byteLength(text), runs, kova_ms: kovaMs,
    reference_ms: Math.round(referenceMs * 1000) / 1000, ratio: Math.round((kovaMs / referenceMs) * 1000) / 1000 }));
}

function main(argv) {
  const [command, ...rest] = argv;
  const relaxed = rest.includes("--relaxed");
  const valueOf = (name, fallback) => {
    const i = rest.indexOf(name);
    return i >= 0 ? Number(rest[i + 1]) : fallback;
  };
  const files = rest.filter((a, i) => !a.startsWith("--") && !["--kova", "--show", "--runs"].includes(rest[i - 1]));
  if (command === "reference" && files.length === 1) {
    for (const i of referenceIssues(readFileSync(files[0], "utf8"), relaxed)) console.log(JSON.stringify(i));
  } else if (command === "compare" && files.length > 0) {
    compare(files, relaxed, kovaTool(rest), valueOf("--show", 10));
  } else if (command === "bench" && files.length === 1) {
    bench(files[0], relaxed, kovaTool(rest), valueOf("--runs", 5));
  } else {
    console.error("usage: lint-diff.mjs reference FILE [--relaxed] | compare FILE... [--relaxed] [--kova PATH] " +
      "[--show N] | bench FILE [--relaxed] [--kova PATH] [--runs N]");
    process.exit(2);
  }
}

main(process.argv.slice(2));
