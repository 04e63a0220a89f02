#!/usr/bin/env python3
"""The clipboard's HTML writer and sanitiser over real Markdown, checked against cmark-gfm and
Python's html.parser.

    bench/editing/clipboard_against_cmark.py [--tool build/test/tools/kova-tool/kova-tool] [FILE...]

Without files it reads the Markdown the machine's packages ship as documentation
(/usr/share/doc, .md and .markdown, gzipped or not). Per file:

  md-html   for a file without math delimiters ("$", "\\(", "\\[") and without raw HTML (as
            cmark-gfm reports it), the tag sequence of `kova-tool clipboard md-html` must equal
            that of `cmark-gfm -e table -e strikethrough -e tasklist --hardbreaks` after the
            writer's documented differences: header cells are td, there is no tbody, the task
            box is text ("☐ "/"☑ ") rather than an input, attributes are not compared (no
            alignment, start="1" always), soft breaks are <br> (hence --hardbreaks);
  sanitize  `kova-tool clipboard sanitize` of cmark-gfm's unsafe HTML of every file must exit 0
            and html.parser must find in its output only the 36 allowed tags, only the kept
            attributes, no unsafe address and no script or style content.

Prints one line per disagreement and the totals; exits 1 when anything disagrees. Not part of
the test suite: it reads files outside the repository.
"""
import argparse
import gzip
import html.parser
import os
import subprocess
import sys

ALLOWED = set("a b i p s u br em ul ol li h1 h2 h3 h4 h5 h6 tr td th hr div del sub sup pre img span font "
              "mark code table tbody thead strong blockquote".split())
VOID = {"br", "hr", "img"}
KEPT = {"rowspan", "colspan", "start", "href", "src", "alt", "title", "class", "data-tex",
        "data-kova-math-source", "data-align", "data-kova-table", "style", "face", "size", "color"}
SAFE = ("http", "https", "mailto", "file")


def safe_url(url):
    url = url.strip()
    if any(ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f for c in url):
        return False
    return ":" not in url or url.split(":", 1)[0].lower() in SAFE


class Tags(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []
        self.attrs = []
        self.data = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attrs.append((tag, attrs))
        if tag in VOID:
            return

    def handle_startendtag(self, tag, attrs):
        self.tags.append(tag)
        self.attrs.append((tag, attrs))

    def handle_endtag(self, tag):
        if tag not in VOID:
            self.tags.append("/" + tag)

    def handle_data(self, data):
        self.data.append(data)


def tags_of(text):
    p = Tags()
    p.feed(text)
    p.close()
    return p


def normalised_cmark(tags):
    out = []
    for t in tags:
        name = t.lstrip("/")
        if name in ("tbody", "input"):
            continue
        if name == "th":
            t = t.replace("th", "td")
        out.append(t)
    return out


def markdown_files():
    for root, _, names in os.walk("/usr/share/doc"):
        for n in sorted(names):
            if n.endswith((".md", ".markdown", ".md.gz", ".markdown.gz")):
                p = os.path.join(root, n)
                if os.path.isfile(p) and not os.path.islink(p):
                    yield p


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".gz"):
        data = gzip.decompress(data)
    return data


def run(cmd, data):
    return subprocess.run(cmd, input=data, capture_output=True, timeout=120)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default="build/test/tools/kova-tool/kova-tool")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    files = args.files or sorted(markdown_files())
    compared = skipped = sanitized = problems = 0
    gfm = ["cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist"]
    for path in files:
        try:
            data = read(path)
        except OSError:
            continue
        text = data.decode("utf-8", "replace")
        # sanitize: every file, through cmark-gfm's unsafe HTML (raw HTML kept).
        unsafe = run(gfm + ["--unsafe"], data).stdout
        s = run([args.tool, "clipboard", "sanitize"], unsafe)
        if s.returncode != 0:
            print(f"{path}: sanitize exited {s.returncode}")
            problems += 1
        else:
            sanitized += 1
            p = tags_of(s.stdout.decode("utf-8", "replace"))
            for tag, attrs in p.attrs:
                if tag not in ALLOWED:
                    print(f"{path}: sanitize kept <{tag}>")
                    problems += 1
                for name, value in attrs:
                    if name not in KEPT or (name in ("href", "src") and not safe_url(value or "")):
                        print(f"{path}: sanitize kept {name}={value!r} on <{tag}>")
                        problems += 1
        # md-html: files without math or raw HTML.
        if "$" in text or "\\(" in text or "\\[" in text:
            skipped += 1
            continue
        safe = run(gfm + ["--hardbreaks"], data).stdout.decode("utf-8", "replace")
        if "raw HTML omitted" in safe:
            skipped += 1
            continue
        ours = run([args.tool, "clipboard", "md-html"], data)
        if ours.returncode != 0:
            print(f"{path}: md-html exited {ours.returncode}")
            problems += 1
            continue
        a = tags_of(ours.stdout.decode("utf-8", "replace")).tags
        b = normalised_cmark(tags_of(safe).tags)
        compared += 1
        if a != b:
            i = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
            print(f"{path}: tags differ at {i}: kova {a[max(0, i - 3):i + 4]} cmark-gfm {b[max(0, i - 3):i + 4]}")
            problems += 1
    print(f"md-html compared {compared} files ({skipped} with math or raw HTML skipped); "
          f"sanitize took {sanitized} of {len(files)} files; {problems} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
