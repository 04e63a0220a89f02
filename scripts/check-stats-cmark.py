#!/usr/bin/env python3
"""Words of the statistics against an independent Markdown parser, per corpus file.

For every Markdown file of /usr/share/doc (the benchmarks' corpus), the words of
`kova-tool stats FILE` are set beside the words that `kova-tool stats-count --text` counts in
`cmark-gfm -t plaintext` of the same file (tables, strikethrough, autolinks and task lists on).
Code blocks, which the statistics leave out and cmark prints, are first blanked in the source by
cmark's own source positions (--with-code keeps them). Files whose difference is above the
margin (MARGIN_PERCENT of the larger count, at least MARGIN_WORDS) are listed with what their
source holds that the two treat differently: HTML blocks and tags, images (their alternative
text is printed by cmark), inline and "$$" math, task markers, tables of contents and front
matter. Not part of CI.

  scripts/check-stats-cmark.py KOVA_TOOL [MARGIN_PERCENT] [MARGIN_WORDS] [--with-code]
"""
import gzip
import json
import os
import re
import subprocess
import sys
import tempfile

import importlib.util
import xml.etree.ElementTree as ET

_spec = importlib.util.spec_from_file_location(
    "check_stats_counts", os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-stats-counts.py"))
_counts = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_counts)


def corpus():
    return _counts.corpus_files()


def read(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read()


CMARK = ["cmark-gfm", "--width", "0", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist"]


def without_code(data, src):
    """The source with the lines of every code block cmark finds made blank."""
    xml = subprocess.run(CMARK + ["-t", "xml", "--sourcepos", src], capture_output=True, check=True).stdout
    lines = data.split(b"\n")
    for node in ET.fromstring(xml).iter():
        if node.tag.endswith("code_block") and node.get("sourcepos"):
            first, last = node.get("sourcepos").split("-")
            for n in range(int(first.split(":")[0]) - 1, min(int(last.split(":")[0]), len(lines))):
                lines[n] = b""
    return b"\n".join(lines)

FEATURES = {
    "code blocks": re.compile(rb"^\s*(```|~~~)|^(    |\t)\S", re.M),
    "details": re.compile(rb"<details"),
    "comments": re.compile(rb"<!--"),
    "html": re.compile(rb"<[A-Za-z!/][^>]*>"),
    "images": re.compile(rb"!\["),
    "math": re.compile(rb"\$[^$\n]+\$|^\s*\$\$", re.M),
    "task markers": re.compile(rb"^\s*[-*+] \[[ xX]\]", re.M),
    "toc markers": re.compile(rb"<!-- toc -->"),
    "front matter": re.compile(rb"\A---\r?\n"),
}


def words_of_stats(tool, path):
    out = subprocess.run([tool, "stats", path], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return json.loads(out.stdout.splitlines()[0])["words"]


def words_of_text(tool, text_path, tmp):
    tape = os.path.join(tmp, "tape")
    out = subprocess.run([tool, "stats-count", tape, "--text", text_path], capture_output=True, text=True)
    return json.loads(out.stdout.splitlines()[0])["words"] if out.returncode == 0 else None


def main():
    tool = sys.argv[1]
    margin_percent = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    margin_words = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    with_code = "--with-code" in sys.argv
    rows = []
    total_kova = total_cmark = 0
    for path in corpus():
        data = read(path)
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            continue
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "doc.md")
            with open(src, "wb") as f:
                f.write(data)
            if not with_code:
                data = without_code(data, src)
                with open(src, "wb") as f:
                    f.write(data)
            plain = subprocess.run(CMARK + ["-t", "plaintext", src], capture_output=True, check=True).stdout
            text = os.path.join(tmp, "plain.txt")
            with open(text, "wb") as f:
                f.write(plain)
            kova = words_of_stats(tool, src)
            cmark = words_of_text(tool, text, tmp)
        if kova is None or cmark is None:
            continue
        total_kova += kova
        total_cmark += cmark
        diff = kova - cmark
        if abs(diff) > max(margin_words, margin_percent / 100 * max(kova, cmark)):
            holds = [name for name, pattern in FEATURES.items() if pattern.search(data)]
            rows.append((path, kova, cmark, diff, holds))
    for path, kova, cmark, diff, holds in sorted(rows, key=lambda r: -abs(r[3])):
        print(f"{diff:+7d}  kova {kova:7d}  cmark {cmark:7d}  {path}  [{', '.join(holds) or 'none of the listed'}]")
    unexplained = [r for r in rows if not r[4]]
    print(json.dumps({"files": len(corpus()), "withCode": with_code, "outsideMargin": len(rows), "unexplained": len(unexplained),
                      "wordsKova": total_kova, "wordsCmark": total_cmark,
                      "marginPercent": margin_percent, "marginWords": margin_words}))


if __name__ == "__main__":
    main()
