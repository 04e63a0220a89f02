#!/usr/bin/env python3
"""Checks `kova-tool stats` against counts made here: documents of random prose around front
matter, fenced code, math, comments and a table; words are Python's Unicode-aware words of the
countable text, chars the document's UTF-16 length, lines its CR LF / CR / LF breaks plus one.

    scripts/check-stats-counts.py build/test/tools/kova-tool/kova-tool [COUNT]

With --corpus, it runs `kova-tool stats --check` with random edits over the Markdown files under
/usr/share/doc that the benchmarks' corpus is made of (half of them typing of the kinds block
reuse meets: letters in paragraphs and list items, "*", line breaks, changed link definitions):
every revision's counts, with the previous tape offered for reuse, must equal a recount from
scratch.

    scripts/check-stats-counts.py build/test/tools/kova-tool/kova-tool --corpus [FILES]
"""
import glob
import gzip
import json
import os
import random
import re
import subprocess
import sys
import tempfile

WORDS = ["alpha", "Ünïcödé", "straße", "дом", "книга", "λόγος", "θάλασσα", "café", "naïve", "word42",
         "x", "Zürich", "ÆØÅ", "ελληνικά", "mañana"]
BREAKS = ["\n", "\r\n", "\r"]


def prose(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def document(rng):
    nl = rng.choice(BREAKS)
    parts, countable = [], []
    if rng.random() < 0.7 and nl != "\r":  # front matter opens with "---" LF or CR LF only
        parts.append("---" + nl + "title: " + prose(rng, 3) + nl + "---" + nl)
    for _ in range(rng.randint(1, 12)):
        kind = rng.choice(["text", "text", "heading", "code", "math", "comment", "table"])
        if kind == "text":
            t = prose(rng, rng.randint(1, 30))
            parts.append(t + nl + nl)
            countable.append(t)
        elif kind == "heading":
            t = prose(rng, rng.randint(1, 5))
            parts.append("## " + t + nl + nl)
            countable.append(t)
        elif kind == "code":
            parts.append("```" + nl + prose(rng, 6) + nl + "```" + nl + nl)
        elif kind == "math":
            parts.append("$$" + nl + "x^2 + " + prose(rng, 2) + nl + "$$" + nl + nl)
        elif kind == "comment":
            parts.append("<!-- " + prose(rng, 4) + " -->" + nl + nl)
        else:
            cells = [prose(rng, 2) for _ in range(4)]
            parts.append("| " + cells[0] + " | " + cells[1] + " |" + nl + "|---|---|" + nl + "| " + cells[2] + " | " +
                         cells[3] + " |" + nl + nl)
            countable.extend(cells)
    return "".join(parts), " ".join(countable)


def corpus_files():
    out = []
    for path in sorted(glob.glob("/usr/share/doc/**/*", recursive=True)):
        if path.endswith((".md", ".markdown", ".md.gz", ".markdown.gz")) and os.path.isfile(path):
            out.append(path)
    return out


def boundary_in(data, i):
    while 0 < i < len(data) and (data[i] & 0xC0) == 0x80:
        i -= 1
    return i


def pick_line(rng, data, pattern):
    lines = list(re.finditer(pattern, data, re.M))
    return rng.choice(lines) if lines else None


def typing_edit(rng, data):
    """An edit of the kinds that block reuse meets: a letter typed into a paragraph line or a list
    item, "*" or a line break inside text, a link definition's destination changed (to another
    address or to an unsafe one); none when the text has no such place."""
    kind = rng.choice(["paragraph", "paragraph", "list", "star", "break", "definition"])
    if kind == "list":
        m = pick_line(rng, data, rb"^[ \t]*[-*+] [^\n]*[A-Za-z][^\n]*$")
        if not m:
            return None
        at = boundary_in(data, rng.randrange(m.start() + 2, m.end() + 1))
        text = rng.choice("abcxyz")
    elif kind == "definition":
        m = pick_line(rng, data, rb"^\[[^\]\n]+\]:[ \t]*\S+")
        if not m:
            return None
        if rng.random() < 0.5:
            at, text = boundary_in(data, m.end() - 1), "q"
        else:
            at, text = data.index(b"]:", m.start()) + 2, " javascript:x"
    else:
        m = pick_line(rng, data, rb"^[A-Za-z][^\n]{8,}$")
        if not m:
            return None
        at = boundary_in(data, rng.randrange(m.start() + 1, m.end()))
        text = {"paragraph": rng.choice("etaoin "), "star": "*", "break": "\n"}[kind]
    return f"{at}:0:{text}", data[:at] + text.encode() + data[at:]


def random_edit(rng, data):
    """AT:DEL:TEXT on character boundaries of the UTF-8 bytes, and the bytes after it."""
    if rng.random() < 0.5:
        typed = typing_edit(rng, data)
        if typed:
            return typed

    def boundary(i):
        return boundary_in(data, i)
    at = boundary(rng.randint(0, len(data)))
    end = boundary(min(len(data), at + rng.choice([0, 0, 1, 3, 20, 200])))
    if end < at:
        end = at
    text = rng.choice(["", "x", " word ", "\n", "\n\n# Title\n", "| a | b |\n|---|---|\n", "```\n", "$$\n",
                       "<!-- toc -->\n", "---\n", "é", "> [!NOTE] n\n"])
    return f"{at}:{end - at}:{text}", data[:at] + text.encode() + data[end:]


def check_corpus(tool, limit):
    rng = random.Random(106)
    files = corpus_files()[:limit]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for n, source in enumerate(files):
            opener = gzip.open if source.endswith(".gz") else open
            with opener(source, "rb") as f:
                data = f.read()
            path = os.path.join(tmp, "doc.md")
            with open(path, "wb") as f:
                f.write(data)
            args = [tool, "stats", path, "--check"]
            revisions = [data]
            for _ in range(8):
                edit, data = random_edit(rng, data)
                args += ["--edit", edit]
                revisions.append(data)
            if rng.random() < 0.5 and data:
                # One selection for every revision; like the editor's, its ends are character
                # boundaries, here of all the revisions.
                def boundary_everywhere(i):
                    return all(i >= len(r) or (r[i] & 0xC0) != 0x80 for r in revisions)
                ends = [i for i in (rng.randint(0, len(data)) for _ in range(200)) if boundary_everywhere(i)][:2]
                if len(ends) == 2:
                    a, b = sorted(ends)
                    args += ["--selection", f"{a}:{b}"]
            run = subprocess.run(args, capture_output=True, text=True)
            if run.returncode != 0:
                failures += 1
                print(f"{source}: exit {run.returncode}: {(run.stdout + run.stderr)[-400:]}")
                print("  " + " ".join(repr(a) for a in args[2:]))
    print(f"{len(files)} corpus files with 8 edits each, {failures} failures")
    return 1 if failures else 0


def main():
    tool = sys.argv[1]
    if len(sys.argv) > 2 and sys.argv[2] == "--corpus":
        return check_corpus(tool, int(sys.argv[3]) if len(sys.argv) > 3 else 1000000)
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rng = random.Random(106)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "doc.md")
        for i in range(count):
            text, countable = document(rng)
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text)
            out = subprocess.run([tool, "stats", path], capture_output=True, text=True, check=True).stdout
            got = json.loads(out.splitlines()[0])
            want = {
                "words": len(re.findall(r"\w+", countable)),
                "chars": len(text.encode("utf-16-le")) // 2,
                "lines": len(re.findall(r"\r\n|\r|\n", text)) + 1,
            }
            for key, value in want.items():
                if got[key] != value:
                    failures += 1
                    print(f"document {i}: {key} {got[key]} != {value}")
    print(f"{count} documents, {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
