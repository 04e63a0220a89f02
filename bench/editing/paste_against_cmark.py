#!/usr/bin/env python3
"""The HTML paste over HTML nobody here wrote: cmark-gfm's HTML of the machine's READMEs.

    bench/editing/paste_against_cmark.py [--tool build/test/tools/kova-tool/kova-tool] [FILE...]

Without files it reads the READMEs the machine's packages ship (/usr/share/doc/*/README*,
gzipped or not). Per file, H1 = `cmark-gfm -e table -e strikethrough` of the file; M =
`kova-tool clipboard paste-html` of H1; H2 = cmark-gfm of M. Every text node of H1 (as Python's
html.parser reads it, white space collapsed) must occur in the text of H2, in order: the paste
keeps all text and its escaping turns none of it into syntax. Tables are left out of the
comparison (the paste keeps them as HTML, which cmark-gfm's safe mode omits).

Prints one line per disagreement and the totals; exits 1 when anything disagrees. Not part of
the test suite: it reads files outside the repository.
"""
import argparse
import glob
import gzip
import html.parser
import os
import re
import subprocess
import sys

CMARK = ["cmark-gfm", "-e", "table", "-e", "strikethrough"]


class Texts(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.nodes = []
        self.table = 0

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.table += 1

    def handle_endtag(self, tag):
        if tag == "table":
            self.table -= 1

    def handle_data(self, data):
        text = " ".join(data.split())
        if text and not self.table:
            self.nodes.append(text)


def texts(html_text):
    p = Texts()
    p.feed(html_text)
    p.close()
    return p.nodes


def read(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace")


def cmark(text):
    return subprocess.run(CMARK, input=text.encode(), capture_output=True, check=True).stdout.decode()


def main():
    ap = argparse.ArgumentParser()
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--tool", default=os.path.join(root, "build/test/tools/kova-tool/kova-tool"))
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    files = args.files or sorted(glob.glob("/usr/share/doc/*/README*"))
    checked = failed = 0
    for path in files:
        if os.path.isdir(path):
            continue
        try:
            source = read(path)
        except OSError:
            continue
        if "\0" in source:
            continue
        h1 = cmark(source)
        run = subprocess.run([args.tool, "clipboard", "paste-html"], input=h1.encode(), capture_output=True)
        if run.returncode != 0:
            print(f"{path}: paste-html exited {run.returncode}: {run.stderr.decode()[:200]}")
            failed += 1
            continue
        h2 = cmark(run.stdout.decode())
        after = " ".join(t for t in texts(h2))
        # Node boundaries may move (a soft break, an escape): compare with blanks collapsed.
        stream = re.sub(r"\s+", " ", after)
        at = 0
        bad = None
        for node in texts(h1):
            found = stream.find(node, at)
            if found < 0:
                bad = node
                break
            at = found + len(node)
        checked += 1
        if bad is not None:
            failed += 1
            print(f"{path}: text {bad[:80]!r} lost or out of order after {stream[max(0, at - 40):at]!r}")
    print(f"{checked} files, {failed} disagree")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
