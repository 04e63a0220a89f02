#!/usr/bin/env python3
"""Incremental statistics against from-scratch ones over the benchmarks' Markdown corpus.

Every Markdown file under /usr/share/doc (the folders bench/support/markdown_corpus.h reads,
gzipped ones unpacked) gets a random edit script: letters typed into text, deletions, "*", line
breaks, letters typed into list items, and changes of a link definition's destination (to
another address, or to an unsafe one). `kova-tool stats FILE --edit ... --check` counts each
revision with the previous tape offered for reuse and again from scratch and fails on a
difference. Not part of CI.

  bench/writing_stats/check_edits.py KOVA_TOOL [EDITS_PER_FILE] [SEED] [JOBS]
"""
import concurrent.futures
import gzip
import json
import os
import random
import re
import subprocess
import sys
import tempfile

DIRS = os.environ.get("KOVA_MD_CORPUS_DIRS", "/usr/share/doc").split(":")
SUFFIXES = (".md", ".markdown", ".md.gz", ".markdown.gz")


def corpus():
    for root in DIRS:
        for folder, _, names in sorted(os.walk(root)):
            for name in sorted(names):
                if name.endswith(SUFFIXES):
                    yield os.path.join(folder, name)


def read(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read()


def boundary(text, at):
    while 0 < at < len(text) and (text[at] & 0xC0) == 0x80:
        at -= 1
    return at


def pick_line(rng, text, pattern):
    lines = [m for m in re.finditer(pattern, text, re.M)]
    return rng.choice(lines) if lines else None


def one_edit(rng, text):
    """(at, deleted, inserted) on character boundaries of `text`."""
    kind = rng.choice(["type", "type", "type", "delete", "star", "break", "list", "definition"])
    if kind == "list":
        m = pick_line(rng, text, rb"^[ \t]*[-*+] [^\n]*[A-Za-z][^\n]*$")
        if m:
            at = boundary(text, rng.randrange(m.start() + 2, m.end() + 1))
            return at, 0, rng.choice("abcxyz"), kind
        kind = "type"
    if kind == "definition":
        m = pick_line(rng, text, rb"^\[[^\]\n]+\]:[ \t]*\S+")
        if m:
            if rng.random() < 0.5:
                at = m.end() - 1
                return boundary(text, at), 0, "q", kind
            colon = text.index(b"]:", m.start()) + 2
            return colon, 0, " javascript:x", kind
        kind = "type"
    if kind == "type":
        m = pick_line(rng, text, rb"^[A-Za-z][^\n]{8,}$")
        at = boundary(text, rng.randrange(m.start() + 1, m.end())) if m else boundary(text, rng.randrange(len(text) + 1))
        return at, 0, rng.choice("etaoin "), kind
    at = boundary(text, rng.randrange(len(text) + 1))
    if kind == "delete":
        end = min(len(text), at + rng.randrange(1, 6))
        while end < len(text) and (text[end] & 0xC0) == 0x80:
            end += 1
        return at, end - at, "", kind
    return at, 0, "*" if kind == "star" else "\n", kind


def check(tool, path, edits, seed):
    rng = random.Random(f"{seed}:{path}")
    text = read(path)
    if not text:
        return path, "empty", []
    try:
        text.decode("utf-8")
    except UnicodeDecodeError:
        return path, "not utf-8", []
    script = []
    for _ in range(edits):
        at, deleted, inserted, kind = one_edit(rng, text)
        script.append((at, deleted, inserted, kind))
        text = text[:at] + inserted.encode() + text[at + deleted:]
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "doc.md")
        with open(src, "wb") as f:
            f.write(read(path))
        args = [tool, "stats", src, "--check"]
        for at, deleted, inserted, _ in script:
            args += ["--edit", f"{at}:{deleted}:{inserted}"]
        run = subprocess.run(args, capture_output=True, text=True)
    lines = [json.loads(l) for l in run.stdout.splitlines() if l.startswith("{")]
    copied = sum(l.get("copiedBlocks", 0) for l in lines)
    if run.returncode == 0:
        return path, "ok", [copied]
    return path, f"exit {run.returncode}", [run.stdout[-2000:], run.stderr[-2000:], script]


def main():
    tool = sys.argv[1]
    edits = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    files = list(corpus())
    failed = 0
    copied = 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for path, status, detail in pool.map(lambda p: check(tool, p, edits, seed), files):
            if status == "ok":
                copied += detail[0]
            elif status not in ("empty", "not utf-8"):
                failed += 1
                print(f"{path}: {status}")
                for d in detail:
                    print(f"  {d}")
    print(json.dumps({"files": len(files), "editsPerFile": edits, "seed": seed, "failed": failed,
                      "copiedBlocks": copied}))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
