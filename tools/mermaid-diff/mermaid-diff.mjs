#!/usr/bin/env node
// Compares which diagrams `kova-tool mermaid` renders with what the `mermaid` npm
// package's parser accepts. A developer check, never run in CI and never by Kova.
//
//   npm install && node mermaid-diff.mjs [--kova PATH] [FILE.mmd | DIR]...
//
// Without paths it reads corpus/. kova-tool is found through --kova, $KOVA_TOOL or
// build/test/tools/kova-tool/kova-tool. The reference runs under jsdom, whose window
// the package's sanitiser needs even for parsing.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { JSDOM } from "jsdom";

const here = dirname(fileURLToPath(import.meta.url));
const dom = new JSDOM("<!doctype html><html><body></body></html>");
globalThis.window = dom.window;
globalThis.document = dom.window.document;
const { default: mermaid } = await import("mermaid");

// Kinds Kova draws; the others it recognises and answers not-a-diagram.
const DRAWN = new Set([
  "flowchart", "flowchart-v2", "flowchart-elk", "pie", "sequence", "gantt",
  "class", "classDiagram", "state", "stateDiagram", "er",
]);

function kovaTool(args) {
  const i = args.indexOf("--kova");
  if (i >= 0) return resolve(args[i + 1]);
  if (process.env.KOVA_TOOL) return resolve(process.env.KOVA_TOOL);
  return resolve(here, "../../build/test/tools/kova-tool/kova-tool");
}

function files(args) {
  const paths = [];
  for (let i = 0; i < args.length; i++) {
    if (args[i] === "--kova") { i++; continue; }
    paths.push(resolve(args[i]));
  }
  if (paths.length === 0) paths.push(join(here, "corpus"));
  const out = [];
  for (const p of paths) {
    if (statSync(p).isDirectory()) {
      for (const f of readdirSync(p).sort()) if (f.endsWith(".mmd")) out.push(join(p, f));
    } else {
      out.push(p);
    }
  }
  return out;
}

async function reference(text) {
  try {
    const r = await mermaid.parse(text);
    return { accepted: true, type: r.diagramType };
  } catch (e) {
    const message = String(e.message || e).split("\n")[0];
    return { accepted: false, none: /No diagram type detected/.test(message), message };
  }
}

function kova(tool, file) {
  let out;
  try {
    out = execFileSync(tool, ["mermaid", file], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  } catch (e) {
    out = e.stdout || "";
  }
  const line = JSON.parse(out.split("\n")[0] || "{}");
  if (line.notDiagram) return { outcome: "not-a-diagram" };
  if (line.error !== undefined) return { outcome: "error", message: line.error };
  return { outcome: "svg", type: line.type };
}

const args = process.argv.slice(2);
const tool = kovaTool(args);
if (!existsSync(tool)) {
  console.error(`kova-tool not found at ${tool} (build it, or pass --kova PATH)`);
  process.exit(2);
}
const differences = [];
let agree = 0, notYet = 0;
for (const file of files(args)) {
  const text = readFileSync(file, "utf8");
  const ref = await reference(text);
  const k = kova(tool, file);
  const name = file.startsWith(here) ? file.slice(here.length + 1) : file;
  let same;
  if (ref.accepted && !DRAWN.has(ref.type)) {
    same = k.outcome === "not-a-diagram";
    if (same) notYet++;
  } else if (ref.accepted) {
    same = k.outcome === "svg";
  } else if (ref.none) {
    same = k.outcome === "not-a-diagram";
  } else {
    same = k.outcome === "error";
  }
  const refText = ref.accepted ? `accepts (${ref.type})` : ref.none ? "no diagram" : `rejects: ${ref.message}`;
  const kovaText = k.outcome === "error" ? `error: ${k.message}` : k.outcome === "svg" ? `renders (${k.type})` : k.outcome;
  if (same) agree++;
  else differences.push(`${name}\n    mermaid: ${refText}\n    kova:    ${kovaText}`);
}
console.log(`${agree} agree (${notYet} of them diagram kinds Kova does not draw: it answers not-a-diagram), ${differences.length} differ`);
for (const d of differences) console.log(`- ${d}`);
