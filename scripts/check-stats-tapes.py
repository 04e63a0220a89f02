#!/usr/bin/env python3
"""Checks that two builds of `kova-tool stats` write the same statistics tapes: for each file
(by default the first COUNT Markdown files under /usr/share/doc that hold at least 2 KB), the
counts and every file of the last tape's folder (`--keep-tape`) must be byte for byte the same
(timings and bytes loaded aside), for a first count and after edits of the kinds block reuse
meets (a letter typed in the middle, a line deleted, a paragraph pasted).

    scripts/check-stats-tapes.py REFERENCE_KOVA_TOOL KOVA_TOOL [COUNT | FILES...]
"""
import filecmp
import glob
import gzip
import json
import os
import subprocess
import sys
import tempfile


def corpus(count):
    found = []
    for path in sorted(glob.glob("/usr/share/doc/**/*.md", recursive=True) +
                       glob.glob("/usr/share/doc/**/*.md.gz", recursive=True)):
        if os.path.getsize(path) >= 2000:
            found.append(path)
    step = max(1, len(found) // count)
    return found[::step][:count]


def text_of(path):
    raw = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    return raw.decode("utf-8", "replace").encode()


def edits_for(data):
    mid = len(data) // 2
    at = data.find(b"\n", mid) + 1 or mid
    end = data.find(b"\n", at) + 1 or len(data)
    return [[], [f"{mid}:0:x"], [f"{at}:{end - at}:"], [f"{at}:0:Pasted words, *some* of them [linked](https://example.com).\n\n"]]


def run(tool, doc, edits, keep):
    args = [tool, "stats", doc, "--keep-tape", keep]
    for e in edits:
        args += ["--edit", e]
    out = subprocess.run(args, capture_output=True, text=True)
    lines = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]
    # Time and the bytes read are what a change to how the counts are made may change.
    for l in lines:
        l.pop("ms", None)
        l.pop("bytesRead", None)
    return out.returncode, lines


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only:
        return f"files only in one: {cmp.left_only} {cmp.right_only}"
    for name in cmp.common_files:
        if not filecmp.cmp(os.path.join(a, name), os.path.join(b, name), shallow=False):
            return f"{name} differs"
    return None


def main():
    reference, tool = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    files = rest if rest and not rest[0].isdigit() else corpus(int(rest[0]) if rest else 20)
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for n, path in enumerate(files):
            doc = os.path.join(work, f"d{n}.md")
            data = text_of(path)
            open(doc, "wb").write(data)
            for k, edits in enumerate(edits_for(data)):
                ka, kb = os.path.join(work, f"a{n}-{k}"), os.path.join(work, f"b{n}-{k}")
                ra, la = run(reference, doc, edits, ka)
                rb, lb = run(tool, doc, edits, kb)
                problem = None
                if ra != rb or la != lb:
                    problem = f"results differ: {la} / {lb}"
                elif ra == 0:
                    problem = same_tree(ka, kb)
                print(f"{'FAIL' if problem else 'ok  '} {path} edits={edits} {problem or ''}")
                failures += problem is not None
    print(f"{len(files)} files, {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
