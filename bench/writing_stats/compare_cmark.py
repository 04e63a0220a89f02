#!/usr/bin/env python3
"""Words of the statistics against an independent Markdown parser, per corpus file.

For every Markdown file of /usr/share/doc (the benchmarks' corpus), the words of
`kova-tool stats FILE` are set beside the words that `kova-tool stats-count --text` counts in
`cmark-gfm -t plaintext` of the same file (tables, strikethrough, autolinks and task lists on).
Files whose difference is above the margin (MARGIN_PERCENT of the larger count, at least
MARGIN_WORDS) are listed with what their source holds that the two treat differently: code
blocks (left out of the statistics, printed by cmark), HTML blocks and tags, images (their
alternative text is printed by cmark), inline and "$$" math, task markers, tables of contents and
front matter. Not part of CI.

  bench/writing_stats/compare_cmark.py KOVA_TOOL [MARGIN_PERCENT] [MARGIN_WORDS]
"""
import gzip
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_edits import corpus, read  # noqa: E402

FEATURES = {
    "code blocks": re.compile(rb"^\s*(```|~~~)|^(    |\t)\S", re.M),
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
            plain = subprocess.run(["cmark-gfm", "-t", "plaintext", "--width", "0", "-e", "table", "-e",
                                    "strikethrough", "-e", "autolink", "-e", "tasklist", src],
                                   capture_output=True, check=True).stdout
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
    print(json.dumps({"files": sum(1 for _ in corpus()), "outsideMargin": len(rows), "unexplained": len(unexplained),
                      "wordsKova": total_kova, "wordsCmark": total_cmark,
                      "marginPercent": margin_percent, "marginWords": margin_words}))


if __name__ == "__main__":
    main()
