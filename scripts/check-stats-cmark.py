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
      [--raw-html [N]]

--raw-html compares only the first N (default 20) files that hold raw HTML, against the text a
reader sees in cmark-gfm's HTML rendering (--unsafe, so raw HTML passes): the text between
tags as Python's html.parser reads it, without comments, scripts and styles, a line break at
every block element. It prints every file and exits 1 when one is outside the margin.
"""
import gzip
import html.parser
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


class VisibleText(html.parser.HTMLParser):
    """The text a browser shows of an HTML fragment, block elements on lines of their own."""
    HIDDEN = {"script", "style", "template", "noscript", "textarea", "iframe", "object"}
    BLOCKS = {"p", "div", "section", "article", "aside", "header", "footer", "nav", "main", "h1", "h2", "h3",
              "h4", "h5", "h6", "ul", "ol", "li", "dl", "dt", "dd", "table", "thead", "tbody", "tfoot", "tr",
              "td", "th", "blockquote", "pre", "figure", "figcaption", "details", "summary", "br", "hr",
              "center", "address"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out, self.hidden = [], 0

    def handle_starttag(self, tag, attrs):
        if tag in self.HIDDEN:
            self.hidden += 1
        elif tag in self.BLOCKS:
            self.out.append("\n")

    def handle_endtag(self, tag):
        if tag in self.HIDDEN:
            self.hidden = max(0, self.hidden - 1)
        elif tag in self.BLOCKS:
            self.out.append("\n")

    def handle_data(self, data):
        if not self.hidden:
            self.out.append(data)


def rendered_text(src):
    page = subprocess.run(CMARK + ["--unsafe", "-t", "html", src], capture_output=True, check=True).stdout
    reader = VisibleText()
    reader.feed(page.decode("utf-8", "replace"))
    reader.close()
    return "".join(reader.out).encode("utf-8")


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
    raw_html = "--raw-html" in sys.argv
    if raw_html:
        at = sys.argv.index("--raw-html")
        wanted = int(sys.argv[at + 1]) if len(sys.argv) > at + 1 and sys.argv[at + 1].isdigit() else 20
        return compare_raw_html(tool, margin_percent, wanted)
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


def compare_raw_html(tool, margin_percent, wanted):
    tag = re.compile(rb"<(p|div|a|img|br|span|kbd|details|table|h[1-6]|b|i|em|strong|sub|sup)\b", re.I)
    compared = outside = 0
    for path in corpus():
        if compared >= wanted:
            break
        data = read(path)
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            continue
        if not tag.search(without_code_text(data)):
            continue
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "doc.md")
            with open(src, "wb") as f:
                f.write(data)
            data = without_code(data, src)
            with open(src, "wb") as f:
                f.write(data)
            text = os.path.join(tmp, "rendered.txt")
            with open(text, "wb") as f:
                f.write(rendered_text(src))
            kova = words_of_stats(tool, src)
            cmark = words_of_text(tool, text, tmp)
        if kova is None or cmark is None:
            continue
        compared += 1
        diff = kova - cmark
        percent = 100.0 * abs(diff) / max(kova, cmark, 1)
        bad = percent > margin_percent
        outside += bad
        print(f"{'OUTSIDE' if bad else 'ok':8s}{diff:+6d} ({percent:4.1f} %)  kova {kova:6d}  cmark {cmark:6d}  {path}")
    print(json.dumps({"rawHtmlFiles": compared, "outsideMargin": outside, "marginPercent": margin_percent}))
    return 1 if outside else 0


def without_code_text(data):
    return re.sub(rb"^(```|~~~).*?^(```|~~~)", b"", data, flags=re.M | re.S)


if __name__ == "__main__":
    sys.exit(main())
